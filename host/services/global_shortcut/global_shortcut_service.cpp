/*
 * Grabs desktop-wide shortcuts through the shell backend and remembers which ones succeeded.
 * Registering parses the text, refuses a duplicate, grabs the keys and then records them. The
 * page's query and the native one parse their text and look in the same set.
 */
#include "host/services/global_shortcut/global_shortcut_service.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "host/core/app.h"

namespace host::global_shortcut {

namespace {

class GlobalShortcutService final : public CommandService {
 public:
  GlobalShortcutService() : CommandService("global-shortcut") {
    add("is_registered", [](App& app, const Invoke& invoke) -> json {
      return is_registered(app, invoke.arg<std::string>("shortcut"));
    });
  }

  void add_registered(const Accelerator& a) {
    std::lock_guard lock(m_mutex);
    // Keyed by the text made from the parsed accelerator, not by the caller's spelling.
    m_registered.insert(accelerator_text(a));
  }
  bool registered(const Accelerator& a) const {
    std::lock_guard lock(m_mutex);
    return m_registered.count(accelerator_text(a)) > 0;
  }

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_registered;
};

GlobalShortcutService* service_of(App& app) {
  // The cast gives null for a null pointer or another type, hence the callers' checks.
  return dynamic_cast<GlobalShortcutService*>(app.service("global-shortcut"));
}

}  // namespace

std::unique_ptr<Service> make_global_shortcut_service() {
  return std::make_unique<GlobalShortcutService>();
}

void register_shortcut(App& app, std::string_view text, Handler handler) {
  auto accelerator = parse_accelerator(text);
  if (!accelerator) throw std::runtime_error("invalid shortcut \"" + std::string(text) + "\"");
  GlobalShortcutService* service = service_of(app);
  if (service && service->registered(*accelerator))
    throw std::runtime_error(accelerator_text(*accelerator) + " is already registered");
  // The callback outlives this call, so it holds copies of the accelerator and handler. The App is
  // held by pointer and must outlive the grab.
  App* a = &app;
  Accelerator acc = *accelerator;
  std::string error = shell_backend(app)->grab_shortcut(
      app, acc, [a, acc, handler](ShortcutState state) { handler(*a, acc, state); });
  if (!error.empty()) throw std::runtime_error(error);
  // Recorded only after the grab succeeded, so a failed shortcut can be tried again.
  if (service) service->add_registered(acc);
}

bool is_registered(App& app, std::string_view text) {
  auto accelerator = parse_accelerator(text);
  GlobalShortcutService* service = service_of(app);
  // Text that does not parse answers false here, whereas register_shortcut throws.
  return accelerator && service && service->registered(*accelerator);
}

}  // namespace host::global_shortcut

/*
 * Builds and checks the menu model and keeps the lookups behind tray icons, clipboard marks and
 * the platform backend. Menu entries come from static factories, may be nested, and pass text
 * changes to the hook that bind() stored. The backend and the tray registry live in the app's
 * managed state and are created on the first request for them.
 */
#include "host/core/shell.h"

#include <algorithm>

#include "host/core/app.h"

namespace host {

std::shared_ptr<MenuItem> MenuItem::item(std::string id, std::string text,
                                         std::string accelerator) {
  // The constructor is private, so std::make_shared can't reach it; hence the plain new in each
  // factory.
  std::shared_ptr<MenuItem> out(new MenuItem());
  out->m_kind = Kind::Item;
  out->m_id = std::move(id);
  out->m_text = std::move(text);
  out->m_accelerator = std::move(accelerator);
  return out;
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  std::shared_ptr<MenuItem> out(new MenuItem());
  out->m_kind = Kind::Separator;
  return out;
}

std::shared_ptr<MenuItem> MenuItem::predefined(PredefinedItem which) {
  std::shared_ptr<MenuItem> out(new MenuItem());
  out->m_kind = Kind::Predefined;
  out->m_predefined = which;
  return out;
}

std::shared_ptr<MenuItem> MenuItem::submenu(std::string text,
                                            std::vector<std::shared_ptr<MenuItem>> children) {
  std::shared_ptr<MenuItem> out(new MenuItem());
  out->m_kind = Kind::Submenu;
  out->m_text = std::move(text);
  out->m_children = std::move(children);
  return out;
}

std::string MenuItem::text() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

void MenuItem::set_text(std::string text) {
  // The hook is copied under the lock and called after its release: it may call text(), which
  // takes the same non-recursive mutex, as the call's own argument does.
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
    hook = m_on_text;
  }
  if (hook) hook(this->text());
}

void MenuItem::bind(std::function<void(const std::string&)> on_text) {
  std::lock_guard lock(m_mutex);
  m_on_text = std::move(on_text);
}

// Walks depth first through submenus and reports the first problem only.
std::string check_menu(const Menu& menu) {
  for (const auto& entry : menu) {
    if (!entry) return "a menu entry is missing";
    switch (entry->kind()) {
      case MenuItem::Kind::Item:
        if (entry->id().empty()) return "menu item \"" + entry->text() + "\" has no id";
        // The accelerator is optional; only a non-empty one has to parse.
        if (!entry->accelerator().empty() && !parse_accelerator(entry->accelerator()))
          return "menu item " + entry->id() + " has an invalid accelerator \"" +
                 entry->accelerator() + "\"";
        break;
      case MenuItem::Kind::Submenu:
        if (auto error = check_menu(entry->children()); !error.empty()) return error;
        break;
      default:
        break;
    }
  }
  return {};
}

TrayIcon* TrayRegistry::add(std::unique_ptr<TrayIcon> icon) {
  std::lock_guard lock(m_mutex);
  m_icons.push_back(std::move(icon));
  // The pointer stays good when the vector grows, since only the owning pointers move.
  return m_icons.back().get();
}

TrayIcon* TrayRegistry::find(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  for (const auto& icon : m_icons)
    if (icon->id() == id) return icon.get();
  return nullptr;
}

// Without the mark, hint_value is ignored. With it, "secret" or no value gives true, and a value
// such as "public" gives false.
bool clipboard_marked_sensitive(const std::vector<std::string>& targets,
                                const std::optional<std::string>& hint_value) {
  if (std::find(targets.begin(), targets.end(), kPasswordManagerHint) == targets.end())
    return false;
  // A mark whose value cannot be read counts: better one missed copy than a leaked password.
  return !hint_value || *hint_value == "secret";
}

std::shared_ptr<ShellBackend> shell_backend(App& app) {
  if (auto backend = app.try_state<ShellBackend>()) return backend;
  app.manage<ShellBackend>(make_gtk_shell_backend());
  // Read back from the state, so that the caller gets the managed instance.
  return app.try_state<ShellBackend>();
}

TrayRegistry& trays(App& app) {
  if (!app.try_state<TrayRegistry>()) app.manage(std::make_shared<TrayRegistry>());
  return app.state<TrayRegistry>();
}

}  // namespace host

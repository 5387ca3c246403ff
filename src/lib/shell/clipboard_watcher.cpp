#include "shell/clipboard_watcher.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/core/app.h"
#include "shell/handlers.h"

namespace vora::shell {

std::optional<std::string> clipboard_text_to_emit(const host::ClipboardRead& read,
                                                  std::string& last) {
  if (read.sensitive || !read.text || read.text->empty() || *read.text == last) return std::nullopt;
  last = *read.text;
  // The program's own text is remembered, so that it is not taken for the user's either when
  // another program (a clipboard manager) takes the clipboard over with it.
  if (read.own) return std::nullopt;
  return read.text;
}

std::optional<bool> switch_value(const nlohmann::json& payload) {
  if (payload.is_boolean()) return payload.get<bool>();
  if (payload.is_string()) {
    if (payload == "true") return true;
    if (payload == "false") return false;
  }
  return std::nullopt;
}

namespace {

class ClipboardWatcher final : public host::Service {
 public:
  explicit ClipboardWatcher(std::chrono::milliseconds interval) : m_interval(interval) {}
  std::string_view name() const override { return "clipboard-watcher"; }
  bool handle(host::App&, std::string_view, host::Invoke) override { return false; }

  void start(host::App& app) override {
    app.listen(std::string(kClipboardSwitchEvent), [this](host::App&, const host::Event& event) {
      if (auto on = switch_value(event.payload)) m_enabled = *on;
    });
    m_thread = std::thread([this, &app] { watch(app); });
  }

  void stop(host::App&) override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void watch(host::App& app) {
    auto backend = host::shell_backend(app);
    std::string last;
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stopping; })) return;
      }
      if (!m_enabled) continue;
      auto read = backend->read_clipboard(app);
      // The switch may have gone off while the read waited for the main loop.
      if (!m_enabled) continue;
      if (auto text = clipboard_text_to_emit(read, last))
        app.emit(std::string(kClipboardEvent), *text);
    }
  }

  std::chrono::milliseconds m_interval;
  std::atomic<bool> m_enabled{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<host::Service> make_clipboard_watcher(std::chrono::milliseconds interval) {
  return std::make_unique<ClipboardWatcher>(interval);
}

}  // namespace vora::shell

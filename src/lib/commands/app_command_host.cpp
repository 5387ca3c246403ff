// The CommandHost of the running application.
#include <memory>
#include <string_view>

#include "commands/command_host.h"
#include "host/core/access/opener_scope.h"
#include "host/core/app.h"
#include "host/services/fs/picked_paths.h"
#include "startup/meeting_capture_state.h"

namespace vora::commands {

namespace {

class AppCommandHost final : public CommandHost {
 public:
  explicit AppCommandHost(host::App& app) : m_app(app) {}

  void spawn_task(std::function<void()> job) override { m_app.spawn_task(std::move(job)); }
  host::TaskLanes::Admission run_in_lane(std::string_view lane, std::string key,
                                         host::TaskLanes::Job job,
                                         host::TaskLanes::Reply reply) override {
    return m_app.lanes().run(lane, std::move(key), std::move(job), std::move(reply));
  }

  platform::DesktopContext& desktop() override {
    // Stateless: every call opens its own display connection or child.
    static const std::unique_ptr<platform::DesktopContext> context =
        platform::create_desktop_context();
    return *context;
  }

  bool may_open_url(std::string_view url) override { return host::access::is_openable_url(url); }

  std::optional<std::filesystem::path> picked_file(const std::filesystem::path& absolute) override {
    // The same allow-list as the file-reading service: what the open dialog recorded.
    return host::fs::PickedPathAllowList::process().find(absolute);
  }

  void grant_microphone(std::string_view webview_label) override {
    m_app.microphone_grants().grant(webview_label);
  }
  std::string capture_status() override {
    auto state = m_app.try_state<MeetingCaptureState>();
    if (!state) return "idle";
    // The record's true status, also after a failure inside the lock: a capture that still
    // runs is never reported as idle. It is read without the lock, so the answer never waits
    // for a command that holds it.
    switch (state->published.load()) {
      case CaptureStatus::Capturing:
        return "capturing";
      case CaptureStatus::Paused:
        return "paused";
      default:
        return "idle";
    }
  }

  MeetingControl* meeting() override {
    m_meeting = m_app.try_state<MeetingControl>();
    return m_meeting.get();
  }

 private:
  host::App& m_app;
  std::shared_ptr<MeetingControl> m_meeting;  // kept alive while a command uses it
};

}  // namespace

std::shared_ptr<CommandHost> make_app_command_host(host::App& app) {
  return std::make_shared<AppCommandHost>(app);
}

}  // namespace vora::commands

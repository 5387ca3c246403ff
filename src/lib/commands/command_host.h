// What the application commands need of the running program, as one interface so that the
// dispatcher can be driven in-process by tests: the worker pool and the child lanes, the
// desktop context, the two
// access checks that guard links and files, meeting capture and the child time limit.
//
// Threads: every method may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "host/core/task_lanes.h"
#include "platform/desktop_context.h"

namespace host {
class App;
}

namespace vora::commands {

// How long a child process (battery query, calendar script) may run before it is killed.
inline constexpr std::chrono::seconds kChildTimeLimit{30};

// Meeting capture as the five meeting commands drive it (built with the capture state).
class MeetingControl {
 public:
  virtual ~MeetingControl() = default;
  virtual CommandResult start(std::string google_stt_key) = 0;
  virtual CommandResult stop() = 0;
  virtual CommandResult pause() = 0;
  virtual CommandResult resume() = 0;
};

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // Runs `job` on the worker pool.
  virtual void spawn_task(std::function<void()> job) = 0;
  // Runs `job` in the lane `lane` (host::TaskLanes): apart from the worker pool, one job at a
  // time; a caller with the running job's key shares its answer, another is turned away.
  virtual host::TaskLanes::Admission run_in_lane(std::string_view lane, std::string key,
                                                 host::TaskLanes::Job job,
                                                 host::TaskLanes::Reply reply) = 0;
  virtual platform::DesktopContext& desktop() = 0;
  // The URL opener's scope: only these addresses are handed to the system.
  virtual bool may_open_url(std::string_view url) = 0;
  // The file to open when the user picked `absolute` in the file dialog during this run (in
  // the allow-list's canonical form), nothing otherwise.
  virtual std::optional<std::filesystem::path> picked_file(
      const std::filesystem::path& absolute) = 0;
  // Meeting capture, or nullptr when this build has none.
  virtual MeetingControl* meeting() = 0;
  // "idle", "capturing" or "paused"; never fails.
  virtual std::string capture_status() { return "idle"; }
  // The web view `webview_label`'s current document may now capture audio (the program's
  // answer to its microphone request).
  virtual void grant_microphone(std::string_view webview_label) { (void)webview_label; }
  // The child time limit; tests shorten it.
  virtual std::chrono::milliseconds child_time_limit() { return kChildTimeLimit; }
};

// The CommandHost of the running application: its worker pool, the platform's desktop
// context, the access layer's opener scope and file allow-list, and the managed meeting state.
std::shared_ptr<CommandHost> make_app_command_host(host::App& app);

}  // namespace vora::commands

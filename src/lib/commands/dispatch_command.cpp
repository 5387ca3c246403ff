#include "commands/dispatch_command.h"

#include <exception>
#include <utility>

#include "commands/arguments.h"
#include "commands/command_bodies.h"

namespace vora::commands {

namespace {

using nlohmann::json;

CommandResult run_meeting(CommandHost& host, Command command, const json& args,
                          std::string_view name) {
  // The key is read first, so a missing key is refused even without meeting capture.
  std::string key;
  if (command == Command::StartMeetingCapture) key = text_arg(args, name, "googleSttKey");
  if (command == Command::GetCaptureStatus) return CommandResult::success(host.capture_status());
  MeetingControl* meeting = host.meeting();
  if (!meeting) return CommandResult::failure("Meeting capture is not available in this build");
  switch (command) {
    case Command::StartMeetingCapture:
      return meeting->start(std::move(key));
    case Command::StopMeetingCapture:
      return meeting->stop();
    case Command::PauseMeetingCapture:
      return meeting->pause();
    default:
      return meeting->resume();
  }
}

// Runs the body and settles the invoke with its value, its error text, or the bridge's
// argument error. Nothing escapes: a throwing body still answers.
void answer(CommandHost& host, Command command, const host::Invoke& invoke) {
  try {
    // The answer lets the page open the microphone: only our own pages get it, and the web
    // view learns of it before the page does.
    if (command == Command::RequestMicPermission && invoke.is_local_origin())
      host.grant_microphone(invoke.webview_label());
    CommandResult result = run_command(command, invoke.args(), host);
    if (result.ok)
      invoke.resolve(std::move(result.value));
    else
      invoke.reject(std::move(result.error));
  } catch (const host::ArgumentError& error) {
    invoke.reject(host::invalid_args_message(invoke.command(), error.arg(), error.reason()));
  } catch (const std::exception& error) {
    invoke.reject(error.what());
  } catch (...) {
    invoke.reject("command " + invoke.command() + " failed");
  }
}

// A child-lane command: its arguments are checked here, so a bad call neither starts nor joins
// a child; then a call with the same arguments as the running one shares its answer, and a
// call with other arguments is refused as busy rather than queued behind a hung child.
void run_in_child_lane(const std::shared_ptr<CommandHost>& host, Command command,
                       host::Invoke invoke) {
  const std::string_view name = command_name(command);
  std::string key;
  try {
    if (command == Command::GetCalendarEvents)
      key = std::to_string(u32_arg(invoke.args(), name, "days"));
  } catch (const host::ArgumentError& error) {
    invoke.reject(host::invalid_args_message(invoke.command(), error.arg(), error.reason()));
    return;
  }
  auto job = [host, command, args = invoke.args()]() -> host::LaneAnswer {
    CommandResult result = run_command(command, args, *host);
    if (result.ok) return {true, std::move(result.value)};
    return {false, std::move(result.error)};
  };
  auto reply = [invoke](const host::LaneAnswer& answer) {
    if (answer.ok)
      invoke.resolve(answer.value);
    else
      invoke.reject(answer.value.is_string() ? answer.value.get<std::string>()
                                             : answer.value.dump());
  };
  switch (host->run_in_lane(name, std::move(key), std::move(job), std::move(reply))) {
    case host::TaskLanes::Admission::Busy:
      invoke.reject(busy_message(name));
      break;
    case host::TaskLanes::Admission::Closed:
      invoke.reject("command " + std::string(name) + " failed: the program is closing");
      break;
    default:
      break;
  }
}

}  // namespace

std::string busy_message(std::string_view command) {
  return std::string(command) + " is busy: an earlier call is still running";
}

CommandResult run_command(Command command, const json& args, CommandHost& host) {
  const std::string_view name = command_name(command);
  switch (command) {
    case Command::OpenUrl:
      return open_url(host, text_arg(args, name, "url"));
    case Command::ReadEmail:
      u32_arg(args, name, "count");
      return CommandResult::success(json_text(json::array()));
    case Command::SpeakText:
      text_arg(args, name, "text");
      return CommandResult::success();
    case Command::StopSpeech:
      return CommandResult::success();
    case Command::GetContacts:
      text_arg(args, name, "query");
      return CommandResult::success(json_text(json::array()));
    case Command::ComposeEmail: {
      std::string to = text_arg(args, name, "to");
      std::string subject = text_arg(args, name, "subject");
      std::string body = text_arg(args, name, "body");
      return compose_email(host, to, subject, body);
    }
    case Command::GetReminders:
      return CommandResult::success(json_text(json::array()));
    case Command::ReadTextFile:
      return read_text_file(host, text_arg(args, name, "path"));
    case Command::CaptureScreen:
      return capture_screen(host.desktop());
    case Command::GetFocusMode:
      return CommandResult::success(json_text({{"active", false}, {"mode", "none"}}));
    case Command::GetHealthData:
      return CommandResult::success(json_text({{"available", false}}));
    case Command::GetFocusedText:
      return CommandResult::success("");
    case Command::OpenMicSettings:
    case Command::OpenScreenRecordingSettings:
      return CommandResult::success();
    case Command::GetActiveWindow:
      return get_active_window(host.desktop());
    case Command::GetBatteryStatus:
      return get_battery_status(host.desktop());
    case Command::GetCalendarEvents:
      return get_calendar_events(u32_arg(args, name, "days"), host.child_time_limit());
    case Command::CreateCalendarEvent:
      text_arg(args, name, "title");
      i64_arg(args, name, "startMs");
      i64_arg(args, name, "endMs");
      text_arg(args, name, "notes");
      return CommandResult::failure(kCalendarWriteUnavailable);
    case Command::RequestMicPermission:
      return CommandResult::success(true);
    case Command::GetCaptureStatus:
    case Command::StartMeetingCapture:
    case Command::StopMeetingCapture:
    case Command::PauseMeetingCapture:
    case Command::ResumeMeetingCapture:
      return run_meeting(host, command, args, name);
  }
  return CommandResult::failure("command " + std::string(name) + " failed");
}

bool dispatch_command(const std::shared_ptr<CommandHost>& host, host::Invoke invoke) {
  std::optional<Command> command = find_command(invoke.command());
  if (!command) return false;
  if (runs_in(*command) == RunsIn::Dispatcher) {
    answer(*host, *command, invoke);
    return true;
  }
  if (runs_in(*command) == RunsIn::ChildLane) {
    run_in_child_lane(host, *command, std::move(invoke));
    return true;
  }
  // The task owns a copy of the invoke and of the host; if the pool refuses the job (shutting
  // down), dropping the copy still answers the page.
  host->spawn_task(
      [host, command = *command, invoke = std::move(invoke)] { answer(*host, command, invoke); });
  return true;
}

bool dispatch_command(host::App& app, host::Invoke invoke) {
  if (!find_command(invoke.command())) return false;
  return dispatch_command(make_app_command_host(app), std::move(invoke));
}

}  // namespace vora::commands

// The application's 24 commands: their names, and where each body runs.
//
// Threads: any (constant data).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vora::commands {

enum class Command : std::uint8_t {
  OpenUrl,
  ReadEmail,
  SpeakText,
  StopSpeech,
  GetContacts,
  ComposeEmail,
  GetReminders,
  ReadTextFile,
  CaptureScreen,
  GetFocusMode,
  GetHealthData,
  GetFocusedText,
  OpenMicSettings,
  GetActiveWindow,
  GetBatteryStatus,
  GetCaptureStatus,
  GetCalendarEvents,
  StopMeetingCapture,
  CreateCalendarEvent,
  StartMeetingCapture,
  PauseMeetingCapture,
  RequestMicPermission,
  ResumeMeetingCapture,
  OpenScreenRecordingSettings,
};

inline constexpr std::size_t kCommandCount = 24;

// "dispatcher": answered on the thread that delivers the invoke, before dispatch returns.
// "task": answered later from the worker pool.
// "child lane": waits on a child process, so it runs in its own lane (host::TaskLanes), never
// on the worker pool that serves pages, assets and SQL; one call at a time per command.
enum class RunsIn : std::uint8_t { Dispatcher, Task, ChildLane };

// The command of exactly this name (byte for byte, case-sensitive); allocates nothing.
std::optional<Command> find_command(std::string_view name);

std::string_view command_name(Command command);
RunsIn runs_in(Command command);

}  // namespace vora::commands

#include "commands/command_table.h"

#include <array>

namespace vora::commands {

namespace {

struct Entry {
  std::string_view name;
  Command command;
  RunsIn runs_in;
};

using enum Command;
using enum RunsIn;

// read_text_file and get_capture_status are the two commands that could hold the main thread
// (a whole large file; the meeting lock during a device opening), so they run as tasks. The
// battery query (WMIC on Windows) and the calendar script wait on a child process that may
// hang until its time limit, so they run in child lanes.
constexpr std::array<Entry, kCommandCount> kCommands{{
    {"open_url", OpenUrl, Dispatcher},
    {"read_email", ReadEmail, Task},
    {"speak_text", SpeakText, Task},
    {"stop_speech", StopSpeech, Task},
    {"get_contacts", GetContacts, Task},
    {"compose_email", ComposeEmail, Task},
    {"get_reminders", GetReminders, Task},
    {"read_text_file", ReadTextFile, Task},
    {"capture_screen", CaptureScreen, Task},
    {"get_focus_mode", GetFocusMode, Task},
    {"get_health_data", GetHealthData, Task},
    {"get_focused_text", GetFocusedText, Dispatcher},
    {"open_mic_settings", OpenMicSettings, Dispatcher},
    {"get_active_window", GetActiveWindow, Dispatcher},
    {"get_battery_status", GetBatteryStatus, ChildLane},
    {"get_capture_status", GetCaptureStatus, Task},
    {"get_calendar_events", GetCalendarEvents, ChildLane},
    {"stop_meeting_capture", StopMeetingCapture, Task},
    {"create_calendar_event", CreateCalendarEvent, Task},
    {"start_meeting_capture", StartMeetingCapture, Task},
    {"pause_meeting_capture", PauseMeetingCapture, Task},
    {"request_mic_permission", RequestMicPermission, Task},
    {"resume_meeting_capture", ResumeMeetingCapture, Task},
    {"open_screen_recording_settings", OpenScreenRecordingSettings, Dispatcher},
}};

// The table is in command order, so an enum value indexes it.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
  return true;
}
static_assert(table_in_enum_order());

// Candidates by name length (lengths 8, 10-22 and 30 occur), then a byte compare.
constexpr std::size_t kMaxLength = 30;
constexpr auto kByLength = [] {
  std::array<std::array<std::int8_t, 4>, kMaxLength + 1> table{};
  for (auto& row : table) row.fill(-1);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    auto& row = table[kCommands[i].name.size()];
    std::size_t slot = 0;
    while (row[slot] >= 0) ++slot;  // at most 4 names share a length
    row[slot] = static_cast<std::int8_t>(i);
  }
  return table;
}();

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  if (name.size() > kMaxLength) return std::nullopt;
  for (std::int8_t index : kByLength[name.size()]) {
    if (index < 0) break;
    if (kCommands[static_cast<std::size_t>(index)].name == name)
      return kCommands[static_cast<std::size_t>(index)].command;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  return kCommands[static_cast<std::size_t>(command)].name;
}

RunsIn runs_in(Command command) { return kCommands[static_cast<std::size_t>(command)].runs_in; }

}  // namespace vora::commands

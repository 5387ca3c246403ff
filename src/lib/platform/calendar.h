// The calendar query of the Windows host: the PowerShell script that asks Outlook for the
// appointments of the next days, and the parsing of its output lines into CalendarEvents.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vora::platform {

struct CalendarEvent {
  std::string title;
  std::string start;
  std::string end;

  nlohmann::json to_json() const;
  bool operator==(const CalendarEvent&) const = default;
};

inline constexpr std::string_view kCalendarProgram = "powershell";
inline constexpr std::string_view kCalendarArgument0 = "-Command";

// The script text with `days` inserted; passed to PowerShell as one argument.
std::string calendar_script(std::uint32_t days);

// Splits one output line at "|" into at most three fields (title, start, end).
CalendarEvent split_calendar_line(std::string_view line);

// Takes the next non-empty line of `output` from `position` on (line feed ends a line, one
// carriage return before it is dropped) and turns it into a CalendarEvent; nullopt when none
// is left. `position` moves past the line.
std::optional<CalendarEvent> parse_calendar_line(std::string_view output, std::size_t& position);

// Every event of the script's decoded output, in line order.
std::vector<CalendarEvent> collect_calendar_events(std::string_view output);

// The list as the command answers it: a compact JSON array of {"end","start","title"} objects.
nlohmann::json calendar_events_json(const std::vector<CalendarEvent>& events);

}  // namespace vora::platform

/*
 * Builds the PowerShell text that lists appointments and turns its printed lines back into events
 * for the page. The script prints one line per appointment with bars between the fields, and
 * split_calendar_line relies on that layout. collect_calendar_events drives parse_calendar_line
 * over the output until nothing is left, and the only state between those calls is the position
 * the caller holds.
 */
#include "platform/calendar.h"

namespace vora::platform {

namespace {

// Eight lines joined by "\n", no final line feed. "{days}" is replaced; everything else
// (the $(...) sub-expressions and PowerShell's backtick escape) reaches PowerShell as written.
constexpr std::string_view kScriptHead = "$start = Get-Date; $end = $start.AddDays(";
// Starts by closing the AddDays call left open by the head. The order Subject, Start, End must
// match the fields filled in split_calendar_line.
constexpr std::string_view kScriptTail =
    ");\n"
    "[System.Reflection.Assembly]::LoadWithPartialName('Microsoft.Office.Interop.Outlook') | "
    "Out-Null\n"
    "$ol = New-Object -ComObject Outlook.Application; $ns = $ol.GetNamespace('MAPI')\n"
    "$cal = $ns.GetDefaultFolder(9).Items; $cal.IncludeRecurrences = $true; "
    "$cal.Sort('[Start]')\n"
    "$filter = \"[Start] >= '$($start.ToString('g'))' AND [Start] <= "
    "'$($end.ToString('g'))'\"\n"
    "$items = $cal.Restrict($filter)\n"
    "$out = @(); foreach($e in $items){ $out += \"$($e.Subject)|$($e.Start)|$($e.End)\" }\n"
    "$out -join \"`n\"";

}  // namespace

nlohmann::json CalendarEvent::to_json() const {
  return {{"end", end}, {"start", start}, {"title", title}};
}

std::string calendar_script(std::uint32_t days) {
  std::string script(kScriptHead);
  script += std::to_string(days);
  script += kScriptTail;
  return script;
}

CalendarEvent split_calendar_line(std::string_view line) {
  CalendarEvent event;
  std::size_t first = line.find('|');
  if (first == std::string_view::npos) {
    event.title = line;
    return event;
  }
  event.title = line.substr(0, first);
  std::string_view rest = line.substr(first + 1);
  std::size_t second = rest.find('|');
  if (second == std::string_view::npos) {
    event.start = rest;
    return event;
  }
  event.start = rest.substr(0, second);
  // Later bars are not split: "a|b|c|d" leaves "c|d" here.
  event.end = rest.substr(second + 1);
  return event;
}

std::optional<CalendarEvent> parse_calendar_line(std::string_view output, std::size_t& position) {
  while (position < output.size()) {
    std::size_t end = output.find('\n', position);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = output.substr(position);
      // Text without a final line feed is the last line; moving to the end makes the next call
      // return nullopt.
      position = output.size();
    } else {
      line = output.substr(position, end - position);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      position = end + 1;
    }
    // For "a|b|c\r\n\r\nd" the first call stops at position 7; the second skips the blank line and
    // returns the title "d".
    if (!line.empty()) return split_calendar_line(line);
  }
  return std::nullopt;
}

std::vector<CalendarEvent> collect_calendar_events(std::string_view output) {
  std::vector<CalendarEvent> events;
  std::size_t position = 0;
  while (auto event = parse_calendar_line(output, position)) events.push_back(std::move(*event));
  return events;
}

nlohmann::json calendar_events_json(const std::vector<CalendarEvent>& events) {
  // An explicit array makes an empty list serialise as [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& event : events) list.push_back(event.to_json());
  return list;
}

}  // namespace vora::platform

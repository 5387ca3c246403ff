#include <string>
#include <vector>

#include "commands/command_bodies.h"
#include "platform/calendar.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vora::commands {

CommandResult get_calendar_events(std::uint32_t days, std::chrono::milliseconds time_limit) {
  std::vector<std::string> arguments{std::string(platform::kCalendarArgument0),
                                     platform::calendar_script(days)};
  auto result = platform::run_process(platform::kCalendarProgram, arguments, time_limit);
  if (auto* error = std::get_if<platform::ProcessError>(&result))
    return CommandResult::failure(error->message);
  // Exit status and standard error say nothing the lines do not: Outlook failures simply
  // print no lines.
  std::string output =
      platform::decode_utf8_lossy(std::get<platform::ProcessOutput>(result).standard_output);
  return CommandResult::success(
      json_text(platform::calendar_events_json(platform::collect_calendar_events(output))));
}

}  // namespace vora::commands

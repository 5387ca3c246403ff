/*
 * Checks the calendar query's text handling in the order data passes through it: the script built
 * for a number of days, the split of its output into events, and the events' JSON form. The tests
 * feed strings straight to these functions and start no PowerShell, so a failure here points at
 * the text rules and not at the process.
 */
#include <gtest/gtest.h>

#include "commands/command_result.h"
#include "platform/calendar.h"

namespace vora::platform {
namespace {

// The script as PowerShell must receive it, written out line by line.
constexpr const char* kScriptLines[] = {
    R"PS($start = Get-Date; $end = $start.AddDays(7);)PS",
    R"PS([System.Reflection.Assembly]::LoadWithPartialName('Microsoft.Office.Interop.Outlook') | Out-Null)PS",
    R"PS($ol = New-Object -ComObject Outlook.Application; $ns = $ol.GetNamespace('MAPI'))PS",
    R"PS($cal = $ns.GetDefaultFolder(9).Items; $cal.IncludeRecurrences = $true; $cal.Sort('[Start]'))PS",
    R"PS($filter = "[Start] >= '$($start.ToString('g'))' AND [Start] <= '$($end.ToString('g'))'")PS",
    R"PS($items = $cal.Restrict($filter))PS",
    R"PS($out = @(); foreach($e in $items){ $out += "$($e.Subject)|$($e.Start)|$($e.End)" })PS",
    R"PS($out -join "`n")PS",
};

TEST(CalendarScript, IsTheEightLinesJoinedByLineFeedsWithDaysInserted) {
  std::string expected;
  for (const char* line : kScriptLines) {
    // The separator goes between lines only, so the expected text has no line feed at its end, as
    // the check on `back()` below also demands.
    if (!expected.empty()) expected += '\n';
    expected += line;
  }
  EXPECT_EQ(calendar_script(7), expected);
  EXPECT_NE(calendar_script(0).find("AddDays(0);"), std::string::npos);
  // 4294967295 is the largest 32-bit unsigned value; a count passed through a signed 32-bit type
  // would come out as -1.
  EXPECT_NE(calendar_script(4294967295u).find("AddDays(4294967295);"), std::string::npos);
  EXPECT_EQ(calendar_script(1).find('\r'), std::string::npos);
  EXPECT_NE(calendar_script(1).back(), '\n');
}

TEST(CalendarLines, SplitIntoAtMostThreeFields) {
  struct Case {
    const char* line;
    CalendarEvent event;
  } cases[] = {
      {"A|B|C", {"A", "B", "C"}},     {"A|B", {"A", "B", ""}},
      {"A", {"A", "", ""}},           {"|B|C", {"", "B", "C"}},
      {"A|B|C|D", {"A", "B", "C|D"}}, {" A | B | C ", {" A ", " B ", " C "}},
      {" ", {" ", "", ""}},
  };
  // Only the first two bars separate: "A|B|C|D" leaves "C|D" in the third field. Spaces are kept,
  // and absent fields are empty.
  for (const auto& c : cases) EXPECT_EQ(split_calendar_line(c.line), c.event) << c.line;
}

// A carriage return is dropped only as part of "\r\n". A line holding one space is not empty, so
// it yields an event.
TEST(CalendarLines, CollectSkipsEmptyLinesAndKeepsALoneCarriageReturn) {
  using Events = std::vector<CalendarEvent>;
  EXPECT_EQ(collect_calendar_events(""), Events{});
  EXPECT_EQ(collect_calendar_events("A|B|C\r\n"), (Events{{"A", "B", "C"}}));
  EXPECT_EQ(collect_calendar_events("\n\r\nA|B|C\n\n \nX\n"),
            (Events{{"A", "B", "C"}, {" ", "", ""}, {"X", "", ""}}));
  EXPECT_EQ(collect_calendar_events("A|B|C\r"), (Events{{"A", "B", "C\r"}}));
}

TEST(CalendarLines, AnswerIsCompactJsonTextWithSortedKeys) {
  // The answer is a JSON string whose content is itself JSON, hence the `get<std::string>()`
  // before comparing.
  auto text = commands::json_text(calendar_events_json(collect_calendar_events("A|B|C\r")));
  EXPECT_EQ(text.get<std::string>(), R"([{"end":"C\r","start":"B","title":"A"}])");
  EXPECT_EQ(commands::json_text(calendar_events_json({})).get<std::string>(), "[]");
  // Quotes and backslashes are escaped, while the two UTF-8 bytes of the accented letter pass
  // through unchanged.
  auto quoted = calendar_events_json({{"say \"hi\" \\ caf\xC3\xA9", "", ""}}).dump();
  EXPECT_EQ(quoted,
            "[{\"end\":\"\",\"start\":\"\",\"title\":\"say \\\"hi\\\" \\\\ caf\xC3\xA9\"}]");
}

}  // namespace
}  // namespace vora::platform

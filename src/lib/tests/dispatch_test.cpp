/*
 * Drives the command dispatcher inside the test process and checks routing, argument errors and
 * the JSON form of answers. A Probe supplies an invoke, `dispatch_command` answers it at once or
 * hands it to a task thread or a child lane, and the answer lands back in the Probe, where `run`
 * waits for it. FakeHost counts which route was taken and supplies fixed desktop data.
 * FakePrograms places shell scripts first on PATH and must exist before the dispatch that starts
 * them; PATH is shared by the whole process, so these tests cannot overlap within it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "command_test_support.h"
#include "commands/command_bodies.h"
#include "platform/calendar.h"

namespace vora::commands {
namespace {

using namespace testing;

// Both the name lookup test and the routing test walk this list, so a new command needs its entry
// here. If it does not run as a task, it also needs a place in one of the two sets of the routing
// test.
const char* const kAllNames[] = {
    "open_url",
    "read_email",
    "speak_text",
    "stop_speech",
    "get_contacts",
    "compose_email",
    "get_reminders",
    "read_text_file",
    "capture_screen",
    "get_focus_mode",
    "get_health_data",
    "get_focused_text",
    "open_mic_settings",
    "get_active_window",
    "get_battery_status",
    "get_capture_status",
    "get_calendar_events",
    "stop_meeting_capture",
    "create_calendar_event",
    "start_meeting_capture",
    "pause_meeting_capture",
    "request_mic_permission",
    "resume_meeting_capture",
    "open_screen_recording_settings",
};

// Dispatches one invoke against `host` and waits for its answer.
Answer run(const std::shared_ptr<FakeHost>& host, const std::string& command,
           json args = json::object()) {
  // The Probe keeps the shared answer state after `take()` moves the invoke out, so an answer from
  // another thread still has somewhere to land.
  Probe probe(command, std::move(args));
  EXPECT_TRUE(dispatch_command(host, probe.take())) << command;
  Answer answer = probe.wait();
  // `wait()` gives up after 20 seconds and then returns a count of 0. This check therefore catches
  // a lost answer as well as a second one that arrived before the copy was made.
  EXPECT_EQ(answer.count, 1) << command;
  return answer;
}

TEST(CommandNames, AllTwentyFourAreKnownAndNothingElse) {
  for (const char* name : kAllNames) {
    auto command = find_command(name);
    // Must be an ASSERT: the result is dereferenced on the next line.
    ASSERT_TRUE(command) << name;
    // Going from name to command and back catches two names that resolve to the same command.
    EXPECT_EQ(command_name(*command), name);
  }
  // Near misses in case, surrounding spaces, prefix and suffix, plus a plugin-style name: lookup
  // has to be exact.
  for (const char* name :
       {"Open_url", "open_url ", " open_url", "OPEN_URL", "", "open", "plugin:sql|select",
        "open_screen_recording_settings_", "get_active_windoW"})
    EXPECT_FALSE(find_command(name)) << name;
}

TEST(CommandNames, AnUnknownNameIsLeftUnansweredForTheRouter) {
  auto host = std::make_shared<FakeHost>();
  Probe probe("Open_url", {{"url", "https://example.com"}});
  host::Invoke invoke = probe.take();
  // The invoke is kept in a local variable here, unlike in `run`, because its state is inspected
  // after the dispatch. A false return must leave it unanswered so that the caller can still pass
  // it on.
  EXPECT_FALSE(dispatch_command(host, invoke));
  EXPECT_FALSE(invoke.answered());
  EXPECT_EQ(host->tasks_spawned, 0);
}

// Each command takes one of three routes: answered on the calling thread, run through a child
// lane, or run as a spawned task. A command that moves between routes must move between the sets
// below.
TEST(CommandNames, DispatcherCommandsAnswerBeforeReturningAndTheRestRunAsTasksOrInLanes) {
  const std::set<std::string> in_dispatcher{"open_url", "get_focused_text", "open_mic_settings",
                                            "get_active_window", "open_screen_recording_settings"};
  const std::set<std::string> in_child_lane{"get_battery_status", "get_calendar_events"};
  // Set up before the loop because `open_url` looks for an opener and the calendar command for
  // powershell. The latter exits at once with no output, which keeps the loop short.
  FakePrograms fake;
  fake.add_recorder("xdg-open");
  fake.add("powershell", "exit 0\n");
  for (const char* name : kAllNames) {
    // A new host for each name starts both counters at zero.
    auto host = std::make_shared<FakeHost>();
    // The arguments satisfy only the commands that read `url` or `days`. Others, such as
    // `create_calendar_event`, answer with an argument error, which is enough here since only the
    // route and the number of answers are checked. They still count as one spawned task, so their
    // arguments are read inside the task.
    Probe probe(name, {{"url", "https://example.com"}, {"days", 1}});
    ASSERT_TRUE(dispatch_command(host, probe.take()));
    if (in_dispatcher.count(name)) {
      // `now()` does not wait, so this passes only if the answer was already there when the
      // dispatcher returned.
      EXPECT_EQ(probe.now().count, 1) << name;
      EXPECT_EQ(host->tasks_spawned, 0) << name;
    } else if (in_child_lane.count(name)) {
      EXPECT_EQ(host->tasks_spawned, 0) << name;
      EXPECT_EQ(host->lane_calls, 1) << name;
    } else {
      EXPECT_EQ(host->tasks_spawned, 1) << name;
      EXPECT_EQ(host->lane_calls, 0) << name;
    }
    // Joining ends the task threads, but a lane's answer does not come from them, so the `wait()`
    // below is still needed.
    host->join();
    EXPECT_EQ(probe.wait().count, 1) << name;
  }
}

// The count must be a JSON integer from 0 to 4294967295. 4294967296 is one too many; 5.0 and 1e1
// are whole in value but parse as floating point and are refused. Null is an error too, while an
// unused key is ignored.
TEST(CommandArguments, UnsignedCountOfReadEmail) {
  struct Case {
    json args;
    bool ok;
  } cases[] = {
      {{{"count", "10"}}, false},
      {{{"count", 10.5}}, false},
      {{{"count", -1}}, false},
      {{{"count", 4294967296ull}}, false},
      {{{"count", json::parse("5.0")}}, false},
      {{{"count", json::parse("1e1")}}, false},
      {{{"count", nullptr}}, false},
      {json::object(), false},
      {{{"count", 0}}, true},
      {{{"count", 4294967295ull}}, true},
      {{{"count", 10}, {"unused", "x"}}, true},
  };
  auto host = std::make_shared<FakeHost>();
  for (const auto& c : cases) {
    Answer answer = run(host, "read_email", c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.args.dump();
    if (c.ok) {
      // The list arrives as JSON text, so this is a two-character string and not an empty array.
      EXPECT_EQ(answer.value, "[]");
    } else {
      // Only the prefix is common to the refused rows, as the rest depends on the kind of value.
      // The full text for a missing key is checked after the loop.
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(
          "invalid args `count` for command `read_email`: "))
          << answer.value;
    }
  }
  EXPECT_EQ(run(host, "read_email").value,
            "invalid args `count` for command `read_email`: command read_email missing required "
            "key count");
}

TEST(CommandArguments, CreateCalendarEventReadsItsFourArgumentsInOrder) {
  // The start is negative and the end is 9007199254740993, which is 2^53 + 1 and has no exact
  // double. Both must be accepted as signed 64-bit integers; 9223372036854775808 in the table is
  // one past that type's maximum.
  const json valid = {
      {"title", "T"}, {"startMs", -5}, {"endMs", 9007199254740993ll}, {"notes", ""}};
  struct Case {
    std::vector<std::pair<std::string, json>> changes;
    std::vector<std::string> removed;
    std::string refused;  // the argument named, or "" for the calendar error
  } cases[] = {
      {{}, {}, ""},
      {{{"startMs", 1.5}}, {}, "startMs"},
      {{{"startMs", json::parse("5.0")}}, {}, "startMs"},
      {{{"startMs", "5"}}, {}, "startMs"},
      {{{"endMs", 9223372036854775808ull}}, {}, "endMs"},
      {{}, {"notes"}, "notes"},
      {{}, {"startMs"}, "startMs"},
      {{{"title", 3}}, {"notes"}, "title"},  // the first in reading order is named
  };
  auto host = std::make_shared<FakeHost>();
  for (const auto& c : cases) {
    json args = valid;
    // Changes are applied before removals, so each row starts again from a full, valid set.
    for (const auto& [key, value] : c.changes) args[key] = value;
    for (const auto& key : c.removed) args.erase(key);
    Answer answer = run(host, "create_calendar_event", args);
    // Holds for the valid row as well: arguments that pass the reader still end in the calendar
    // write error, which is how the table tells "read" from "refused".
    EXPECT_FALSE(answer.ok);
    if (c.refused.empty()) {
      EXPECT_EQ(answer.value, kCalendarWriteUnavailable);
    } else {
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(
          "invalid args `" + c.refused + "` for command `create_calendar_event`"))
          << args.dump() << " -> " << answer.value;
    }
  }
}

TEST(CommandArguments, TextArgumentsTakeStringsOnly) {
  FakePrograms fake;
  fake.add_recorder("xdg-open");
  auto host = std::make_shared<FakeHost>();
  // Covers the JSON kinds other than string, with an integer for numbers. Null is refused like the
  // rest and not read as an empty link.
  for (json url : {json(nullptr), json(5), json(true), json::array(), json::object()}) {
    Answer answer = run(host, "open_url", {{"url", url}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(
        "invalid args `url` for command `open_url`: invalid type"))
        << answer.value;
  }
  // `to` and `body` are present, so the error has to name the one key that is absent.
  Answer missing = run(host, "compose_email", {{"to", "a@b.c"}, {"body", "x"}});
  EXPECT_EQ(missing.value,
            "invalid args `subject` for command `compose_email`: command compose_email missing "
            "required key subject");
  // Three more commands with a required argument missing or of the wrong type; only the refusal
  // matters here, not its text.
  EXPECT_FALSE(run(host, "get_contacts").ok);
  EXPECT_FALSE(run(host, "speak_text", {{"text", 1}}).ok);
  EXPECT_FALSE(run(host, "start_meeting_capture").ok);
}

// Records and lists answer as JSON text inside a string, commands without a result as null, and
// the active window as a real two-element array. The table therefore compares against strings even
// where the content looks like an object.
TEST(CommandAnswers, EachKindHasItsJsonForm) {
  auto host = std::make_shared<FakeHost>();
  struct Case {
    const char* command;
    json args;
    json expected;
  } cases[] = {
      {"get_focus_mode", {}, R"({"active":false,"mode":"none"})"},
      {"get_health_data", {}, R"({"available":false})"},
      {"get_reminders", {}, "[]"},
      {"get_contacts", {{"query", "ann"}}, "[]"},
      {"read_email", {{"count", 10}}, "[]"},
      {"speak_text", {{"text", "hello"}}, nullptr},
      {"stop_speech", {}, nullptr},
      {"request_mic_permission", {}, true},
      {"get_focused_text", {}, ""},
      {"open_mic_settings", {}, nullptr},
      {"open_screen_recording_settings", {}, nullptr},
      {"get_capture_status", {}, "idle"},
      {"get_active_window", {}, json::array({"", "Inbox \xE2\x80\x94 Mail"})},
      {"get_battery_status", {}, R"({"charging":true,"percent":42,"time_remaining":""})"},
  };
  for (const auto& c : cases) {
    // An empty brace pair in a row makes a null json value, not an empty object, so it is replaced
    // before the dispatch.
    Answer answer = run(host, c.command, c.args.is_null() ? json::object() : c.args);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.value;
    EXPECT_EQ(answer.value, c.expected) << c.command;
  }
  // FakeHost returns no meeting control, so pausing has nothing to act on and must fail, whereas
  // `get_capture_status` above still answers "idle".
  Answer meeting = run(host, "pause_meeting_capture");
  EXPECT_FALSE(meeting.ok);
}

TEST(CommandAnswers, MicrophoneAnswerGrantsTheAskingViewOfOurOwnPagesBeforeItArrives) {
  // One host serves all rows, so each expected list is cumulative: the third row adds nothing and
  // the list stays at main and side.
  auto host = std::make_shared<FakeHost>();
  struct Case {
    host::Invoke::Source source;
    std::vector<std::string> granted;
  } cases[] = {
      {{"main", "main", "vora-app://localhost", true}, {"main"}},
      {{"side", "side", "vora-app://localhost", true}, {"main", "side"}},
      // Another origin gets the same answer but no grant.
      {{"main", "main", "http://127.0.0.1:9", false}, {"main", "side"}},
  };
  for (const auto& c : cases) {
    Probe probe("request_mic_permission", json::object(), c.source);
    ASSERT_TRUE(dispatch_command(host, probe.take()));
    // The grants are read only after the answer has arrived. A dispatcher that answered first and
    // granted afterwards could be caught here with the list still short.
    Answer answer = probe.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, true);
    // Recorded before the page could call for the microphone.
    EXPECT_EQ(host->granted_microphones(), c.granted) << c.source.origin;
  }
}

TEST(CommandAnswers, CaptureScreenAnswersBase64PngOrTheCaptureError) {
  auto host = std::make_shared<FakeHost>();
  Answer answer = run(host, "capture_screen");
  ASSERT_TRUE(answer.ok) << answer.value;
  const std::string text = answer.value.get<std::string>();
  EXPECT_TRUE(text.starts_with("iVBORw0KGgo")) << text;  // the PNG signature in base64
  // Padded base64 comes in groups of four characters, so any other length means missing padding or
  // a cut.
  EXPECT_EQ(text.size() % 4, 0u);
  // A non-empty `capture_error` makes the desktop return that error in place of its 2 by 1 pixel
  // image.
  host->fixed_desktop.capture_error = platform::kNoDisplayFound;
  EXPECT_EQ(run(host, "capture_screen").value, "no display found");
}

TEST(Links, OpenUrlHandsAllowedLinksToTheOpenerUnchanged) {
  FakePrograms fake;
  fake.add_recorder("xdg-open");
  auto host = std::make_shared<FakeHost>();
  // The space, the quotes and `$(id)` would be split or expanded if the link passed through a
  // shell or a command line string.
  const std::string url = "https://example.com/a b?q=1&r=\"x\";$(id)";
  Answer answer = run(host, "open_url", {{"url", url}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  // The recorder ends each argument with NUL, so a single equal entry proves that the link arrived
  // whole, as one argument and with nothing beside it.
  EXPECT_EQ(fake.recorded("xdg-open"), (std::vector<std::string>{url}));
}

TEST(Links, OpenUrlRefusesOtherSchemesAndOpensNothing) {
  FakePrograms fake;
  fake.add_recorder("xdg-open");
  auto host = std::make_shared<FakeHost>();
  for (const char* url : {"file:///etc/passwd", "ms-msdt:/id", "javascript:alert(1)", "HTTPS://x",
                          " https://x", "mailto", ""}) {
    Answer answer = run(host, "open_url", {{"url", url}});
    EXPECT_FALSE(answer.ok) << url;
    // The refusal repeats the link exactly as given, even when it is empty.
    EXPECT_EQ(answer.value, std::string("Not allowed to open url ") + url);
  }
  // An opener would run as a separate process and could leave its record after the answer, so its
  // absence is checked only after a pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fake.ran("xdg-open"));
}

TEST(Links, OpenUrlAnswersNullWhenNoOpenerExists) {
  // PATH is then narrowed to this still empty folder, so no installed opener can be found; the
  // destructor puts the old PATH back.
  FakePrograms fake;
  ::setenv("PATH", fake.dir().c_str(), 1);
  auto host = std::make_shared<FakeHost>();
  // `tel:` passes the link check, so the null comes from the opening step: a failed start is not
  // reported. `compose_email` does report it, as its own test below shows.
  EXPECT_EQ(run(host, "open_url", {{"url", "tel:+15551234"}}).value, nullptr);
}

TEST(Mail, MailLinkEncodesRecipientSubjectAndBody) {
  // Reserved characters are percent-encoded byte by byte: "&" becomes %26, "=" becomes %3D and a
  // space %20.
  EXPECT_EQ(mail_link("ann@example.com", "Hello world", "a&b=c"),
            "mailto:ann@example.com?subject=Hello%20world&body=a%26b%3Dc");
  // Both parameters are written even when they are empty, so the link has the same shape for any
  // input.
  EXPECT_EQ(mail_link("", "", ""), "mailto:?subject=&body=");
  // The letter is two bytes in UTF-8, C3 BC, and each gets its own escape.
  EXPECT_EQ(mail_link("a@b.c", "\xC3\xBC", ""), "mailto:a@b.c?subject=%C3%BC&body=");
  // Nothing in the recipient can add a header or a parameter.
  EXPECT_EQ(mail_link("x@y?cc=z@w&bcc=v@u&attach=/etc/passwd", "s", "b"),
            "mailto:x@y%3Fcc%3Dz@w%26bcc%3Dv@u%26attach%3D%2Fetc%2Fpasswd?subject=s&body=b");
  // "@" and "," stay as they are in the recipient, which keeps a list of addresses readable as a
  // list; the space after the comma is encoded.
  EXPECT_EQ(mail_link("a@b.c, d@e.f", "", ""), "mailto:a@b.c,%20d@e.f?subject=&body=");
}

TEST(Mail, ComposeEmailHandsTheLinkToTheOpener) {
  FakePrograms fake;
  fake.add_recorder("xdg-open");
  auto host = std::make_shared<FakeHost>();
  Answer answer = run(host, "compose_email",
                      {{"to", "ann@example.com"}, {"subject", "Hi there"}, {"body", "1+1=2"}});
  EXPECT_TRUE(answer.ok) << answer.value;
  // The opener receives one finished link. "1+1=2" arrives as 1%2B1%3D2, so neither the plus nor
  // the equals sign can be taken for query syntax.
  EXPECT_EQ(fake.recorded("xdg-open"),
            (std::vector<std::string>{"mailto:ann@example.com?subject=Hi%20there&body=1%2B1%3D2"}));
}

TEST(Mail, ComposeEmailRejectsWithTheSystemTextWhenNoOpenerStarts) {
  FakePrograms fake;
  ::setenv("PATH", fake.dir().c_str(), 1);
  auto host = std::make_shared<FakeHost>();
  Answer answer = run(host, "compose_email", {{"to", "a@b.c"}, {"subject", ""}, {"body", ""}});
  EXPECT_FALSE(answer.ok);
  // The system's text for ENOENT, passed on as the command's error.
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
}

TEST(Calendar, SpawnsPowershellWithTheScriptAndParsesItsOutput) {
  FakePrograms fake;
  // Records its arguments in the format `recorded()` reads, then prints three events. The output
  // mixes both line endings, has a blank line and a fourth field, and contains the byte \377,
  // which is never valid UTF-8. It also writes to stderr and exits with 3, and neither may affect
  // the answer.
  fake.add("powershell", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                             (fake.dir() / "powershell").string() +
                             ".args'\nprintf 'Standup|9:00|9:15\\r\\n\\r\\nLunch | Noon|1 "
                             "PM|x\\ncaf\\303\\251 \\377|a|b'\n"
                             "echo 'ignored' >&2; exit 3\n");
  auto host = std::make_shared<FakeHost>();
  Answer answer = run(host, "get_calendar_events", {{"days", 7}});
  ASSERT_TRUE(answer.ok) << answer.value;
  // "Lunch | Noon|1 PM|x" is cut at its first two bars, keeping the spaces and leaving "1 PM|x" as
  // the end. The invalid byte comes out as U+FFFD, written EF BF BD.
  EXPECT_EQ(answer.value,
            "[{\"end\":\"9:15\",\"start\":\"9:00\",\"title\":\"Standup\"},"
            "{\"end\":\"1 PM|x\",\"start\":\" Noon\",\"title\":\"Lunch \"},"
            "{\"end\":\"b\",\"start\":\"a\",\"title\":\"caf\xC3\xA9 \xEF\xBF\xBD\"}]");
  // The script has to arrive as one argument after -Command, line feeds included.
  EXPECT_EQ(fake.recorded("powershell"),
            (std::vector<std::string>{"-Command", platform::calendar_script(7)}));
}

// Unlike a non-zero exit, a child that cannot be started at all turns the answer into an error.
TEST(Calendar, NoPowershellGivesTheSystemError) {
  FakePrograms fake;
  ::setenv("PATH", fake.dir().c_str(), 1);
  auto host = std::make_shared<FakeHost>();
  Answer answer = run(host, "get_calendar_events", {{"days", 1}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
}

TEST(Calendar, AHungScriptIsKilledAtTheTimeLimit) {
  FakePrograms fake;
  fake.add("powershell", "sleep 30\n");
  auto host = std::make_shared<FakeHost>();
  // Set before the dispatch so that the child is started under this limit, not the default of ten
  // seconds.
  host->time_limit = std::chrono::milliseconds(1000);
  auto started = std::chrono::steady_clock::now();
  Answer answer = run(host, "get_calendar_events", {{"days", 1}});
  // The child would sleep for 30 seconds. The bound of ten is loose enough for a slow machine, yet
  // shows that the answer did not wait for the sleep to end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(answer.ok);
  // The limit of 1000 ms appears in the text as seconds, in the singular.
  EXPECT_EQ(answer.value, "powershell did not finish within 1 second and was stopped");
}

TEST(Calendar, AHungScriptRunsOnceLaterCallsShareItsAnswerOrAreBusy) {
  FakePrograms fake;
  // Two files link the script to the test: each start appends a line to `runs`, and once `release`
  // exists the script prints an event and exits instead of hanging.
  const std::string runs = (fake.dir() / "runs").string();
  const std::string release = (fake.dir() / "release").string();
  fake.add("powershell", "echo run >> '" + runs + "'\nif [ -e '" + release +
                             "' ]; then printf 'Standup|9:00|9:15'; exit 0; fi\nsleep 30\n");
  auto host = std::make_shared<FakeHost>();
  host->time_limit = std::chrono::milliseconds(1000);
  // The first two calls have equal arguments and the third differs in `days`; that difference
  // decides between sharing the running child and being refused.
  Probe first("get_calendar_events", {{"days", 7}}), same("get_calendar_events", {{"days", 7}}),
      other("get_calendar_events", {{"days", 3}});
  ASSERT_TRUE(dispatch_command(host, first.take()));
  ASSERT_TRUE(dispatch_command(host, same.take()));
  ASSERT_TRUE(dispatch_command(host, other.take()));
  // Other arguments while the child hangs: refused at once, not queued behind it.
  Answer busy = other.now();
  EXPECT_EQ(busy.count, 1);
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, "get_calendar_events is busy: an earlier call is still running");
  // The child is still hanging at this point, which shows that the refusal did not come from a
  // finished run.
  EXPECT_EQ(first.now().count, 0);
  EXPECT_EQ(host->tasks_spawned, 0);  // no worker waits on the child
  // The same arguments share the one child's answer.
  for (Probe* probe : {&first, &same}) {
    Answer answer = probe->wait();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.value, "powershell did not finish within 1 second and was stopped");
  }
  // Counts lines in `runs`, which equals the number of times the script was started.
  auto count_runs = [&] {
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  // Two calls were answered and one was refused, yet only one child was started.
  EXPECT_EQ(count_runs(), 1);
  // Once it has ended, the lane takes the next call.
  std::ofstream(release) << "";
  // Same `days` as the refused call, so the earlier refusal must not stick. It follows directly on
  // the shared answers, so the lane has to be free by the time those are delivered.
  Answer after = run(host, "get_calendar_events", {{"days", 3}});
  EXPECT_TRUE(after.ok) << after.value;
  EXPECT_EQ(after.value, "[{\"end\":\"9:15\",\"start\":\"9:00\",\"title\":\"Standup\"}]");
  EXPECT_EQ(count_runs(), 2);
}

// Gives each test a host and a scratch folder. The folder's name depends only on the process id
// and `TearDown` deletes it, so tests of one process must use it one after another.
class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("vora-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_host = std::make_shared<FakeHost>();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes the bytes unchanged and, unless told otherwise, marks the path as chosen. The path is
  // stored in normal form because FakeHost normalises before it looks it up. The stream is a
  // temporary, so the file is closed before the path is returned.
  std::string file(const std::string& name, const std::string& content, bool picked = true) {
    auto path = m_dir / name;
    std::ofstream(path, std::ios::binary) << content;
    if (picked) m_host->picked.insert(path.lexically_normal());
    return path.string();
  }
  Answer read(const std::string& path) { return run(m_host, "read_text_file", {{"path", path}}); }

  std::filesystem::path m_dir;
  std::shared_ptr<FakeHost> m_host;
};

// The limit counts code points, not bytes. 8000 two-byte letters, 16000 bytes, come back whole; a
// byte order mark uses up one of the 8000, leaving 7999 for the text; and a four-byte character in
// the last place is kept entire while "tail" is dropped.
TEST_F(TextFiles, AnswerTheFirst8000CodePoints) {
  std::string e_acute;
  for (int i = 0; i < 8000; ++i) e_acute += "\xC3\xA9";
  struct Case {
    std::string content, expected;
  } cases[] = {
      {std::string(10000, 'a'), std::string(8000, 'a')},
      {e_acute, e_acute},
      {"", ""},
      {"\xEF\xBB\xBF" + std::string(8000, 'b'), "\xEF\xBB\xBF" + std::string(7999, 'b')},
      {std::string(7999, 'c') + "\xF0\x9F\x98\x80" + "tail",
       std::string(7999, 'c') + "\xF0\x9F\x98\x80"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own file, f0 to f4.
    Answer answer = read(file("f" + std::to_string(n++), c.content));
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value.get<std::string>(), c.expected);
  }
}

TEST_F(TextFiles, RefuseInvalidUtf8AnywhereAndReportSystemErrors) {
  // The bad byte sits at offset 9000, beyond the 8000 characters that would be returned, so the
  // whole file has to be validated and not only the part that is sent. C3 opens a two-byte
  // sequence and "(" cannot continue it.
  std::string late_invalid = std::string(9000, 'a') + "\xC3(" + "rest";
  EXPECT_EQ(read(file("bad", late_invalid)).value, kNotUtf8);
  auto missing = m_dir / "missing.txt";
  // Marked as chosen although it does not exist; otherwise the dialog check would refuse it before
  // the file system is asked.
  m_host->picked.insert(missing);
  EXPECT_EQ(read(missing.string()).value, "No such file or directory (os error 2)");
  // A folder passes the same check, so the error comes from reading it: EISDIR, number 21.
  m_host->picked.insert(m_dir.lexically_normal());
  EXPECT_EQ(read(m_dir.string()).value, "Is a directory (os error 21)");
}

TEST_F(TextFiles, ReadOnlyPathsPickedInTheFileDialog) {
  // The file exists and is readable, so the refusal can only come from the dialog check.
  std::string secret = file("secret.txt", "key", /*picked=*/false);
  Answer answer = read(secret);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "read_text_file refused: " + secret + " was not chosen in the file dialog");
  // A relative path is taken against the working directory before the check.
  std::string picked = file("picked.txt", "hello");
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(m_dir);
  // The bare name must resolve to the full path stored in `picked`, or the lookup would miss it.
  EXPECT_EQ(read("picked.txt").value, "hello");
  // Resolving a relative path does not get round the check: a file that was not chosen is refused
  // by its short name as well.
  EXPECT_FALSE(read("secret.txt").ok);
  // The working directory belongs to the whole process, and `TearDown` is about to delete this
  // one, so it is put back first.
  std::filesystem::current_path(cwd);
}

// Makes a body throw on each of the three routes: active window on the calling thread, screen
// capture as a task, battery in a lane. An exception must turn into exactly one failed answer and
// never leave the dispatcher.
TEST(Exactly, OnceEvenWhenABodyThrows) {
  class ThrowingDesktop final : public platform::DesktopContext {
    platform::ActiveWindowInfo active_window() override { throw std::runtime_error("boom"); }
    std::variant<platform::RgbaImage, platform::DesktopError> capture_first_display() override {
      throw std::bad_alloc();
    }
    std::variant<platform::BatteryReport, platform::DesktopError> battery() override {
      throw std::runtime_error("no power");
    }
  };
  class Host final : public CommandHost {
   public:
    // Runs the task on the spot instead of on a thread, so an exception that escaped it would
    // surface through `dispatch_command` in the test.
    void spawn_task(std::function<void()> job) override { job(); }
    host::TaskLanes::Admission run_in_lane(std::string_view lane, std::string key,
                                           host::TaskLanes::Job job,
                                           host::TaskLanes::Reply reply) override {
      return lanes.run(lane, std::move(key), std::move(job), std::move(reply));
    }
    platform::DesktopContext& desktop() override { return desktop_; }
    bool may_open_url(std::string_view) override { return false; }
    std::optional<std::filesystem::path> picked_file(const std::filesystem::path&) override {
      return {};
    }
    MeetingControl* meeting() override { return nullptr; }
    ThrowingDesktop desktop_;
    host::TaskLanes lanes;
  };
  auto host = std::make_shared<Host>();
  Probe window("get_active_window");
  ASSERT_TRUE(dispatch_command(host, window.take()));
  EXPECT_EQ(window.now().count, 1);
  // The text of `what()` becomes the error answer.
  EXPECT_EQ(window.now().value, "boom");
  Probe capture("capture_screen");
  ASSERT_TRUE(dispatch_command(host, capture.take()));
  EXPECT_EQ(capture.now().count, 1);
  // Only the failure is checked, because the text of `std::bad_alloc` varies between standard
  // libraries.
  EXPECT_FALSE(capture.now().ok);
  Probe battery("get_battery_status");
  ASSERT_TRUE(dispatch_command(host, battery.take()));
  // The lane may answer later, so this waits first; the count is read once the answer is in.
  EXPECT_EQ(battery.wait().value, "no power");
  EXPECT_EQ(battery.now().count, 1);
}

}  // namespace
}  // namespace vora::commands

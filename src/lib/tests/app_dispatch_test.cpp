// The dispatcher installed in a real App (without a display): wire messages from the page go
// through the bridge and the router into dispatch_command, which uses the App's worker pool,
// the file dialog's allow-list and the managed meeting state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/dispatch_command.h"
#include "host/core/app.h"
#include "host/core/tests/fake_platform.h"
#include "host/services/fs/picked_paths.h"
#include "startup/meeting_capture_state.h"

namespace vora::commands {
namespace {

using host::App;
using host::testing::FakePlatform;
using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;
};

const host::Invoke::Source kMain{"main", "main", "vora-app://localhost", true};

Answer send_raw(App& app, FakePlatform& platform, const std::string& cmd,
                const std::string& args_json) {
  auto answer = std::make_shared<std::optional<Answer>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  std::string message = R"({"kind":"invoke","cmd":)" + json(cmd).dump() + R"(,"args":)" +
                        args_json + R"(,"key":")" + app.invoke_key() + "\"}";
  app.handle_bridge_message(message, kMain, [answer, calls](bool ok, json value) {
    ++*calls;
    *answer = Answer{ok, std::move(value)};
  });
  EXPECT_TRUE(platform.pump_until([&] { return answer->has_value(); }))
      << cmd << " was not answered";
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  platform.pump();
  EXPECT_EQ(calls->load(), 1) << cmd;
  return answer->value_or(Answer{false, "no answer"});
}

Answer send(App& app, FakePlatform& platform, const std::string& cmd, json args = json::object()) {
  return send_raw(app, platform, cmd, args.dump());
}

host::AppBuilder builder_with(std::shared_ptr<MeetingCaptureState> meeting) {
  host::AppBuilder builder;
  builder.manage(std::move(meeting));
  builder.invoke_dispatcher(
      [](App& app, host::Invoke invoke) { return dispatch_command(app, std::move(invoke)); });
  return builder;
}

TEST(AppDispatch, RoutesTheTableAndLeavesOtherNamesToTheRouter) {
  auto builder = builder_with(std::make_shared<MeetingCaptureState>());
  host::testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    EXPECT_EQ(send(app, p, "get_focused_text").value, "");
    EXPECT_EQ(send(app, p, "get_reminders").value, "[]");
    EXPECT_EQ(send(app, p, "Open_url", {{"url", "https://x"}}).value, "Command Open_url not found");
    EXPECT_EQ(send(app, p, "open_url ", {{"url", "https://x"}}).value,
              "Command open_url  not found");
    Answer refused = send(app, p, "read_email", {{"count", "10"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(
        refused.value,
        "invalid args `count` for command `read_email`: invalid type: string \"10\", expected u32");
    // Literals a script's JSON.stringify never writes still arrive over the raw wire.
    EXPECT_FALSE(send_raw(app, p, "read_email", R"({"count":5.0})").ok);
    EXPECT_FALSE(send_raw(app, p, "create_calendar_event",
                          R"({"title":"t","startMs":1e3,"endMs":1,"notes":""})")
                     .ok);
    EXPECT_EQ(send_raw(app, p, "read_email", R"({"count":4294967295})").value, "[]");
  });
}

TEST(AppDispatch, OpenUrlUsesTheOpenerScope) {
  auto builder = builder_with(std::make_shared<MeetingCaptureState>());
  host::testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    Answer answer = send(app, p, "open_url", {{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Not allowed to open url file:///etc/passwd");
  });
}

TEST(AppDispatch, ReadTextFileReadsOnlyFilesPickedInTheDialog) {
  auto dir =
      std::filesystem::temp_directory_path() / ("vora-app-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "picked text";
  std::ofstream(dir / "other.txt") << "not picked";
  auto builder = builder_with(std::make_shared<MeetingCaptureState>());
  host::testing::run_scenario(builder, [&](App& app, FakePlatform& p) {
    auto& picked = host::fs::PickedPathAllowList::process();
    picked.clear();
    const std::string notes = (dir / "notes.txt").string();
    EXPECT_EQ(send(app, p, "read_text_file", {{"path", notes}}).value,
              "read_text_file refused: " + notes + " was not chosen in the file dialog");
    ASSERT_TRUE(picked.add(dir / "notes.txt"));
    Answer answer = send(app, p, "read_text_file", {{"path", notes}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, "picked text");
    // Another spelling of the picked file is the same file; a sibling is not.
    EXPECT_EQ(send(app, p, "read_text_file", {{"path", (dir / "." / "notes.txt").string()}}).value,
              "picked text");
    EXPECT_FALSE(send(app, p, "read_text_file", {{"path", (dir / "other.txt").string()}}).ok);
    EXPECT_FALSE(
        send(app, p, "read_text_file", {{"path", (dir / "notes.txt/../other.txt").string()}}).ok);
    picked.clear();
  });
  std::filesystem::remove_all(dir);
}

TEST(AppDispatch, CaptureStatusReadsTheManagedMeetingStateWithoutWaitingForItsLock) {
  auto meeting = std::make_shared<MeetingCaptureState>();
  auto builder = builder_with(meeting);
  host::testing::run_scenario(builder, [&](App& app, FakePlatform& p) {
    EXPECT_EQ(send(app, p, "get_capture_status").value, "idle");
    meeting->published = CaptureStatus::Capturing;
    EXPECT_EQ(send(app, p, "get_capture_status").value, "capturing");
    // A command holding the lock (a stop waiting on the sound server) does not hold the answer.
    std::lock_guard lock(meeting->mutex);
    meeting->published = CaptureStatus::Paused;
    EXPECT_EQ(send(app, p, "get_capture_status").value, "paused");
  });
}

}  // namespace
}  // namespace vora::commands

namespace vora::commands {
namespace {

TEST(AppDispatch, ChildrenOfTheRunningProgramGetThirtySeconds) {
  // Every other test shortens the limit; this is the one the program itself runs with (the
  // kill at a limit is checked with a short one in the dispatcher's tests).
  auto builder = builder_with(std::make_shared<MeetingCaptureState>());
  host::testing::run_scenario(builder, [](App& app, FakePlatform&) {
    EXPECT_EQ(make_app_command_host(app)->child_time_limit(), std::chrono::seconds(30));
  });
}

}  // namespace
}  // namespace vora::commands

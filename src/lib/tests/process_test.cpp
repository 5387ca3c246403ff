/*
 * Runs real child processes through run_process and launch_detached and checks the captured bytes,
 * exit status, error text and elapsed time. A result holds either a ProcessOutput or a
 * ProcessError; tests that expect output go through output_of, which turns an error into a
 * recorded failure. The timing tests take a steady clock reading before the call and assert a
 * bound below the longest sleep in the script, so waiting for that sleep would fail them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "command_test_support.h"
#include "platform/process.h"

namespace vora::platform {
namespace {

using namespace std::chrono_literals;

// Returns a reference into `result`, so the result must outlive its use. On an error the reference
// is to the static empty output, and the caller's later checks still run.
const ProcessOutput& output_of(const ProcessResult& result) {
  static const ProcessOutput none;
  if (auto* error = std::get_if<ProcessError>(&result)) {
    ADD_FAILURE() << error->message;
    return none;
  }
  return std::get<ProcessOutput>(result);
}

TEST(RunProcess, CapturesBothStreamsWithAnEmptyStandardInput) {
  // The second "sh" becomes $0 and `a b;$(x)` becomes $1, which must come back unexpanded. `cat`
  // ends at once only because standard input is already at its end.
  auto result =
      run_process("sh",
                  {"-c", "printf 'out\\r\\n'; printf err >&2; cat; printf '[%s]' \"$1\"; exit 7",
                   "sh", "a b;$(x)"},
                  10s);
  const auto& output = output_of(result);
  EXPECT_EQ(output.standard_output, "out\r\n[a b;$(x)]");
  EXPECT_EQ(output.standard_error, "err");
  EXPECT_EQ(output.exit_status, 7);
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Each stream gets more than a pipe usually holds, so the child blocks unless both are drained
  // while it runs.
  auto result =
      run_process("sh", {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"}, 20s);
  const auto& output = output_of(result);
  EXPECT_EQ(output.standard_output.size(), 1000000u);
  EXPECT_EQ(output.standard_error.size(), 1000000u);
}

TEST(RunProcess, AMissingProgramGivesTheSystemText) {
  auto result = run_process("vora-no-such-program", {}, 10s);
  ASSERT_TRUE(std::holds_alternative<ProcessError>(result));
  EXPECT_EQ(std::get<ProcessError>(result).message, "No such file or directory (os error 2)");
}

TEST(RunProcess, AChildPastTheLimitIsKilledWithWhatItStarted) {
  commands::testing::FakePrograms fake;
  // The child starts a grandchild that would hold the output pipe open for a minute.
  fake.add("hang",
           "sleep 60 &\necho $! > '" + (fake.dir() / "grandchild").string() + "'\nsleep 60\n");
  auto started = std::chrono::steady_clock::now();
  auto result = run_process("hang", {}, 500ms);
  // Far less than the grandchild's minute (the margin is for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_TRUE(std::holds_alternative<ProcessError>(result));
  EXPECT_EQ(std::get<ProcessError>(result).message,
            "hang did not finish within 500 ms and was stopped");
  std::ifstream in(fake.dir() / "grandchild");
  pid_t grandchild = 0;
  in >> grandchild;
  // Stops here if no pid was read, since kill with pid 0 addresses the test's own process group.
  ASSERT_GT(grandchild, 0);
  // The whole process group got the kill.
  for (auto end = std::chrono::steady_clock::now() + 10s;
       ::kill(grandchild, 0) == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(grandchild, 0), 0);
}

TEST(RunProcess, AnExitedChildIsNotHeldUpByAGrandchildKeepingThePipe) {
  auto started = std::chrono::steady_clock::now();
  // The background sleep inherits standard output, so waiting for end of file would take 30 s.
  auto result = run_process("sh", {"-c", "echo done; sleep 30 & exit 0"}, 20s);
  // Well short of the 20 s limit the grandchild would run into.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(output_of(result).standard_output, "done\n");
}

TEST(LaunchDetached, ReturnsAtOnceAndReportsAFailedStart) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(launch_detached("sh", {"-c", "exec sleep 20 >/dev/null 2>&1"}), "");
  // Well short of the child's own 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(launch_detached("vora-no-such-program", {"x"}),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vora::platform

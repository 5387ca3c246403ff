// The child-process lanes: one job per lane, shared answers, busy refusals, and a shutdown
// that waits for what runs.
#include "host/core/task_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace host {
namespace {

using namespace std::chrono_literals;
using Admission = TaskLanes::Admission;

// Holds a calendar job open so that what run() answers while the lane is taken can be checked
// without a race: the same key joins, another key is refused.
TEST(TaskLanes, OneJobPerLaneSharedBySameKeyRefusedToOthers) {
  TaskLanes lanes;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  // Runs twice in this test: the first run blocks until release is set, the later one passes
  // straight through, since a shared future stays ready.
  auto blocked = [&]() -> LaneAnswer {
    ++runs;
    released.wait();
    return {true, "events"};
  };
  std::promise<LaneAnswer> first, second, other_lane;
  EXPECT_EQ(lanes.run("calendar", "7", blocked, [&](const LaneAnswer& a) { first.set_value(a); }),
            Admission::Started);
  EXPECT_EQ(lanes.run("calendar", "7", blocked, [&](const LaneAnswer& a) { second.set_value(a); }),
            Admission::Joined);
  // A refused caller must get no answer, so its callback fails the test.
  EXPECT_EQ(lanes.run("calendar", "3", blocked, [](const LaneAnswer&) { FAIL(); }),
            Admission::Busy);
  // Another lane is not held up by the blocked one; a throwing job answers with its text.
  EXPECT_EQ(lanes.run(
                "battery", "", []() -> LaneAnswer { throw std::runtime_error("no query"); },
                [&](const LaneAnswer& a) { other_lane.set_value(a); }),
            Admission::Started);
  // A bounded wait turns a lost answer into a failed assertion, where get() alone would block.
  auto failed = other_lane.get_future();
  ASSERT_EQ(failed.wait_for(10s), std::future_status::ready);
  LaneAnswer error = failed.get();
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.value, "no query");

  release.set_value();
  auto a = first.get_future(), b = second.get_future();
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(a.get().value, "events");
  EXPECT_EQ(b.get().value, "events");
  // Two callers were answered by a single run: the joined call started none of its own.
  EXPECT_EQ(runs.load(), 1);

  // The lane is free again, for any key.
  std::promise<LaneAnswer> next;
  EXPECT_EQ(lanes.run("calendar", "3", blocked, [&](const LaneAnswer& x) { next.set_value(x); }),
            Admission::Started);
  auto n = next.get_future();
  ASSERT_EQ(n.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(runs.load(), 2);
}

TEST(TaskLanes, ShutdownWaitsForTheRunningJobThenTurnsCallsAway) {
  TaskLanes lanes;
  std::atomic<bool> answered{false};
  // The 200 ms sleep keeps the job running when shutdown() is called; if shutdown() did not wait,
  // the flag checked next would still be false.
  lanes.run(
      "calendar", "",
      []() -> LaneAnswer {
        std::this_thread::sleep_for(200ms);
        return {true, nullptr};
      },
      [&](const LaneAnswer&) { answered = true; });
  lanes.shutdown();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(lanes.run(
                "calendar", "", [] { return LaneAnswer{}; }, [](const LaneAnswer&) {}),
            Admission::Closed);
}

}  // namespace
}  // namespace host

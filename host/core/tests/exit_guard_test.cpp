// Ending the program with exit guards: the loop keeps running (events still reach the page)
// until every guard is done or the limit passes; the windows are hidden meanwhile; closing the
// last window is taken over only while guards wait to run; the quit has one bound in all, a
// stop that hangs included; a second launch during the wait gives the quit up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/core/tests/fake_platform.h"

namespace {

using host::App;
using host::testing::FakePlatform;
using namespace std::chrono_literals;

TEST(ExitGuards, TheLoopEndsOnlyOnceEveryGuardIsDoneAndPagesStillGetEvents) {
  host::AppBuilder builder;
  host::testing::run_scenario(builder, [](App& app, FakePlatform& platform) {
    std::function<void()> first, second;
    app.add_exit_guard([&](App&, std::function<void()> done) { first = std::move(done); }, 10s);
    app.add_exit_guard([&](App&, std::function<void()> done) { second = std::move(done); }, 10s);
    app.exit(3);
    platform.pump();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(platform.fake("main")->visible) << "the windows stay on screen while ending";
    EXPECT_EQ(platform.quits, 0);
    // The page still hears events while the guards work.
    app.emit("late", 1);
    platform.pump();
    EXPECT_EQ(platform.quits, 0);
    std::thread([&] { first(); }).join();
    first();  // a second call changes nothing
    platform.pump();
    EXPECT_EQ(platform.quits, 0);
    second();
    platform.pump();
    EXPECT_EQ(platform.quits, 1);
    // Asking again once ending runs no guard again.
    app.exit(0);
    platform.pump();
    EXPECT_EQ(platform.quits, 1);
  });
}

TEST(ExitGuards, AGuardThatNeverEndsHoldsTheLoopOnlyForItsLimit) {
  host::AppBuilder builder;
  int code = host::testing::run_scenario(builder, [](App& app, FakePlatform& platform) {
    app.add_exit_guard([](App&, std::function<void()>) {}, 200ms);
    app.exit(4);
    EXPECT_TRUE(platform.pump_until([&] { return platform.quits == 1; }));
  });
  EXPECT_EQ(code, 4);
}

TEST(ExitGuards, ClosingTheLastWindowIsTakenOverOnlyWithGuards) {
  host::AppBuilder plain;
  host::testing::run_scenario(plain, [](App& app, FakePlatform& platform) {
    EXPECT_FALSE(app.take_over_close("main"));
    EXPECT_EQ(platform.quits, 0);
  });
  host::AppBuilder guarded;
  host::testing::run_scenario(guarded, [](App& app, FakePlatform& platform) {
    int runs = 0;
    app.add_exit_guard(
        [&](App&, std::function<void()> done) {
          ++runs;
          done();
        },
        10s);
    EXPECT_TRUE(app.take_over_close("main"));
    EXPECT_TRUE(app.take_over_close("main")) << "a second close while ending is swallowed";
    platform.pump();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(platform.quits, 1);
  });
}

// A service whose stop, after the loop, never returns.
struct HangingStop final : host::Service {
  std::string_view name() const override { return "hanging-stop"; }
  bool handle(App&, std::string_view, host::Invoke) override { return false; }
  void stop(App&) override { std::this_thread::sleep_for(1h); }
};

TEST(ExitGuardsDeathTest, AStopThatHangsAfterTheLoopEndsTheProcessAtTheBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::AppBuilder builder;
        builder.service(std::make_unique<HangingStop>());
        host::testing::run_scenario(builder, [](App& app, FakePlatform& platform) {
          // The guard never ends either: the loop ends before the bound, then the stop hangs.
          app.add_exit_guard([](App&, std::function<void()>) {}, 1500ms);
          app.exit(6);
          platform.pump_until([&] { return platform.quits == 1; });
        });
        std::exit(1);  // not reached: the stop never returns
      },
      ::testing::ExitedWithCode(6), "the quit overran its bound");
}

TEST(ExitGuards, ALaunchWhileTheQuitWaitsGivesItUpAndShowsTheWindow) {
  host::AppBuilder builder;
  host::testing::run_scenario(builder, [](App& app, FakePlatform& platform) {
    int runs = 0, cancels = 0;
    std::function<void()> done;
    app.add_exit_guard(
        [&](App&, std::function<void()> d) {
          ++runs;
          done = std::move(d);
        },
        300ms, [&] { ++cancels; });
    app.exit(0);
    platform.pump();
    ASSERT_FALSE(platform.fake("main")->visible);
    app.dispatch_second_launch({{}, "/"});
    EXPECT_TRUE(platform.fake("main")->visible);
    EXPECT_EQ(cancels, 1);
    // Neither the bound nor the guard's late end quits the program now.
    std::this_thread::sleep_for(500ms);
    done();
    platform.pump();
    EXPECT_EQ(platform.quits, 0);
    EXPECT_FALSE(app.give_up_exit()) << "no quit waits any more";
    // A later quit runs the guard again and ends the loop.
    app.exit(0);
    platform.pump();
    EXPECT_EQ(runs, 2);
    done();
    EXPECT_TRUE(platform.pump_until([&] { return platform.quits == 1; }));
  });
}

}  // namespace

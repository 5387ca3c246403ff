/*
 * Checks that a command call is answered exactly once, however many copies of it exist, and that
 * its JSON arguments are read with strict types. Each test builds its call through one helper,
 * whose callback writes the answer into a shared record. The record outlives the call, so a test
 * can still inspect it after the last copy is gone. The argument tests end by resolving the call
 * themselves, because dropping it unanswered would count as a rejection.
 */
#include "host/core/invoke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace host {
namespace {

struct Recorded {
  // Atomic because answers may come from several threads at once. The two plain fields below rely
  // on the callback running a single time and on being read after the threads have joined.
  std::atomic<int> calls{0};
  bool ok = false;
  json value;
};

Invoke make(std::shared_ptr<Recorded> r, json args = json::object()) {
  // The command name matters: it reappears word for word in the error messages expected below.
  return Invoke("plugin:x|y", std::move(args), {"main", "main", "vora-app://localhost", true},
                [r](bool ok, json v) {
                  ++r->calls;
                  r->ok = ok;
                  r->value = std::move(v);
                });
}

TEST(Invoke, FirstAnswerWinsAcrossCopiesAndThreads) {
  auto r = std::make_shared<Recorded>();
  {
    Invoke invoke = make(r);
    Invoke copy = invoke;
    std::vector<std::thread> threads;
    // Odd threads resolve and even ones reject. Which comes first is left open, so the test checks
    // the number of answers and not their content.
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([copy, i] { i % 2 ? copy.resolve(i) : copy.reject("no"); });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(invoke.answered());
    // A late answer reports false, which tells the caller it had no effect.
    EXPECT_FALSE(invoke.resolve(99));
  }
  EXPECT_EQ(r->calls.load(), 1);
}

TEST(Invoke, LastCopyDroppedUnansweredRejects) {
  auto r = std::make_shared<Recorded>();
  { Invoke invoke = make(r); }
  // The inner scope destroyed the sole copy, so the rejection has already been delivered here.
  EXPECT_EQ(r->calls.load(), 1);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->value, "command plugin:x|y was dropped without an answer");
}

TEST(Invoke, NonObjectArgsBecomeEmpty) {
  auto r = std::make_shared<Recorded>();
  Invoke invoke = make(r, json::array({1}));
  EXPECT_TRUE(invoke.args().is_object());
  EXPECT_TRUE(invoke.args().empty());
  invoke.resolve(nullptr);
}

TEST(Invoke, ArgumentReadersCheckTypes) {
  auto r = std::make_shared<Recorded>();
  Invoke invoke = make(r, {{"s", "text"},
                           {"n", 7},
                           {"f", 7.5},
                           {"whole", 3.0},
                           {"neg", -2},
                           {"big", 1e300},
                           {"b", true},
                           {"list", {"a", "b"}},
                           {"mixed", {"a", 1}},
                           {"nul", nullptr}});
  EXPECT_EQ(invoke.arg<std::string>("s"), "text");
  EXPECT_EQ(invoke.arg<int>("n"), 7);
  // A float with a whole value passes as an integer: 3.0 reads as 3, while 7.5 is refused below.
  EXPECT_EQ(invoke.arg<std::int64_t>("whole"), 3);
  EXPECT_DOUBLE_EQ(invoke.arg<double>("f"), 7.5);
  EXPECT_TRUE(invoke.arg<bool>("b"));
  EXPECT_EQ(invoke.arg<std::vector<std::string>>("list"), (std::vector<std::string>{"a", "b"}));
  // An absent key and an explicit null both read as no value. A present value of the wrong type
  // still throws, as the last row of the table shows.
  EXPECT_EQ(invoke.optional_arg<std::string>("absent"), std::nullopt);
  EXPECT_EQ(invoke.optional_arg<std::string>("nul"), std::nullopt);

  struct Bad {
    std::function<void()> read;
    std::string arg;
    std::string reason;
  };
  // For a list, the error names the list's key but describes the offending element: "mixed" fails
  // on its number 1. A whole number too large for the target, such as 1e300, gets the same message
  // as a fraction.
  const std::vector<Bad> bad = {
      {[&] { invoke.arg<std::string>("n"); }, "n", "invalid type: a number, expected a string"},
      {[&] { invoke.arg<int>("f"); }, "f", "invalid type: a number, expected an integer"},
      {[&] { invoke.arg<int>("big"); }, "big", "invalid type: a number, expected an integer"},
      {[&] { invoke.arg<std::uint64_t>("neg"); }, "neg",
       "invalid type: a number, expected a non-negative integer"},
      {[&] { invoke.arg<bool>("s"); }, "s", "invalid type: a string, expected a boolean"},
      {[&] { invoke.arg<std::vector<std::string>>("mixed"); }, "mixed",
       "invalid type: a number, expected a string"},
      {[&] { invoke.arg<std::string>("absent"); }, "absent",
       "command plugin:x|y missing required key absent"},
      {[&] { invoke.arg<std::string>("nul"); }, "nul", "invalid type: null, expected a string"},
      {[&] { invoke.optional_arg<int>("s"); }, "s", "invalid type: a string, expected an integer"},
  };
  for (const auto& b : bad) {
    try {
      b.read();
      // Reached when the read returns normally, so a missing exception fails the test instead of
      // passing unnoticed.
      ADD_FAILURE() << "no error for " << b.arg;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.arg(), b.arg);
      EXPECT_EQ(e.reason(), b.reason);
    }
  }
  EXPECT_EQ(invalid_args_message("c", "a", "why"), "invalid args `a` for command `c`: why");
  invoke.resolve(nullptr);
}

}  // namespace
}  // namespace host

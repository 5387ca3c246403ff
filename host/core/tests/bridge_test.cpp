// The bridge's message handling and invoke routing, without a display: wire messages in,
// answers out, through services, the dispatcher and the access seam.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "host/core/app.h"
#include "host/core/tests/fake_platform.h"

namespace host {
namespace {

using testing::FakePlatform;

// Sends wire messages to an App on a fake platform and compares what comes back. A test fills an
// AppBuilder with services, a dispatcher or a setup step, and run_scenario hands its body the
// running app and the platform. Messages go through send, which adds the invoke key, or through
// send_text, which sends the text as given; both pump the fake main loop until the answer arrives.
// Events pushed to a page are read from the scripts recorded by the fake "main" window, so those
// tests pump before they count.
struct Answer {
  bool ok = false;
  // The command's result when ok is true, otherwise the error text as a JSON string.
  json value;
};

// The default caller. Its window label is the "main" that shows up in the policy's log and in the
// source label of events emitted by the page.
const Invoke::Source kMain{"main", "main", "vora-app://localhost", true};

// The callback shares ownership of the answer and the counter, so one that runs after this
// function has returned still writes to live memory. The result is empty if no answer had come
// when pumping ended, which is why callers assert it before reading it.
std::optional<Answer> send_text(App& app, FakePlatform& platform, std::string_view text,
                                const Invoke::Source& source = kMain) {
  auto answer = std::make_shared<std::optional<Answer>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  app.handle_bridge_message(text, source, [answer, calls](bool ok, json value) {
    ++*calls;
    *answer = Answer{ok, std::move(value)};
  });
  platform.pump_until([&] { return answer->has_value(); });
  // Catches a second answer that arrived before pumping stopped; a later one is not seen here.
  EXPECT_LE(calls->load(), 1) << "answered more than once: " << text;
  return *answer;
}

// The key is added just when the message has none, so a test can still send a key of its own.
std::optional<Answer> send(App& app, FakePlatform& platform, json message,
                           const Invoke::Source& source = kMain) {
  if (message.is_object() && !message.contains("key")) message["key"] = app.invoke_key();
  return send_text(app, platform, message.dump(), source);
}

json invoke_message(std::string cmd, json args = json::object()) {
  return {{"kind", "invoke"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}

// One command for each way an invoke can end: "say" returns a value or fails on its argument,
// "fail" throws, "where" runs as a task, and "never" gives no answer at all.
std::unique_ptr<CommandService> echo_service() {
  auto service = std::make_unique<CommandService>("echo");
  service->add("say", [](App&, const Invoke& i) -> json { return i.arg<std::string>("text"); });
  service->add("fail", [](App&, const Invoke&) -> json { throw std::runtime_error("it broke"); });
  // Expected to answer false, which shows that a RunOn::Task command runs off the main thread.
  service->add(
      "where", [](App& app, const Invoke&) -> json { return app.on_main_thread(); }, RunOn::Task);
  service->add_raw("never", [](App&, const Invoke&) {});  // drops its invoke
  return service;
}

// Every fault gets the same text, so the page cannot tell a wrong key from a badly formed message.
TEST(Bridge, MalformedMessagesAreRejectedAsInvalidInvoke) {
  AppBuilder builder;
  builder.service(echo_service());
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    // The rows that test a field other than the key carry the real one where they can, so that the
    // fault in their name is what gets them refused.
    const std::string key = app.invoke_key();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "{kind:"},
        {"array", "[1,2]"},
        {"string", "\"invoke\""},
        {"no key", R"({"kind":"invoke","cmd":"plugin:echo|say","args":{"text":"x"}})"},
        {"wrong key", R"({"kind":"invoke","cmd":"plugin:echo|say","key":"00"})"},
        {"key prefix", json{{"kind", "invoke"}, {"cmd", "x"}, {"key", key.substr(1)}}.dump()},
        {"no kind", json{{"cmd", "plugin:echo|say"}, {"key", key}}.dump()},
        {"unknown kind", json{{"kind", "eval"}, {"key", key}}.dump()},
        {"no cmd", json{{"kind", "invoke"}, {"key", key}}.dump()},
        {"empty cmd", json{{"kind", "invoke"}, {"cmd", ""}, {"key", key}}.dump()},
        {"cmd number", json{{"kind", "invoke"}, {"cmd", 5}, {"key", key}}.dump()},
        {"args array",
         json{{"kind", "invoke"}, {"cmd", "plugin:echo|say"}, {"args", {1}}, {"key", key}}.dump()},
        {"args string",
         json{{"kind", "invoke"}, {"cmd", "plugin:echo|say"}, {"args", "x"}, {"key", key}}.dump()},
        {"listen without id", json{{"kind", "listen"}, {"event", "e"}, {"key", key}}.dump()},
        {"listen negative id",
         json{{"kind", "listen"}, {"event", "e"}, {"id", -1}, {"key", key}}.dump()},
        {"emit without event", json{{"kind", "emit"}, {"key", key}}.dump()},
        {"unlisten string id", json{{"kind", "unlisten"}, {"id", "1"}, {"key", key}}.dump()},
        {"invalid utf-8", std::string("{\"kind\":\"invoke\",\"cmd\":\"\xff\"}")},
    };
    for (const auto& [name, text] : cases) {
      // send would fill in the missing key and spoil the "no key" row, so the text goes out as it
      // is.
      auto answer = send_text(app, p, text);
      ASSERT_TRUE(answer) << name;
      EXPECT_FALSE(answer->ok) << name;
      EXPECT_EQ(answer->value, "invalid invoke") << name;
    }
  });
}

TEST(Bridge, OversizedMessageIsRejectedWithoutParsing) {
  AppBuilder builder;
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    // One byte over the limit, the smallest size that is too long.
    std::string huge(App::kMaxMessageSize + 1, ' ');
    auto answer = send_text(app, p, huge);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "invalid invoke");
  });
}

TEST(Bridge, RoutesInvokesAndAnswersWithTheBridgeTexts) {
  AppBuilder builder;
  builder.service(echo_service());
  // Returning true claims the invoke, and the dispatcher must then see that it is answered;
  // returning false passes it on to the router.
  builder.invoke_dispatcher([](App&, Invoke invoke) {
    if (invoke.command() != "get_battery_status") return false;
    // The argument is a string, so the page receives JSON text inside a JSON string and not an
    // object. The expected value in the table is a string for the same reason.
    invoke.resolve("{\"percent\":50}");
    return true;
  });
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    struct Case {
      json message;
      bool ok;
      json value;
    };
    // A plugin command is split at the bars: "plugin:echo|say|extra" still runs "say", and an
    // unknown command is reported by its short name. Without a bar, as in "plugin:echo", the whole
    // text is reported. Service names are case-sensitive, and null args count as an empty object.
    // A dropped invoke is still answered, with an error, so the page does not wait forever.
    const std::vector<Case> cases = {
        {invoke_message("plugin:echo|say", {{"text", "hi"}}), true, "hi"},
        {invoke_message("plugin:echo|say", {{"text", 3}}), false,
         "invalid args `text` for command `plugin:echo|say`: invalid type: a number, expected a "
         "string"},
        {invoke_message("plugin:echo|say"), false,
         "invalid args `text` for command `plugin:echo|say`: command plugin:echo|say missing "
         "required key text"},
        {invoke_message("plugin:echo|fail"), false, "it broke"},
        {invoke_message("plugin:echo|where"), true, false},
        {invoke_message("plugin:echo|never"), false,
         "command plugin:echo|never was dropped without an answer"},
        {invoke_message("plugin:echo|nope"), false, "Command nope not found"},
        {invoke_message("plugin:echo|say|extra", {{"text", "a"}}), true, "a"},
        {invoke_message("plugin:ECHO|say", {{"text", "a"}}), false, "Command say not found"},
        {invoke_message("plugin:echo"), false, "Command plugin:echo not found"},
        {invoke_message("plugin:missing|x"), false, "Command x not found"},
        {invoke_message("get_battery_status"), true, "{\"percent\":50}"},
        {invoke_message("no_such_command"), false, "Command no_such_command not found"},
        {json{{"kind", "invoke"}, {"cmd", "plugin:echo|say"}, {"args", nullptr}}, false,
         "invalid args `text` for command `plugin:echo|say`: command plugin:echo|say missing "
         "required key text"},
    };
    for (const auto& c : cases) {
      auto answer = send(app, p, c.message);
      ASSERT_TRUE(answer) << c.message;
      EXPECT_EQ(answer->ok, c.ok) << c.message;
      EXPECT_EQ(answer->value, c.value) << c.message;
    }
  });
}

// The bridge script's own form of an invoke is read without parsing its envelope; every text
// in or near that form must be answered as the full parse answers it (checked against the
// same message with its keys in another order, which only the full parse reads).
TEST(Bridge, InvokesInTheScriptsFormAnswerAsTheFullParseDoes) {
  AppBuilder builder;
  builder.service(echo_service());
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    const std::string key = app.invoke_key();
    std::string other_key = key;
    // Changes one character to one that is sure to differ. The length stays the same, so the key
    // has to be refused for its content.
    other_key[0] = other_key[0] == 'a' ? 'b' : 'a';
    // Pastes the parts in without escaping, so a row can put escapes, extra fields or broken JSON
    // into the text. The field order and the lack of spaces are what make it the script's form.
    auto form = [](std::string_view cmd, std::string_view args, std::string_view k) {
      return std::string(R"({"kind":"invoke","cmd":")") + std::string(cmd) + R"(","args":)" +
             std::string(args) + R"(,"key":")" + std::string(k) + R"("})";
    };
    struct Case {
      std::string name;
      std::string text;
      bool ok;
      json value;
    };
    const std::string missing =
        "invalid args `text` for command `plugin:echo|say`: command plugin:echo|say missing "
        "required key text";
    // In "second cmd after args" the args part closes early and adds another "cmd". The JSON
    // parser keeps the last of two equal keys, so "fail" runs and answers "it broke"; a reader
    // that took the first would run "say". "key inside args" checks that a "key" field in the
    // arguments is not mistaken for the envelope's.
    const std::vector<Case> cases = {
        {"plain", form("plugin:echo|say", R"({"text":"hi"})", key), true, "hi"},
        {"empty args", form("plugin:echo|say", "{}", key), false, missing},
        {"null args", form("plugin:echo|say", "null", key), false, missing},
        {"args array", form("plugin:echo|say", "[1]", key), false, "invalid invoke"},
        {"other key", form("plugin:echo|say", R"({"text":"hi"})", other_key), false,
         "invalid invoke"},
        {"longer key", form("plugin:echo|say", R"({"text":"hi"})", key + "0"), false,
         "invalid invoke"},
        {"escaped cmd", form(R"(plugin:echo|s\u0061y)", R"({"text":"e"})", key), true, "e"},
        {"empty cmd", form("", "{}", key), false, "invalid invoke"},
        {"key inside args", form("plugin:echo|say", R"({"text":"k","key":")" + key + R"("})", key),
         true, "k"},
        {"second cmd after args",
         form("plugin:echo|say", R"({"text":"s"},"cmd":"plugin:echo|fail")", key), false,
         "it broke"},
        {"spaces", " " + form("plugin:echo|say", R"({"text":"w"})", key), true, "w"},
        {"cut short", form("plugin:echo|say", "{}", key).substr(0, 40), false, "invalid invoke"},
    };
    for (const auto& c : cases) {
      auto answer = send_text(app, p, c.text);
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(answer->ok, c.ok) << c.name;
      EXPECT_EQ(answer->value, c.value) << c.name;
      // The same message re-serialised (keys sorted) takes the full parse.
      json parsed = json::parse(c.text, nullptr, false);
      // The "cut short" row is not JSON and so has no second form to compare.
      if (parsed.is_discarded()) continue;
      auto full = send_text(app, p, parsed.dump());
      ASSERT_TRUE(full) << c.name;
      EXPECT_EQ(full->ok, answer->ok) << c.name;
      EXPECT_EQ(full->value, answer->value) << c.name;
    }
  });
}

TEST(Bridge, DispatcherWithoutTheCommandLeavesItToTheRouter) {
  AppBuilder builder;
  // The dispatcher's own Invoke is destroyed unanswered here, yet the page must get the router's
  // answer and not the one for a dropped invoke.
  builder.invoke_dispatcher([](App&, Invoke) { return false; });
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    auto answer = send(app, p, invoke_message("open_url", {{"url", "https://x"}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "Command open_url not found");
  });
}

// Gives each possible outcome: "say" is allowed with a scope, "where" makes the policy throw, and
// anything else is denied. It logs each question before deciding, so the log also shows which
// invokes were settled without asking.
class RefuseService final : public AccessPolicy {
 public:
  AccessDecision decide(const AccessRequest& request) const override {
    seen.push_back(std::string(request.command) + "@" + request.source.window_label);
    // Matches by prefix, so "plugin:echo|say|extra" would be allowed as well.
    if (request.command.starts_with("plugin:echo|say"))
      return AccessDecision::allow(json{{"allow", {{{"url", "https://*"}}}}});
    // An exception has to end as a refusal: the page gets the same text as for a denied command.
    if (request.command == "plugin:echo|where") throw std::runtime_error("broken table");
    return AccessDecision::deny();
  }
  // Mutable because decide is const but has to record its calls.
  mutable std::vector<std::string> seen;
};

TEST(Bridge, AccessPolicyDecidesBeforeAnythingRuns) {
  // The test keeps a share of the policy so that it can read the log while the app uses it.
  auto policy = std::make_shared<RefuseService>();
  // Raised by the "count" command and by the dispatcher, the two places a refused invoke could
  // wrongly reach.
  std::atomic<int> ran{0};
  AppBuilder builder;
  auto service = echo_service();
  service->add("count", [&ran](App&, const Invoke&) -> json { return ++ran; });
  service->add("scope", [](App&, const Invoke& invoke) -> json { return invoke.scope(); });
  builder.service(std::move(service));
  builder.invoke_dispatcher([&ran](App&, Invoke invoke) {
    ++ran;
    invoke.resolve(nullptr);
    return true;
  });
  testing::run_scenario(
      builder,
      [&](App& app, FakePlatform& p) {
        auto refused = send(app, p, invoke_message("plugin:echo|count"));
        EXPECT_EQ(refused->value, "Command plugin:echo|count not allowed by ACL");
        // The dispatcher claims whatever it is given, so a refusal here shows that the policy is
        // asked before the dispatcher too.
        auto app_command = send(app, p, invoke_message("capture_screen"));
        EXPECT_EQ(app_command->value, "Command capture_screen not allowed by ACL");
        auto failing = send(app, p, invoke_message("plugin:echo|where"));
        EXPECT_EQ(failing->value, "Command plugin:echo|where not allowed by ACL");
        EXPECT_EQ(ran.load(), 0);
        auto allowed = send(app, p, invoke_message("plugin:echo|say", {{"text", "ok"}}));
        EXPECT_TRUE(allowed->ok);
        // The bridge's own messages are not put to the policy.
        send(app, p, json{{"kind", "emit"}, {"event", "e"}});
        // Four invokes give four entries in the order sent; the emit above added none.
        EXPECT_EQ(policy->seen,
                  (std::vector<std::string>{"plugin:echo|count@main", "capture_screen@main",
                                            "plugin:echo|where@main", "plugin:echo|say@main"}));
        // The same caller and command again: the same answers, without asking the policy again;
        // a failed decision is not remembered.
        EXPECT_EQ(send(app, p, invoke_message("plugin:echo|count"))->value,
                  "Command plugin:echo|count not allowed by ACL");
        // The arguments differ from the first call, yet the policy is not asked again: a
        // remembered decision depends on the caller and the command, not on the arguments.
        EXPECT_TRUE(send(app, p, invoke_message("plugin:echo|say", {{"text", "again"}}))->ok);
        EXPECT_EQ(send(app, p, invoke_message("plugin:echo|where"))->value,
                  "Command plugin:echo|where not allowed by ACL");
        // Still zero after two allowed "say" calls, so a plugin command that its service handles
        // does not pass through the dispatcher.
        EXPECT_EQ(ran.load(), 0);
        // Four questions from the first round plus one for "where", whose failed decision had to
        // be made again.
        EXPECT_EQ(policy->seen.size(), 5u);
        EXPECT_EQ(policy->seen.back(), "plugin:echo|where@main");
      },
      policy);
}

// Follows one page listener and one host listener through the same events. The script count is
// cumulative, so each check builds on the steps before it and the steps cannot be reordered.
TEST(Bridge, EventsReachListeningPagesAndHostListeners) {
  AppBuilder builder;
  testing::run_scenario(builder, [](App& app, FakePlatform& p) {
    std::vector<std::string> host_seen;
    app.listen("ping", [&](App&, const Event& e) {
      host_seen.push_back(e.payload.dump() + "/" + e.source_label);
    });
    // The page picks the id, gets it back as the answer, and later uses it to unlisten.
    auto listened = send(app, p, json{{"kind", "listen"}, {"event", "ping"}, {"id", 7}});
    ASSERT_TRUE(listened && listened->ok);
    EXPECT_EQ(listened->value, 7);

    // From a worker thread: delivery happens on the main loop.
    std::thread([&app] { app.emit("ping", {{"n", 1}}); }).join();
    // The joined thread has only made the emit call; the script appears once the main loop has
    // run.
    p.pump_until([&] { return !p.fake("main")->scripts.empty(); });
    ASSERT_EQ(p.fake("main")->scripts.size(), 1u);
    // A delivery is a call to the dispatch function with the event name and the payload as JSON.
    EXPECT_EQ(p.fake("main")->scripts[0], app.dispatch_function() + "(\"ping\",{\"n\":1})");
    // Nothing follows the slash because an event emitted by the host has no source label.
    EXPECT_EQ(host_seen, (std::vector<std::string>{"{\"n\":1}/"}));

    // Events nobody in the page listens to are not sent to it.
    app.emit("other", nullptr);
    // Without this pump the unchanged count would prove nothing, since a delivery could still be
    // waiting.
    p.pump();
    EXPECT_EQ(p.fake("main")->scripts.size(), 1u);

    // A page's emit reaches host listeners (with its label) and pages.
    send(app, p, json{{"kind", "emit"}, {"event", "ping"}, {"payload", "from page"}});
    p.pump();
    EXPECT_EQ(host_seen.back(), "\"from page\"/main");
    EXPECT_EQ(p.fake("main")->scripts.size(), 2u);

    // emit_to another label skips this page; unlisten stops delivery; twice is harmless.
    app.emit_to("other-window", "ping", 1);
    p.pump();
    EXPECT_EQ(p.fake("main")->scripts.size(), 2u);
    // The second round unlistens an id that is already gone and must still be answered with ok.
    for (int i = 0; i < 2; ++i) {
      auto un = send(app, p, json{{"kind", "unlisten"}, {"id", 7}});
      EXPECT_TRUE(un && un->ok);
    }
    app.emit("ping", 2);
    p.pump();
    EXPECT_EQ(p.fake("main")->scripts.size(), 2u);

    // Payloads with invalid UTF-8 are delivered with replacement characters, not dropped.
    send(app, p, json{{"kind", "listen"}, {"event", "bytes"}, {"id", 8}});
    app.emit("bytes", std::string("a\xff"));
    p.pump();
    ASSERT_EQ(p.fake("main")->scripts.size(), 3u);
    // The bytes EF BF BD are U+FFFD in UTF-8, put in place of the lone FF byte; the "a" before it
    // is kept.
    EXPECT_NE(p.fake("main")->scripts[2].find("a\xef\xbf\xbd"), std::string::npos);
  });
}

TEST(Bridge, InjectedScriptCarriesTheKeyAndStaysInTheTopFrame) {
  AppBuilder builder;
  testing::run_scenario(builder, [](App& app, FakePlatform&) {
    std::string script = app.bridge_script();
    // The key is 64 characters long, so the "key prefix" row above, which drops the first one,
    // sends 63.
    EXPECT_EQ(app.invoke_key().size(), 64u);
    EXPECT_NE(script.find(app.invoke_key()), std::string::npos);
    EXPECT_NE(script.find(app.dispatch_function()), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    // A leftover placeholder would mean that the key was not filled in.
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
  });
}

// Logs each stage of the app's life into one list and compares the whole order at the end. The
// list is declared before the builder because the recorder holds a reference to it and still
// writes during stop.
TEST(Bridge, SetupRunsAfterWindowsAndServicesStart) {
  std::vector<std::string> order;
  class Recorder final : public Service {
   public:
    explicit Recorder(std::vector<std::string>& order) : m_order(order) {}
    std::string_view name() const override { return "recorder"; }
    void attach(App&) override { m_order.push_back("attach"); }
    // Records whether the main window can be found at this point, as services may rely on it in
    // start.
    void start(App& app) override {
      m_order.push_back(app.window("main") ? "start with window" : "start without window");
    }
    // Takes no commands; this service is here for its life cycle alone.
    bool handle(App&, std::string_view, Invoke) override { return false; }
    void stop(App&) override { m_order.push_back("stop"); }

   private:
    std::vector<std::string>& m_order;
  };
  AppBuilder builder;
  builder.service(std::make_unique<Recorder>(order));
  builder.setup([&](App& app) {
    order.push_back("setup");
    // The window is already usable during setup; the fake's maximized flag is checked in the
    // scenario.
    app.window("main")->maximize();
  });
  // Managed objects are looked up by their type. A second int is refused below, and a type that
  // was never managed gives null from try_state.
  builder.manage(std::make_shared<int>(41));
  EXPECT_EQ(builder.service_names(), std::vector<std::string>{"recorder"});
  testing::run_scenario(builder, [&](App& app, FakePlatform& p) {
    EXPECT_EQ(app.state<int>(), 41);
    EXPECT_FALSE(app.manage(std::make_shared<int>(1)));
    EXPECT_EQ(app.try_state<double>(), nullptr);
    EXPECT_TRUE(p.fake("main")->maximized);
  });
  // Checked after run_scenario returns, because "stop" is logged while the app shuts down.
  EXPECT_EQ(order, (std::vector<std::string>{"attach", "start with window", "setup", "stop"}));
}

}  // namespace
}  // namespace host

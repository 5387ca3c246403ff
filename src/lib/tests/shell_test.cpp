// The shell's setup step and handlers over a fake platform and a fake shell back end: what
// each handler does to the main window and which events it emits, the tray texts of each
// voice state, the payload rule, the setup's tray, menus and shortcut (another program
// holding Alt+Space is a warning, not a failed start), the clipboard decision and the
// sign-in link gate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "host/core/tests/fake_platform.h"
#include "host/services/deep_link/deep_link_service.h"
#include "host/services/global_shortcut/global_shortcut_service.h"
#include "host/services/notification/notification_service.h"
#include "shell/clipboard_watcher.h"
#include "shell/handlers.h"
#include "shell/setup.h"
#include "shell/sign_in_links.h"

namespace {

namespace fs = std::filesystem;
using host::App;
using host::testing::FakePlatform;
using nlohmann::json;
using namespace vora::shell;

// Keeps the options the setup passed in and runs their callbacks directly, so a test can play the
// user. set_tooltip changes only m_tooltip; m_options.tooltip keeps the starting text.
class FakeTray final : public host::TrayIcon {
 public:
  FakeTray(App& app, host::TrayOptions options) : m_app(app), m_options(std::move(options)) {
    m_tooltip = m_options.tooltip;
  }
  const std::string& id() const override { return m_options.id; }
  void set_tooltip(const std::string& t) override { m_tooltip = t; }
  std::string tooltip() const override { return m_tooltip; }
  const host::Menu& menu() const override { return m_options.menu; }
  // Counts a menu opening for the right button in any state, and for the left one only when
  // menu_on_left_click is set. A right press followed by its release would therefore count twice.
  // The event goes on to on_event whether or not a menu opened.
  void deliver(const host::TrayEvent& e) override {
    if (e.button == host::TrayEvent::Button::Right ||
        (e.button == host::TrayEvent::Button::Left && m_options.menu_on_left_click))
      ++menus_opened;
    if (m_options.on_event) m_options.on_event(m_app, e);
  }
  // Searches the top level only, and only plain items: the id of a separator, a submenu or a
  // submenu's child gives false.
  bool activate(std::string_view id) override {
    for (const auto& item : m_options.menu)
      if (item->kind() == host::MenuItem::Kind::Item && item->id() == id) {
        m_options.on_menu_event(m_app, id);
        return true;
      }
    return false;
  }
  App& m_app;
  host::TrayOptions m_options;
  std::string m_tooltip;
  int menus_opened = 0;
};

// Records what the program asks of the desktop so that tests can compare it afterwards. Where a
// method returns a string, an empty one means success.
class FakeShell final : public host::ShellBackend {
 public:
  // The icon size is read before the options are moved into the tray. The caller owns the tray;
  // tray_seen only borrows it and must not be used once the app has let the tray go.
  std::unique_ptr<host::TrayIcon> create_tray(App& app, host::TrayOptions options) override {
    icon_size = {options.icon.width, options.icon.height};
    auto tray = std::make_unique<FakeTray>(app, std::move(options));
    tray_seen = tray.get();
    return tray;
  }
  void set_app_menu(App&, const host::Menu& menu) override { app_menu = menu; }
  // With grab_error set, nothing is recorded and on_state is dropped, so a refused grab leaves
  // `grabbed` and `shortcut` as they were. Otherwise the callback is kept for the test to call as
  // if the keys were pressed.
  std::string grab_shortcut(App&, const host::Accelerator& a,
                            std::function<void(host::ShortcutState)> on_state) override {
    if (!grab_error.empty()) return grab_error;
    grabbed.push_back(host::accelerator_text(a));
    shortcut = std::move(on_state);
    return {};
  }
  void release_shortcut(App&, const host::Accelerator&) override {}
  std::string notify(App&, const std::string& title, const std::string& body) override {
    notes.push_back(title + "|" + body);
    return {};
  }
  host::ClipboardRead read_clipboard(App&) override { return {}; }
  std::string open_uri(App&, const std::string&) override { return {}; }
  // Answers with an empty list before pick returns, so a caller never waits for a dialog.
  void pick(App&, const host::PickOptions&,
            std::function<void(std::vector<std::string>)> done) override {
    done({});
  }

  std::pair<std::uint32_t, std::uint32_t> icon_size;
  FakeTray* tray_seen = nullptr;
  host::Menu app_menu;
  std::string grab_error;
  std::vector<std::string> grabbed;
  std::function<void(host::ShortcutState)> shortcut;
  std::vector<std::string> notes;
};

// Runs `scenario` in an App with the program's shell services over a fake back end.
struct ShellRun {
  // Shared with the builder, so a test can set grab_error before the run and still read the notes
  // after the app has gone.
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::vector<std::string> events;

  // Without with_setup there is no tray, menu or grabbed shortcut, which is enough for tests that
  // call the handlers themselves. The pump after the scenario lets events still queued reach the
  // listeners, so `events` is to be compared once run has returned.
  void run(const std::function<void(App&, FakePlatform&)>& scenario, bool with_setup = false) {
    host::AppBuilder builder;
    builder.service(host::notification::make_notification_service())
        .service(host::make_deep_link_service())
        .service(host::global_shortcut::make_global_shortcut_service());
    builder.manage<host::ShellBackend>(shell);
    if (with_setup) builder.setup(setup_app);
    host::testing::run_scenario(builder, [&](App& app, FakePlatform& platform) {
      for (const char* name : {"vora://toggle", "vora://navigate", "vora://clipboard"})
        app.listen(name, [this](App&, const host::Event& e) {
          events.push_back(e.name + " " + e.payload.dump());
        });
      scenario(app, platform);
      platform.pump();
    });
  }
};

TEST(ShellPayload, JsonStringsGiveTheirValueEverythingElseItsText) {
  // A JSON string loses its quotes and escapes, while any other value is dumped. Object keys come
  // out sorted, because nlohmann::json keeps them in an ordered map: b,a in the source becomes a,b
  // in the text.
  struct Case {
    json payload;
    std::string text;
  } cases[] = {
      {"listening", "listening"},
      {"line one\nline \"two\"", "line one\nline \"two\""},
      {"", ""},
      {42, "42"},
      {nullptr, "null"},
      {json::parse(R"({"b":1,"a":[true]})"), R"({"a":[true],"b":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_text(c.payload), c.text) << c.payload.dump();
}

TEST(ShellPayload, VoiceStatesMapToTooltipAndListenText) {
  // The state must match exactly. "Listening" with a capital and "listening " with a trailing
  // space both fall back to the idle texts, as does an empty state. Only "listening" turns the
  // item into "Stop Listening".
  struct Case {
    const char* state;
    TrayTexts texts;
  } cases[] = {
      {"thinking", {"Vora \u2014 thinking", "Start Listening"}},
      {"speaking", {"Vora \u2014 speaking", "Start Listening"}},
      {"listening", {"Vora \u2014 listening", "Stop Listening"}},
      {"idle", {"Vora", "Start Listening"}},
      {"Listening", {"Vora", "Start Listening"}},
      {"listening ", {"Vora", "Start Listening"}},
      {"", {"Vora", "Start Listening"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_texts_for(c.state), c.texts) << c.state;
}

TEST(ShellHandlers, MenuTrayAndShortcutActOnTheMainWindowAndEmit) {
  using host::TrayEvent;
  // One row is one action on a window of known visibility. An empty `events` is a check too: the
  // action must emit none of the recorded events.
  struct Case {
    const char* name;
    bool visible_before;
    std::function<void(App&)> act;
    bool visible_after;
    std::vector<std::string> events;
  };
  // Only the Pressed half of a keystroke acts. The table also sends Released, which must do
  // nothing, or a single keystroke would emit the toggle twice.
  auto press = [](App& app) { toggle_shortcut_handler(app, {}, host::ShortcutState::Pressed); };
  std::vector<Case> cases = {
      {"nav_talk",
       false,
       [](App& a) { handle_menu_event(a, "nav_talk"); },
       true,
       {R"(vora://navigate "/talk")"}},
      {"nav_admin",
       true,
       [](App& a) { handle_menu_event(a, "nav_admin"); },
       true,
       {R"(vora://navigate "/admin")"}},
      {"menu_listen",
       false,
       [](App& a) { handle_menu_event(a, "menu_listen"); },
       true,
       {"vora://toggle null"}},
      {"menu ignores tray ids", false, [](App& a) { handle_menu_event(a, "listen"); }, false, {}},
      {"tray listen",
       false,
       [](App& a) { tray_menu_handler(a, "listen"); },
       true,
       {"vora://toggle null"}},
      {"tray open", false, [](App& a) { tray_menu_handler(a, "open"); }, true, {}},
      {"tray ignores menu ids", false, [](App& a) { tray_menu_handler(a, "nav_talk"); }, false, {}},
      {"left release hides",
       true,
       [](App& a) {
         // The left release is a toggle: this row starts visible and ends hidden, and the next
         // sends the same event to a hidden window and ends visible. Neither tells the page
         // anything.
         tray_icon_handler(a,
                           {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up});
       },
       false,
       {}},
      {"left release shows",
       false,
       [](App& a) {
         tray_icon_handler(a,
                           {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up});
       },
       true,
       {}},
      {"left press ignored",
       true,
       [](App& a) {
         // A full click brings a press and a release. If both toggled, the window would hide and
         // come straight back.
         tray_icon_handler(
             a, {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Down});
       },
       true,
       {}},
      {"right release ignored",
       true,
       [](App& a) {
         // The right button is for the tray menu, so its release must leave the window alone.
         tray_icon_handler(
             a, {TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Up});
       },
       true,
       {}},
      {"double click ignored",
       false,
       [](App& a) {
         tray_icon_handler(
             a, {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, TrayEvent::State::Up});
       },
       false,
       {}},
      {"shortcut shows a hidden window", false, press, true, {"vora://toggle null"}},
      {"shortcut leaves a visible window", true, press, true, {"vora://toggle null"}},
      {"shortcut release does nothing",
       false,
       [](App& a) { toggle_shortcut_handler(a, {}, host::ShortcutState::Released); },
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each row keeps events and window state from leaking into the next. The
    // visibility is set before the action, and the pump finishes queued work before it is read.
    ShellRun run;
    run.run([&](App& app, FakePlatform& platform) {
      platform.fake("main")->visible = c.visible_before;
      c.act(app);
      platform.pump();
      EXPECT_EQ(platform.fake("main")->visible, c.visible_after);
    });
    EXPECT_EQ(run.events, c.events);
  }
}

TEST(ShellHandlers, WithoutTheMainWindowNothingHappens) {
  // A platform without "main": the handlers look it up and stop.
  host::AppBuilder builder;
  auto shell = std::make_shared<FakeShell>();
  builder.manage<host::ShellBackend>(shell);
  // The scenario goes straight into a FakePlatform here, because tests that use run_scenario find
  // a "main" window there.
  builder.platform(std::make_unique<FakePlatform>([&](App& app, FakePlatform& platform) {
    // The listeners hold a reference to this local, so the pump has to deliver whatever was
    // emitted before the scenario returns.
    std::vector<std::string> events;
    app.listen("vora://toggle", [&](App&, const host::Event& e) { events.push_back(e.name); });
    app.listen("vora://navigate", [&](App&, const host::Event& e) { events.push_back(e.name); });
    handle_menu_event(app, "nav_talk");
    handle_menu_event(app, "menu_listen");
    tray_menu_handler(app, "listen");
    toggle_shortcut_handler(app, {}, host::ShortcutState::Pressed);
    // A missing window must not be taken for a hidden one, which would raise a notification.
    notify_response(app, {"vora://response", "hello", "main"});
    platform.pump();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(shell->notes.empty());
  }));
  host::ApplicationContext context;
  context.config.app_identifier = "app.vora.test";
  builder.run(std::move(context));
}

TEST(ShellHandlers, RepliesNotifyOnlyWhileTheWindowIsHiddenAndVerbatim) {
  ShellRun run;
  // Three replies give two notes: the first arrives while the window is visible and is dropped.
  // The string body keeps its line break and quotes without JSON escapes, and the object becomes
  // its JSON text, the same forms that payload_text gives.
  run.run([&](App& app, FakePlatform& platform) {
    platform.fake("main")->visible = true;
    notify_response(app, {"vora://response", "seen", "main"});
    platform.fake("main")->visible = false;
    notify_response(app, {"vora://response", "two\nlines \"quoted\"", "main"});
    notify_response(app, {"vora://response", json::parse(R"({"x":1})"), "main"});
  });
  EXPECT_EQ(run.shell->notes,
            (std::vector<std::string>{"Vora|two\nlines \"quoted\"", R"(Vora|{"x":1})"}));
}

TEST(ShellHandlers, TrayQuitEndsTheLoopWithZero) {
  ShellRun run;
  host::AppBuilder builder;
  builder.manage<host::ShellBackend>(run.shell);
  int code = host::testing::run_scenario(builder, [](App& app, FakePlatform&) {
    // A code of 7 is requested first, so the final 0 has to come from the quit handler and can't
    // be just the default result.
    app.exit(7);
    tray_menu_handler(app, "quit");
  });
  EXPECT_EQ(code, 0);
}

// Points the home and XDG directories at a scratch directory, so that running setup_app leaves the
// user's own files alone. The environment belongs to the whole process, so these tests can't share
// it with others running at the same time in other threads.
class ShellSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Ids are reused, so a
    // directory left by an earlier run is removed first.
    m_home = fs::temp_directory_path() / ("vora-shell-setup-" + std::to_string(::getpid()));
    fs::remove_all(m_home);
    fs::create_directories(m_home);
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      if (const char* v = std::getenv(var)) m_saved[var] = v;
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_home / "cache").c_str(), 1);
  }
  void TearDown() override {
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      // Only variables that were set are in m_saved, so a missing entry means the variable was
      // unset and has to be unset again. One that was set but empty was saved as an empty string
      // and comes back that way.
      if (m_saved.count(var))
        ::setenv(var, m_saved[var].c_str(), 1);
      else
        ::unsetenv(var);
    }
    fs::remove_all(m_home);
  }
  fs::path m_home;
  std::map<std::string, std::string> m_saved;
};

// Lists the top level only, with "-" for a separator. A submenu shows up as its title alone, which
// is why the app menu gives just four texts.
std::vector<std::string> texts(const host::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu)
    out.push_back(item->kind() == host::MenuItem::Kind::Separator ? "-" : item->text());
  return out;
}

TEST_F(ShellSetup, BuildsTrayMenusAndShortcutAndFollowsTheVoiceState) {
  ShellRun run;
  run.run(
      [&](App& app, FakePlatform& platform) {
        FakeTray* tray = run.shell->tray_seen;
        ASSERT_NE(tray, nullptr);
        // The tray in the app's registry must be the very object the back end made; the tooltip
        // and menu checks below read it through tray_seen.
        EXPECT_EQ(host::trays(app).find("vora-tray"), tray);
        EXPECT_EQ(tray->tooltip(), "Vora");
        EXPECT_FALSE(tray->m_options.menu_on_left_click);
        EXPECT_EQ(texts(tray->menu()), (std::vector<std::string>{
                                           "Open Vora", "-", "Start Listening", "-", "Quit Vora"}));
        EXPECT_EQ(run.shell->icon_size, (std::pair<std::uint32_t, std::uint32_t>{77, 70}));
        EXPECT_EQ(texts(run.shell->app_menu),
                  (std::vector<std::string>{"Vora", "Navigate", "Edit", "Window"}));
        const auto& navigate = run.shell->app_menu[1]->children();
        std::vector<std::string> accels;
        // A separator has neither id nor accelerator, so it appears as a bare "=" in the expected
        // list.
        for (const auto& item : navigate) accels.push_back(item->id() + "=" + item->accelerator());
        EXPECT_EQ(accels,
                  (std::vector<std::string>{
                      "nav_talk=CmdOrCtrl+1", "nav_profile=CmdOrCtrl+2", "nav_account=CmdOrCtrl+3",
                      "nav_admin=CmdOrCtrl+Shift+A", "=", "menu_listen=Alt+Space"}));
        EXPECT_EQ(run.shell->grabbed, std::vector<std::string>{"Alt+Space"});
        EXPECT_TRUE(platform.fake("main")->maximized);
        EXPECT_NE(app.service("vault"), nullptr);
        // The vault service is registered by now, yet no salt file may exist. The path lies under
        // XDG_DATA_HOME, which the fixture has set to the scratch directory.
        EXPECT_FALSE(fs::exists(m_home / "data" / "app.vora.test" / "vault.salt"))
            << "setup derives no key";

        // A left click toggles the window without the menu; the secondary button opens it.
        tray->deliver({host::TrayEvent::Kind::Click, host::TrayEvent::Button::Left,
                       host::TrayEvent::State::Up});
        // The window stays hidden from here on. The shortcut check at the end depends on that,
        // since it expects the press to show the window again.
        EXPECT_FALSE(platform.fake("main")->visible);
        EXPECT_EQ(tray->menus_opened, 0);
        tray->deliver({host::TrayEvent::Kind::Click, host::TrayEvent::Button::Right,
                       host::TrayEvent::State::Down});
        EXPECT_EQ(tray->menus_opened, 1);

        // The page's voice state reaches the tooltip and the very item the tray shows.
        auto page_emits = [&](const char* name, json payload) {
          // Sends the message in through the bridge, with the app's invoke key and the main page
          // as its source, so the route a page's own emit takes is covered too. The reply is
          // ignored; the pump then lets the listeners update the tray.
          app.handle_bridge_message(
              json{{"kind", "emit"},
                   {"event", name},
                   {"payload", payload},
                   {"key", app.invoke_key()}}
                  .dump(),
              host::Invoke::Source{"main", "main", "vora-app://localhost", true},
              [](bool, json) {});
          platform.pump();
        };
        page_emits("vora://voice-state", "listening");
        EXPECT_EQ(tray->tooltip(), "Vora \u2014 listening");
        // Index 2 is the listen item, after "Open Vora" and a separator.
        EXPECT_EQ(tray->menu()[2]->text(), "Stop Listening");
        // A number is not an error: its text "3" matches no state and gives the idle texts. Coming
        // from "listening", the change back is visible in both tooltip and item.
        page_emits("vora://voice-state", 3);
        EXPECT_EQ(tray->tooltip(), "Vora");
        EXPECT_EQ(tray->menu()[2]->text(), "Start Listening");

        // The shortcut the setup registered is the toggle handler.
        run.shell->shortcut(host::ShortcutState::Pressed);
        platform.pump();
        EXPECT_TRUE(platform.fake("main")->visible);
      },
      /*with_setup=*/true);
  // The one toggle comes from the shortcut; the tray clicks changed only the window or the menu
  // count.
  EXPECT_EQ(run.events, std::vector<std::string>{"vora://toggle null"});
}

TEST_F(ShellSetup, AShortcutHeldElsewhereLeavesTheProgramRunningWithoutIt) {
  ShellRun run;
  // Has to be set before run, because setup_app grabs the shortcut while the app starts.
  run.shell->grab_error = "Alt+Space is already held by another program";
  // The checks inside the scenario never run if the start fails, and the test would then pass
  // without having checked anything. This flag catches that.
  bool ran = false;
  run.run(
      [&](App& app, FakePlatform&) {
        ran = true;
        EXPECT_NE(host::trays(app).find("vora-tray"), nullptr);
        EXPECT_FALSE(host::global_shortcut::is_registered(app, "Alt+Space"));
      },
      /*with_setup=*/true);
  EXPECT_TRUE(ran) << "the setup went on past the shortcut";
}

TEST(ShellClipboard, OnlyNewNonEmptyUnmarkedTextOfOtherProgramsIsEmitted) {
  // `last` is the text remembered before the read and last_after the one remembered afterwards.
  // With "A" remembered, "B" is emitted and remembered, while a second "A" is not emitted. The
  // comparison respects case, so "a" counts as new. Sensitive, empty or absent text leaves "A" in
  // place. The program's own copy is remembered without being emitted, so the same text held later
  // by another program equals `last` and stays quiet.
  struct Case {
    const char* text;  // nullptr: no text on the clipboard
    bool sensitive;
    bool own;
    const char* last;
    const char* emit;  // nullptr: nothing emitted
    const char* last_after;
  } cases[] = {
      {"A", false, false, "", "A", "A"},
      {"B", false, false, "A", "B", "B"},
      {"A", false, false, "A", nullptr, "A"},
      {"", false, false, "A", nullptr, "A"},
      {nullptr, false, false, "A", nullptr, "A"},
      {"hunter2", true, false, "A", nullptr, "A"},
      {"a", false, false, "A", "a", "a"},
      // The program's own copy is not the user's, also once another program holds it.
      {"Copied by Vora", false, true, "A", nullptr, "Copied by Vora"},
      {"Copied by Vora", false, false, "Copied by Vora", nullptr, "Copied by Vora"},
  };
  for (const auto& c : cases) {
    host::ClipboardRead read;
    // A null leaves the optional unset, which is a different input from the empty string in the
    // row before it.
    if (c.text) read.text = c.text;
    read.sensitive = c.sensitive;
    read.own = c.own;
    // Passed by reference: the call both compares against it and updates it, so each row needs its
    // own copy.
    std::string last = c.last;
    auto emit = clipboard_text_to_emit(read, last);
    EXPECT_EQ(emit, c.emit ? std::optional<std::string>(c.emit) : std::nullopt)
        << (c.text ? c.text : "<none>");
    EXPECT_EQ(last, c.last_after) << (c.text ? c.text : "<none>");
  }
  // A boolean and the text of one are both read, but the number 1 is not taken for true: it gives
  // no value, which a caller can tell apart from false.
  EXPECT_EQ(switch_value(true), true);
  EXPECT_EQ(switch_value("false"), false);
  EXPECT_EQ(switch_value(1), std::nullopt);
}

TEST(ShellClipboard, PasswordManagerMarksAreHonoured) {
  using T = std::vector<std::string>;
  EXPECT_FALSE(host::clipboard_marked_sensitive(T{"UTF8_STRING", "TARGETS"}, std::nullopt));
  EXPECT_TRUE(
      host::clipboard_marked_sensitive(T{"UTF8_STRING", "x-kde-passwordManagerHint"}, "secret"));
  // A hint whose value could not be read still counts as sensitive; only the value "public" lifts
  // it here. Without the hint among the types, the text is ordinary.
  EXPECT_TRUE(host::clipboard_marked_sensitive(T{"x-kde-passwordManagerHint"}, std::nullopt));
  EXPECT_FALSE(host::clipboard_marked_sensitive(T{"x-kde-passwordManagerHint"}, "public"));
}

TEST(SignInLinks, OnlyALinkCarryingAPendingNonceOfThisDevicePasses) {
  auto now = std::chrono::steady_clock::time_point{};
  // The gate asks this lambda for the time and `now` is captured by reference, so moving `now`
  // forward ages a nonce without waiting.
  SignInLinkGate gate([&] { return now; });
  EXPECT_TRUE(gate.admit("vora://settings")) << "other links pass";
  EXPECT_TRUE(gate.admit("https://example.com/auth/callback?token=x"));
  EXPECT_FALSE(gate.admit("vora://auth/callback?token=ATTACKER"));
  // Upper case in the scheme, missing slashes, a trailing slash or an encoded slash don't make it
  // a different link. No nonce has been issued yet, and an empty state must not pass for one.
  EXPECT_FALSE(gate.admit("VORA:auth/callback/?token=ATTACKER&state="));
  EXPECT_FALSE(gate.admit("vora:///auth%2Fcallback?token=x&state=guess"));

  std::string nonce = gate.begin();
  EXPECT_EQ(nonce.size(), 64u);
  // Beginning a second sign-in doesn't cancel the first: `nonce` is still admitted below.
  EXPECT_NE(gate.begin(), nonce);
  // One character short is refused, so the whole nonce has to match. The refusal doesn't use the
  // nonce up, as the next line admits it.
  EXPECT_FALSE(gate.admit("vora://auth/callback?token=t&state=" + nonce.substr(1)));
  EXPECT_TRUE(gate.admit("vora://auth/callback?token=t&state=" + nonce));
  EXPECT_FALSE(gate.admit("vora://auth/callback?token=t&state=" + nonce)) << "a nonce is used once";

  std::string late = gate.begin();
  // One second past the lifetime. This nonce was never used, so its age is what gets it refused.
  now += SignInLinkGate::kLifetime + std::chrono::seconds(1);
  EXPECT_FALSE(gate.admit("vora://auth/callback?state=" + late + "&token=t")) << "expired";
}

// Every spelling that the page's address parser reads as the callback is a sign-in link: the
// routes below are those the page's parser gives (host and path, dot segments resolved).
TEST(SignInLinks, LinksAreReadAsThePagesAddressParserReadsThem) {
  // `route` is the host and path as link_route gives them, without the query; nullopt means it
  // finds no route in the link.
  struct Row {
    std::string link;
    std::optional<std::string> route;
  };
  const Row rows[] = {
      {"vora://auth/./callback?token=t", "auth/callback"},
      {"vora://auth/%2e/callback?token=t", "auth/callback"},
      {"vora://auth/%2E%2e/callback?token=t", "auth/callback"},
      {"vora://auth/x/../callback?token=t", "auth/callback"},
      {"vora://auth/x/.%2E/callback?token=t", "auth/callback"},
      {"vora://auth/callback/.?token=t", "auth/callback/"},
      {"vora://auth/callback/x/..?token=t", "auth/callback/"},
      {"vora://user:pw@auth/callback?token=t", "auth/callback"},
      {"vora://auth:/callback?token=t", "auth/callback"},
      {" vora://auth/callback?token=t\x01", "auth/callback"},
      {"vora://auth/call\tback?token=t", "auth/callback"},
      {"vora://au\nth/callback?token=t", "auth/callback"},
      {"vora:/./auth/callback?token=t", "/auth/callback"},
      {"vora:/auth/../auth/callback?token=t", "/auth/callback"},
      {"vora:///x/../auth/callback?token=t", "/auth/callback"},
      {"vora://auth/callback#?token=t", "auth/callback"},
      // Read as something else by the page too.
      {"vora://auth:443/callback?token=t", "auth:443/callback"},
      {"vora:auth/./callback?token=t", "auth/./callback"},
      {"vora://x/../auth/callback?token=t", "x/auth/callback"},
      {"vora://auth//callback?token=t", "auth//callback"},
      {"vora:.//auth/callback?token=t", ".//auth/callback"},
      {"vora://auth\\callback?token=t", std::nullopt},
      {"vora://auth@/callback?token=t", std::nullopt},
      {"https://auth/./callback?token=t", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SignInLinkGate::link_route(row.link), row.route) << row.link;
    // The page follows a route of "auth/callback" with its slashes trimmed; such a link never
    // passes without this device's nonce.
    std::string page = row.route.value_or("");
    // A link without a route becomes an empty string here and so counts as passing. For
    // "/auth/callback" and "auth/callback/" the trimming gives "auth/callback", which must be
    // refused.
    page.erase(0, page.find_first_not_of('/'));
    if (page.ends_with('/')) page.pop_back();
    // A new gate has no nonce pending, so it must refuse every row that reads as the callback and
    // admit all the others.
    SignInLinkGate gate;
    EXPECT_EQ(gate.admit(row.link), page != "auth/callback") << row.link;
  }
}

TEST(SignInLinks, TheDeepLinkServiceDropsRefusedLinksBeforeThePage) {
  host::AppBuilder builder;
  builder.service(host::make_deep_link_service());
  builder.args({"vora://auth/callback?token=ATTACKER", "vora://other"});
  builder.platform(std::make_unique<FakePlatform>([](App& app, FakePlatform& platform) {
    SignInLinkGate gate;
    host::set_deep_link_filter(app, [&](const std::string& link) { return gate.admit(link); });
    std::vector<json> arrived;
    app.listen("deep-link://new-url",
               [&](App&, const host::Event& e) { arrived.push_back(e.payload); });
    json current;
    // The reply comes before route_invoke returns, so `current` can be checked without a pump.
    app.route_invoke(host::Invoke("plugin:deep-link|get_current", json::object(),
                                  {"main", "main", "vora-app://localhost", true},
                                  [&](bool, json v) { current = v; }));
    EXPECT_EQ(current, json::array({"vora://other"}));
    // A refused link must raise no event at all, not even one with an empty list. Of the two
    // launches only the one carrying the nonce shows up in `arrived`, as a single array with one
    // link.
    app.dispatch_second_launch({{"vora://auth/callback?token=EVIL"}, "/"});
    std::string nonce = gate.begin();
    app.dispatch_second_launch({{"vora://auth/callback?token=good&state=" + nonce}, "/"});
    platform.pump();
    EXPECT_EQ(arrived,
              std::vector<json>{json::array({"vora://auth/callback?token=good&state=" + nonce})});
  }));
  host::ApplicationContext context;
  context.config.app_identifier = "app.vora.test";
  // Names vora as the scheme in the deep link service's settings, matching the links used above.
  context.config.plugin_settings["deep-link"] = json{{"desktop", {{"schemes", {"vora"}}}}};
  builder.run(std::move(context));
}

}  // namespace

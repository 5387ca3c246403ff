// Desktop context in the real program (build/vora) under the display harness, against the
// backend stand-in on a free port: the real front end signed in on "/talk" with the screen and
// clipboard switches turned on, another window active on the display. Alt+Space gathers the
// desktop context and starts listening; a copied text reaches the page through the host's
// clipboard watcher; the next typed turn carries the window title, the battery, the clipboard
// text and a capture of the screen, as the stand-in records the request; the turn after it
// carries neither the clipboard text again nor a screen it did not ask about. Text the
// companion itself copied to the clipboard is not sent back as the user's.
#include <gtest/gtest.h>
#include <httplib.h>
// gtest and httplib first: Xlib's macros (None, Bool) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using nlohmann::json;

// Runs in the real front end signed in on "/talk": turns the screen and clipboard switches on
// in the local database, then reports the clipboard texts the host sends; after the first one
// it types a turn about the screen and, once that turn has ended, a second turn.
constexpr const char* kTalkScript = R"JS(
  const db = "sqlite:vora.db";
  const sql = (query, values) => host.invoke("plugin:sql|execute", { db, query, values: values || [] });
  const state = () => document.querySelector("[data-testid=talk-page]")?.dataset.voiceState;
  // Resolves once the page has registered a listener for `event` with the host: a key the
  // host turns into that event before then reaches no one.
  const pageListens = async (event) => {
    while (!(await host.invoke("plugin:vora-test|page_listeners", { event })))
      await new Promise((r) => setTimeout(r, 50));
  };
  const type = (text) => {
    const field = document.querySelector("[data-testid=text-input] input");
    field.value = text;
    field.form.requestSubmit();
  };
  (async () => {
    try {
      await host.invoke("plugin:sql|load", { db });
      await sql("CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
      for (const key of ["data_access_screen", "data_access_clipboard"])
        await sql("INSERT INTO metadata (key, value) VALUES (?, 'true') ON CONFLICT(key) DO UPDATE SET value = excluded.value", [key]);
      let first = true;
      await host.listen("vora://clipboard", async (e) => {
        await report("clipboard " + e.payload);
        if (!first) return;
        first = false;
        await until(() => document.querySelector("[data-testid=text-input] input") && state() === "listening");
        type("what is on my screen right now");
        await until(() => state() === "thinking" || state() === "speaking");
        await until(() => state() === "listening");
        await report("first-turn-done");
        type("thanks");
        await until(() => state() === "thinking" || state() === "speaking");
        await until(() => state() === "listening");
        await report("second-turn-done");
      });
      await until(() => document.querySelector("canvas") && state());
      await pageListens("vora://toggle");
      await report("ready " + location.pathname + " " + state());
    } catch (e) {
      await report("script-error " + e);
    }
  })();
)JS";

// Signed in on "/talk" with the clipboard switch on: after the toggle it asks the companion
// to copy something (its reply copies "Copied by Vora" to the clipboard), then, released by
// the test's step file, types another turn.
constexpr const char* kCopyScript = R"JS(
  const db = "sqlite:vora.db";
  const sql = (query, values) => host.invoke("plugin:sql|execute", { db, query, values: values || [] });
  const state = () => document.querySelector("[data-testid=talk-page]")?.dataset.voiceState;
  // Resolves once the page has registered a listener for `event` with the host: a key the
  // host turns into that event before then reaches no one.
  const pageListens = async (event) => {
    while (!(await host.invoke("plugin:vora-test|page_listeners", { event })))
      await new Promise((r) => setTimeout(r, 50));
  };
  const turn = async (text) => {
    const field = document.querySelector("[data-testid=text-input] input");
    field.value = text;
    field.form.requestSubmit();
    await until(() => state() === "thinking" || state() === "speaking");
    await until(() => state() === "listening");
  };
  (async () => {
    try {
      await host.invoke("plugin:sql|load", { db });
      await sql("CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
      await sql("INSERT INTO metadata (key, value) VALUES ('data_access_clipboard', 'true') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
      await host.listen("vora://clipboard", (e) => report("clipboard " + e.payload));
      await until(() => document.querySelector("canvas") && state());
      await pageListens("vora://toggle");
      await report("ready " + state());
      await until(() => document.querySelector("[data-testid=text-input] input") && state() === "listening");
      await turn("please copy that for me");
      await report("copy-turn-done");
      await host.invoke("plugin:vora-shell-test|wait_step", { name: "next" });
      await turn("thanks");
      await report("next-turn-done");
    } catch (e) {
      await report("script-error " + e);
    }
  })();
)JS";

// A window of another program, made the display's active window the way a window manager
// would announce it.
class ActiveWindow {
 public:
  explicit ActiveWindow(const std::string& title) : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) return;
    Window root = DefaultRootWindow(m_display);
    m_window = XCreateSimpleWindow(m_display, root, 40, 40, 320, 200, 0, 0, 0x336699);
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                    XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XMapWindow(m_display, m_window);
    XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&m_window), 1);
    XSync(m_display, False);
  }
  ~ActiveWindow() {
    if (!m_display) return;
    XDeleteProperty(m_display, DefaultRootWindow(m_display),
                    XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False));
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  bool ok() const { return m_display != nullptr; }

 private:
  Display* m_display;
  Window m_window = 0;
};

class DesktopContext : public ProgramTest {
 protected:
  DesktopContext() : ProgramTest("vora-context") {}
  void TearDown() override {
    m_clipboard.reset();
    ProgramTest::TearDown();
  }

  // A quiet microphone, a speaker nobody hears, the backend stand-in with a signed-in user,
  // and the program running `script` in the front end signed in on "/talk".
  void start_signed_in(const char* script) {
    start_pulse_with_mic_and_speaker();
    start_standin();
    ASSERT_FALSE(HasFatalFailure());
    const std::string tokens = signed_in_tokens();
    ASSERT_FALSE(tokens.empty());
    start_program(signed_in_talk_env(tokens, script));
  }

  std::unique_ptr<Child> m_clipboard;
};

TEST_F(DesktopContext, AltSpaceGathersTheRealDesktopIntoTheNextTurnAndTheClipboardRidesOnce) {
  const std::string title = "Quarterly plan \xE2\x80\x94 Editor";
  const std::string copied = "copied for the companion";
  ActiveWindow other(title);
  ASSERT_TRUE(other.ok()) << "no display";
  start_signed_in(kTalkScript);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_EQ(wait_for_line("ready ", 90s), "ready /talk idle") << diagnostics();
  ASSERT_EQ(run("xdotool key alt+space"), 0);

  // The toggle told the host's watcher that the clipboard switch is on; a copy now reaches the
  // page. (xclip serves the selection for a few reads, then ends.)
  fs::path text_file = m_home / "copied.txt";
  std::ofstream(text_file) << copied;
  m_clipboard = std::make_unique<Child>(
      std::vector<std::string>{"xclip", "-quiet", "-loops", "5", "-selection", "clipboard", "-i",
                               text_file.string()},
      std::map<std::string, std::string>{}, m_home / "xclip.log");
  ASSERT_EQ(wait_for_line("clipboard ", 30s), "clipboard " + copied) << diagnostics();
  ASSERT_FALSE(wait_for_line("second-turn-done", 90s).empty()) << diagnostics();

  json talks = standin_get("/__control/requests?path=/talk");
  ASSERT_TRUE(talks.is_array()) << talks;
  ASSERT_EQ(talks.size(), 2u) << talks.dump().substr(0, 2000) << diagnostics();
  json first = json::parse(talks[0]["body"].get<std::string>());
  json second = json::parse(talks[1]["body"].get<std::string>());

  EXPECT_EQ(first["messages"].back()["content"], "what is on my screen right now");
  EXPECT_EQ(first.value("activeWindow", ""), title);
  EXPECT_EQ(first.value("clipboardText", ""), copied);
  EXPECT_TRUE(first.value("isShell", false));
  // The battery answer, held as the host's JSON text.
  ASSERT_TRUE(first.contains("batteryContext")) << first.dump().substr(0, 2000);
  EXPECT_TRUE(json::parse(first["batteryContext"].get<std::string>(), nullptr, false).is_object())
      << first["batteryContext"];
  // The screen, captured for this turn: a PNG in base64.
  const std::string screen = first.value("screenImage", "");
  EXPECT_TRUE(screen.starts_with("iVBORw0KGgo")) << screen.substr(0, 40);
  EXPECT_GT(screen.size(), 1000u);

  EXPECT_EQ(second["messages"].back()["content"], "thanks");
  EXPECT_EQ(second.value("activeWindow", ""), title);
  EXPECT_FALSE(second.contains("clipboardText")) << "the clipboard text rode twice";
  EXPECT_FALSE(second.contains("screenImage")) << "the screen went with a turn not about it";
}

TEST_F(DesktopContext, TextTheCompanionCopiedIsNotTakenForTheUsersClipboard) {
  start_signed_in(kCopyScript);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(wait_for_line("ready ", 90s), "ready idle") << diagnostics();
  // The toggle tells the host's watcher that the clipboard switch is on.
  ASSERT_EQ(run("xdotool key alt+space"), 0);
  ASSERT_FALSE(wait_for_line("copy-turn-done", 90s).empty()) << diagnostics();
  // The companion's copy is on the clipboard ...
  std::string held;
  for (int i = 0; i < 200 && held != "Copied by Vora"; ++i) {
    run("xclip -o -selection clipboard > '" + (m_home / "held.txt").string() + "' 2>/dev/null");
    held = read_file(m_home / "held.txt");
    if (held != "Copied by Vora") std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(held, "Copied by Vora") << diagnostics();
  // ... and stays there over two polls of the watcher, which does not take it for the user's.
  std::this_thread::sleep_for(4500ms);
  release_step("next");
  ASSERT_FALSE(wait_for_line("next-turn-done", 90s).empty()) << diagnostics();
  EXPECT_EQ(read_file(m_report).find("clipboard Copied by Vora"), std::string::npos)
      << diagnostics();
  json talks = standin_get("/__control/requests?path=/talk");
  ASSERT_TRUE(talks.is_array() && talks.size() == 2u) << talks.dump().substr(0, 2000);
  json next = json::parse(talks[1]["body"].get<std::string>());
  EXPECT_EQ(next["messages"].back()["content"], "thanks");
  EXPECT_FALSE(next.contains("clipboardText")) << next.value("clipboardText", "");
}

}  // namespace

// The desktop program's shell on a display of its own: a private Xvfb, a private D-Bus
// session with a fake notification server, private XDG folders. The test page
// (/__test__/shell.html) reports the shell's events and walks through steps the test releases.
// Covered: Alt+Space shows a hidden window and toggles (held down: once), Ctrl+1 navigates,
// the voice state reaches the tray, a reply while hidden reaches the notification server with
// its line break, link interception and the opener's scope, the clipboard reaches the page
// only while its switch is on, sign-in links need this device's request (sent through the
// registered scheme handler by xdg-open), a file picked in the open dialog becomes readable,
// and the tray's Quit ends with exit code 0. A second
// run has Alt+Space held by another client first: the program keeps running with one warning.
#include <gtest/gtest.h>
// gtest and httplib (in support.h) first: Xlib's macros (None, Bool, Success) would break them.
#include "support.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_notifications.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host_test::FakeNotificationServer;
using host_test::lines_of;
using host_test::read_file;
using Env = std::map<std::string, std::string>;

// Starts argv with `env` added; stdout and stderr go to `log`.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& log,
            int keep_fd = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Reads one line a child writes to the pipe (Xvfb's display number, the bus address).
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + timeout;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < end) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  return line;
}

class ShellDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("vora")) << "build the program first (build/vora)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_home = fs::temp_directory_path() / ("vora-shell-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(m_home);
    fs::create_directories(m_home / "runtime");
    fs::permissions(m_home / "runtime", fs::perms::owner_all);
    m_app_id = "app.vora.shell" + name;

    int pipe_x[2];
    ASSERT_EQ(::pipe(pipe_x), 0);
    m_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(pipe_x[1]), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "-noreset"},
                   {}, m_home / "xvfb.log", pipe_x[1]);
    ::close(pipe_x[1]);
    std::string display = read_line(pipe_x[0], 20s);
    ::close(pipe_x[0]);
    ASSERT_FALSE(display.empty()) << read_file(m_home / "xvfb.log");
    m_display = ":" + display;

    int pipe_bus[2];
    ASSERT_EQ(::pipe(pipe_bus), 0);
    m_bus = spawn(
        {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(pipe_bus[1])},
        {}, m_home / "dbus.log", pipe_bus[1]);
    ::close(pipe_bus[1]);
    m_bus_address = read_line(pipe_bus[0], 20s);
    ::close(pipe_bus[0]);
    ASSERT_FALSE(m_bus_address.empty()) << read_file(m_home / "dbus.log");
    m_notifications = std::make_unique<FakeNotificationServer>(m_bus_address);
    ASSERT_TRUE(m_notifications->owned());

    // A browser of the test's own for http and https addresses.
    host_test::install_test_browser(m_home);
  }

  void TearDown() override {
    stop(m_vora);
    m_notifications.reset();
    stop(m_bus);
    stop(m_xvfb);
    if (!HasFailure()) fs::remove_all(m_home);
  }

  Env env() const {
    return host_test::program_env(m_home, m_app_id, m_home / "report.txt",
                                  {{"XDG_RUNTIME_DIR", (m_home / "runtime").string()},
                                   {"DISPLAY", m_display},
                                   {"DBUS_SESSION_BUS_ADDRESS", m_bus_address},
                                   {"GDK_BACKEND", "x11"},
                                   {"NO_AT_BRIDGE", "1"},
                                   {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                   {"VORA_TEST_PAGE", "/__test__/shell.html"}});
  }

  void start_program() {
    m_vora = spawn({fs::absolute("vora").string()}, env(), m_home / "vora.log");
  }

  int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s) {
    pid_t pid = spawn(argv, env(), m_home / "tools.log");
    int code = wait_exit(pid, timeout);
    if (code < 0) stop(pid);
    return code;
  }

  std::string report() const { return read_file(m_home / "report.txt"); }

  std::string wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout = 30s) {
    return host_test::wait_for_line(m_home / "report.txt", prefix, timeout);
  }
  int count_lines(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : lines_of(report())) n += line.starts_with(prefix);
    return n;
  }
  // Lets the page go on to its step `name` and waits until it is there.
  void release(const std::string& name) { std::ofstream(m_home / name) << "go"; }
  void copy(const std::string& text) {
    ASSERT_EQ(run({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i", text}), 0);
  }

  fs::path m_home;
  std::string m_app_id, m_display, m_bus_address;
  pid_t m_xvfb = -1, m_bus = -1, m_vora = -1;
  std::unique_ptr<FakeNotificationServer> m_notifications;
};

TEST_F(ShellDesktop, ShortcutTrayNotificationsClipboardLinksAndQuit) {
  start_program();
  ASSERT_FALSE(wait_for_line("waiting hide", 90s).empty())
      << report() << read_file(m_home / "vora.log");
  EXPECT_FALSE(fs::exists(m_home / "data" / m_app_id / "vault.salt")) << "setup derives no key";

  release("hide");
  ASSERT_FALSE(wait_for_line("hidden visible=false").empty()) << report();
  // Held down for over a second: the keyboard repeats, the shortcut toggles once.
  ASSERT_EQ(run({"xdotool", "keydown", "alt+space", "sleep", "1.5", "keyup", "alt+space"}), 0);
  ASSERT_FALSE(wait_for_line("event vora://toggle").empty()) << report();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count_lines("event vora://toggle"), 1) << report();
  EXPECT_EQ(wait_for_line("event vora://toggle"), "event vora://toggle null visible=true");
  // Pressed while visible: a toggle, the window left as it is.
  ASSERT_EQ(run({"xdotool", "key", "alt+space"}), 0);
  host_test::wait_until([&] { return count_lines("event vora://toggle") >= 2; }, 30s);
  EXPECT_EQ(count_lines("event vora://toggle null visible=true"), 2) << report();

  ASSERT_EQ(run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vora$", "windowfocus",
                 "key", "ctrl+1"}),
            0);
  EXPECT_EQ(wait_for_line("event vora://navigate"), R"(event vora://navigate "/talk" visible=true)")
      << report();

  release("voice");
  EXPECT_EQ(wait_for_line("tray "),
            "tray {\"items\":[\"Open Vora\",\"-\",\"Stop Listening\",\"-\",\"Quit Vora\"],"
            "\"tooltip\":\"Vora \u2014 listening\"}");

  release("respond");
  ASSERT_FALSE(wait_for_line("responded").empty()) << report();
  host_test::wait_until([&] { return !m_notifications->received().empty(); }, 30s);
  EXPECT_EQ(m_notifications->received(), (std::vector<std::pair<std::string, std::string>>{
                                             {"Vora", "first line\nsecond \"quoted\""}}));

  release("links");
  ASSERT_FALSE(wait_for_line("open-file").empty()) << report();
  EXPECT_EQ(wait_for_line("open-file"),
            "open-file rejected Not allowed to open url file:///etc/hostname");
  host_test::wait_until([&] { return read_file(m_home / "opened.txt").ends_with("\n"); }, 30s);
  // The intercepted https link went to the desktop's browser; the file: link did not.
  EXPECT_EQ(read_file(m_home / "opened.txt"), "https://example.test/page?q=1\n");

  // The clipboard: nothing reaches the page while the switch is off.
  copy("copied while off");
  std::this_thread::sleep_for(4500ms);
  copy("on the clipboard at switch-on");
  EXPECT_EQ(count_lines("event vora://clipboard"), 0) << report();
  release("clipboard-on");
  EXPECT_EQ(wait_for_line("event vora://clipboard", 15s),
            R"(event vora://clipboard "on the clipboard at switch-on" visible=false)")
      << report();
  copy("copied while on");
  EXPECT_FALSE(wait_for_line(R"(event vora://clipboard "copied while on")", 15s).empty())
      << report();
  release("clipboard-off");
  ASSERT_FALSE(wait_for_line("switch off").empty());
  copy("copied after off");
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(count_lines("event vora://clipboard"), 2) << report();
  EXPECT_EQ(report().find("copied while off"), std::string::npos);

  // Sign-in links reach the running program through the registered scheme handler; one that
  // this device did not ask for is dropped.
  ASSERT_EQ(run({"xdg-open", "vora://auth/callback?token=ATTACKER"}, 30s), 0)
      << read_file(m_home / "tools.log");
  release("sign-in");
  std::string nonce_line = wait_for_line("nonce ");
  ASSERT_FALSE(nonce_line.empty()) << report();
  std::string link = "vora://auth/callback?token=mine&state=" + nonce_line.substr(6);
  ASSERT_EQ(run({"xdg-open", link}, 30s), 0) << read_file(m_home / "tools.log");
  EXPECT_EQ(wait_for_line("event deep-link://new-url"),
            "event deep-link://new-url [\"" + link + "\"] visible=false")
      << report();
  EXPECT_EQ(count_lines("event deep-link://new-url"), 1) << report();
  EXPECT_EQ(report().find("ATTACKER"), std::string::npos);
  EXPECT_NE(read_file(m_home / "vora.log").find("sign-in link refused"), std::string::npos);

  // A file becomes readable for the page once the user picked it in the open dialog.
  fs::path picked = m_home / "picked.txt";
  std::ofstream(picked) << "picked content";
  std::ofstream(m_home / "dialog") << picked.string();
  ASSERT_FALSE(wait_for_line("dialog-open").empty()) << report();
  EXPECT_TRUE(wait_for_line("read-before").starts_with("read-before rejected")) << report();
  ASSERT_EQ(run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Pick a file$",
                 "windowfocus", "sleep", "0.5", "key", "ctrl+l", "sleep", "0.3", "type", "--delay",
                 "30", picked.string()}),
            0)
      << read_file(m_home / "tools.log");
  ASSERT_EQ(run({"xdotool", "sleep", "0.5", "key", "Return"}), 0);
  EXPECT_EQ(wait_for_line("picked "), "picked \"" + picked.string() + "\"") << report();
  EXPECT_EQ(wait_for_line("read-after "), "read-after resolved \"picked content\"") << report();

  release("quit");
  EXPECT_EQ(wait_exit(m_vora, 30s), 0) << read_file(m_home / "vora.log");
  m_vora = -1;
}

TEST_F(ShellDesktop, AltSpaceHeldByAnotherClientLeavesTheProgramRunningWithOneWarning) {
  Display* other = XOpenDisplay(m_display.c_str());
  ASSERT_NE(other, nullptr);
  KeyCode space = XKeysymToKeycode(other, XK_space);
  for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(other, space, Mod1Mask | extra, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
  XSync(other, False);

  start_program();
  ASSERT_FALSE(wait_for_line("waiting hide", 90s).empty())
      << report() << read_file(m_home / "vora.log");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(wait_exit(m_vora, 0ms), -1) << "the program keeps running";
  std::string log = read_file(m_home / "vora.log");
  std::size_t first = log.find("global shortcut not available");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("global shortcut not available", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Alt+Space is already held by another program"), std::string::npos) << log;
  // The other client keeps its shortcut: pressing it reaches no toggle here.
  ASSERT_EQ(run({"xdotool", "key", "alt+space"}), 0);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count_lines("event vora://toggle"), 0) << report();
  XCloseDisplay(other);
}

}  // namespace

// Helpers the host integration tests share: files and report lines, shell commands, child
// processes with an environment of their own, the small text tools the injected page scripts
// need, and the fixture of a test that runs the program in a private home.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines of the report file `report` that start with `prefix`.
inline std::vector<std::string> lines_with(const std::filesystem::path& report,
                                           const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(read_file(report)))
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

// The first line of the report file `report` that starts with `prefix`, read every 20 ms until
// `timeout`; empty when none came.
inline std::string wait_for_line(const std::filesystem::path& report, const std::string& prefix,
                                 std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    auto found = lines_with(report, prefix);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Checks `done` every 20 ms until it holds or `timeout` has passed; the last check's answer.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How many times `needle` occurs in `text`.
inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

// A child process in a process group of its own, with its own environment (and names to
// unset), stdout to `out` and stderr to `out` + ".err"; stopped with its group when dropped.
class Child {
 public:
  Child(std::vector<std::string> argv, std::map<std::string, std::string> env,
        const std::filesystem::path& out, std::vector<std::string> unset = {}) {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      for (const auto& name : unset) ::unsetenv(name.c_str());
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      FILE* o = std::freopen(out.c_str(), "w", stdout);
      FILE* e = std::freopen((out.string() + ".err").c_str(), "w", stderr);
      (void)o, (void)e;
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      std::_Exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(SIGKILL); }

  // Sends `number` to the process (SIGSTOP stops it, SIGCONT continues it).
  void signal(int number) {
    if (m_pid > 0) ::kill(m_pid, number);
  }

  // The exit code once the process has ended by itself, or -1 if it still runs after `timeout`.
  int wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Ends the process and its group (SIGINT lets a recorder write what it holds), waiting up to
  // two seconds before it kills.
  void stop(int signal = SIGKILL) {
    if (m_pid <= 0) return;
    ::kill(-m_pid, signal);
    ::kill(m_pid, signal);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

inline std::string base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -6;
  for (unsigned char c : in) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(k[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(k[((val << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The backend stand-in, started with test control on and its database in `home`, on a free
// port. `port` is 0 when it did not start within 10 s; `error` then holds what it printed.
struct Standin {
  std::unique_ptr<Child> process;
  int port = 0;
  std::string base;
  std::string error;
};

inline Standin start_standin(const std::filesystem::path& home) {
  using namespace std::chrono_literals;
  const std::filesystem::path out = home / "standin.out";
  Standin standin;
  standin.process = std::make_unique<Child>(
      std::vector<std::string>{std::filesystem::absolute("vora-standin").string(), "--port", "0",
                               "--db", (home / "standin.db").string(), "--test-control"},
      std::map<std::string, std::string>{}, out);
  for (int i = 0; i < 400; ++i) {
    const std::string text = read_file(out);
    if (auto at = text.rfind(':'); text.starts_with("listening on") && at != std::string::npos) {
      standin.port = std::stoi(text.substr(at + 1));
      standin.base = "http://127.0.0.1:" + std::to_string(standin.port);
      return standin;
    }
    std::this_thread::sleep_for(25ms);
  }
  standin.error = read_file(out.string() + ".err");
  return standin;
}

// The program's private home `home`: its folders and its application id.
inline std::map<std::string, std::string> home_env(const std::filesystem::path& home,
                                                   const std::string& app_id) {
  return {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"VORA_TEST_APP_ID", app_id},
  };
}

// The environment of the program under test in `home`: its own folders, application id and
// report file, plus `extra` (which wins).
inline std::map<std::string, std::string> program_env(const std::filesystem::path& home,
                                                      const std::string& app_id,
                                                      const std::filesystem::path& report,
                                                      std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env = home_env(home, app_id);
  env["VORA_TEST_REPORT"] = report.string();
  for (auto& [name, value] : extra) env[name] = std::move(value);
  return env;
}

// The system browser of a test in `home`: a program that appends each address it is asked to
// open to `home`/opened.txt, made the desktop's handler of http and https addresses.
inline void install_test_browser(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "data" / "applications");
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "browser.sh")
      << "#!/bin/sh\necho \"$1\" >> " << (home / "opened.txt").string() << "\n";
  std::filesystem::permissions(home / "browser.sh", std::filesystem::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec="
      << (home / "browser.sh").string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
         "x-scheme-handler/http=test-browser.desktop\n";
}

// The opening of a VORA_TEST_INJECT script that runs once per window (under `flag`): `host`
// (the bridge), `report(line)` and `until(find)` (resolves with find()'s first truthy value,
// awaited and asked every 50 ms; throws after 60 s) are defined. The script's own lines follow
// and end it with "})();".
inline std::string page_test_prelude(const std::string& flag) {
  return "(() => {\n  if (window." + flag + ") return;\n  window." + flag + " = true;\n" + R"JS(  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const until = async (find) => {
    for (const end = Date.now() + 60000; Date.now() < end; ) {
      const found = await find();
      if (found) return found;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("not found: " + find);
  };
)JS";
}

// The page of the test hooks a signed-in program opens on: it only says the page is ready.
inline constexpr const char* kSeedingPage = "/__test__/probe.html";

// The environment of a program started signed in on `path`, running `body` there. The window
// opens on kSeedingPage, where the injected script stores the session `tokens_base64` (base64
// of the stand-in's session JSON), marks onboarding and the walkthrough done and opens `path`;
// on every page after that (the session may be refreshed meanwhile) it runs `body` once, with
// `host` (the bridge), `report(line)`, `tokens` (the session it stored) and `until(test)`
// (resolves with test()'s first truthy value, asked every 50 ms) defined.
// No page of the program runs before the session is stored: its sign-in page, finding a token
// once its form is up, leaves for its default page by itself, and that navigation raced the
// script's own (the test then ran on "/talk" instead of `path`).
inline std::map<std::string, std::string> signed_in_env(const std::string& tokens_base64,
                                                        const std::string& path,
                                                        const std::string& body) {
  std::string script = R"JS((() => {
  if (window.__voraTestScript) return;
  window.__voraTestScript = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const tokens = JSON.parse(atob(")JS" +
                       tokens_base64 + R"JS("));
  const until = (test) => new Promise((resolve) => {
    const timer = setInterval(() => { const value = test(); if (value) { clearInterval(timer); resolve(value); } }, 50);
  });
  if (!sessionStorage.getItem("vora-test-seeded")) {
    if (location.pathname !== ")JS" +
                       kSeedingPage + R"JS(") {
      report("seeding-error the program opened on " + location.pathname);
      return;
    }
    sessionStorage.setItem("vora-test-seeded", "1");
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "1");
    localStorage.setItem("vora_walkthrough_seen", "true");
    location.replace(")JS" +
                       path + R"JS(");
    return;
  }
)JS" + body + "\n})()";
  return {{"VORA_TEST_PAGE", std::string(kSeedingPage) + "?mode=idle"},
          {"VORA_TEST_INJECT", std::move(script)}};
}

// signed_in_env on "/talk".
inline std::map<std::string, std::string> signed_in_talk_env(const std::string& tokens_base64,
                                                             const std::string& body) {
  return signed_in_env(tokens_base64, "/talk", body);
}

// The fixture of a test that runs the program in a private home: its report file and
// application id, and on demand a private sound server, the backend stand-in (with a
// signed-in user) and the program with the environment all these make.
class ProgramTest : public ::testing::Test {
 protected:
  // `prefix` names the home folder ("vora-voice"). The folder is short: a sound server's socket
  // path in it has to fit a socket address.
  explicit ProgramTest(std::string prefix) : m_prefix(std::move(prefix)) {}

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("vora")) << "build the program first (build/vora)";
    static int count = 0;
    m_home = std::filesystem::temp_directory_path() /
             (m_prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::remove_all(m_home);
    std::filesystem::create_directories(m_home);
    m_report = m_home / "report.txt";
    m_app_id = std::string("app.vora.test") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // The web view's helper processes may still be tidying their storage as the folder goes.
  void TearDown() override {
    m_vora.reset();
    m_standin.reset();
    m_pulse.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
  }

  // A private PulseAudio server with `modules` (no default configuration), its socket in the
  // home.
  void start_pulse(const std::vector<std::string>& modules) {
    using namespace std::chrono_literals;
    const std::filesystem::path runtime = m_home / "pulse";
    std::filesystem::create_directories(runtime);
    std::vector<std::string> argv = {"pulseaudio",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm",
                                     "--disallow-exit",
                                     "-n",
                                     "--use-pid-file=no",
                                     "--load=module-native-protocol-unix socket=" +
                                         (runtime / "native").string() + " auth-anonymous=1"};
    for (const auto& module : modules) argv.push_back("--load=" + module);
    m_pulse = std::make_unique<Child>(
        argv,
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.string()},
                                           {"PULSE_RUNTIME_PATH", runtime.string()}},
        m_home / "pulse.log");
    wait_until([&] { return std::filesystem::exists(runtime / "native"); }, 30s);
    ASSERT_TRUE(std::filesystem::exists(runtime / "native")) << read_file(m_home / "pulse.log.err");
  }
  // A microphone (the default source "mic", remapped from the monitor of the null sink
  // "mic_in", into which a test plays) and a speaker (the default sink "speaker", a null sink
  // whose monitor a test can record), plus `more` modules.
  void start_pulse_with_mic_and_speaker(const std::vector<std::string>& more = {}) {
    std::vector<std::string> modules = {
        "module-null-sink sink_name=speaker", "module-null-sink sink_name=mic_in",
        "module-remap-source master=mic_in.monitor source_name=mic"};
    modules.insert(modules.end(), more.begin(), more.end());
    start_pulse(modules);
    if (HasFatalFailure()) return;
    pactl("set-default-sink speaker");
    pactl("set-default-source mic");
  }
  std::string pulse_server() const { return "unix:" + (m_home / "pulse" / "native").string(); }
  void pactl(const std::string& args) {
    ASSERT_EQ(run("PULSE_SERVER=" + pulse_server() + " pactl " + args + " >/dev/null"), 0) << args;
  }

  void start_standin() {
    ASSERT_TRUE(std::filesystem::exists("vora-standin"))
        << "build the stand-in first (build/vora-standin)";
    auto standin = host_test::start_standin(m_home);
    ASSERT_NE(standin.port, 0) << "the stand-in did not start: " << standin.error;
    m_standin = std::move(standin.process);
    m_port = standin.port;
    m_base = standin.base;
  }
  nlohmann::json standin_get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Get(path.c_str(), headers);
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }
  nlohmann::json standin_post(const std::string& path, const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Post(path.c_str(), body.dump(), "application/json");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }
  // A session of the stand-in for `user` (made on first use), as base64 of its JSON for
  // signed_in_env; empty (with a failure) when the stand-in gave none.
  std::string signed_in_tokens(const nlohmann::json& user = {{"first_name", "Ada"}}) {
    nlohmann::json tokens = standin_post("/__control/auth/session", user);
    if (!tokens.is_object() || !tokens.contains("access_token")) {
      ADD_FAILURE() << "no session: " << tokens;
      return {};
    }
    m_access = tokens["access_token"].get<std::string>();
    return base64(tokens.dump());
  }

  // The program's environment: its home, application id and report file, the stand-in and the
  // sound server when they run, and `extra`.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> more;
    if (!m_base.empty()) more["VORA_API_BASE"] = m_base;
    if (m_pulse) more["PULSE_SERVER"] = pulse_server();
    for (auto& [name, value] : extra) more[name] = std::move(value);
    return program_env(m_home, m_app_id, m_report, std::move(more));
  }
  // Starts the program with env(`extra`) less the names in `unset`; its output in vora.log.
  void start_program(std::map<std::string, std::string> extra = {},
                     std::vector<std::string> unset = {}) {
    m_vora = std::make_unique<Child>(
        std::vector<std::string>{std::filesystem::absolute("vora").string()}, env(std::move(extra)),
        m_home / "vora.log", std::move(unset));
  }

  std::string wait_for_line(const std::string& prefix,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return host_test::wait_for_line(m_report, prefix, timeout);
  }
  std::vector<std::string> lines_with(const std::string& prefix) {
    return host_test::lines_with(m_report, prefix);
  }
  // Releases the page's step `name` (it waits for this file) with `content`; the file appears
  // whole.
  void release_step(const std::string& name, const std::string& content = "go") {
    std::ofstream(m_home / (name + ".part")) << content;
    std::filesystem::rename(m_home / (name + ".part"), m_home / name);
  }
  // The report and the program's output, for a failure's message.
  std::string diagnostics() {
    std::string console = read_file(m_home / "vora.log");
    if (console.size() > 20000) console = console.substr(console.size() - 20000);
    return "\nreport:\n" + read_file(m_report) + "\nprogram:\n" + console +
           read_file(m_home / "vora.log.err").substr(0, 20000);
  }

  std::filesystem::path m_home, m_report;
  std::string m_app_id;
  // The stand-in's port and address, and the access token of signed_in_tokens' session.
  int m_port = 0;
  std::string m_base, m_access;
  std::unique_ptr<Child> m_pulse, m_standin, m_vora;

 private:
  std::string m_prefix;
};

}  // namespace host_test

// Helpers the host integration tests share: files and report lines, shell commands, child
// processes with an environment of their own, and the small text tools the injected page
// scripts need.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// The environment of the program under test in `home`: its own folders, application id and
// report file, plus `extra` (which wins).
inline std::map<std::string, std::string> program_env(const std::filesystem::path& home,
                                                      const std::string& app_id,
                                                      const std::filesystem::path& report,
                                                      std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"VORA_TEST_APP_ID", app_id},
      {"VORA_TEST_REPORT", report.string()},
  };
  for (auto& [name, value] : extra) env[name] = std::move(value);
  return env;
}

// A VORA_TEST_INJECT script for the real front end: on the page's first load it stores the
// session `tokens_base64` (base64 of the stand-in's session JSON), marks onboarding and the
// walkthrough done and opens "/talk"; there it runs `body` once per page, with `host` (the
// bridge) and `report(line)` defined.
inline std::string signed_in_talk_script(const std::string& tokens_base64,
                                         const std::string& body) {
  return R"JS((() => {
  if (window.__voraTestScript) return;
  window.__voraTestScript = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const tokens = JSON.parse(atob(")JS" +
         tokens_base64 + R"JS("));
  if (localStorage.getItem("vora_token") !== tokens.access_token) {
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "1");
    localStorage.setItem("vora_walkthrough_seen", "true");
    location.replace("/talk");
    return;
  }
)JS" + body +
         "\n})()";
}

}  // namespace host_test

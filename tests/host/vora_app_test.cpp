// The real desktop program (build/vora) under the display harness: the embedded front end, the
// bridge seen from the test-only probe page, single instance with deep links, the exit codes
// and the log filter. Each test runs the program with private XDG folders and its own
// application identifier, and reads what the test hooks record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host_test::read_file;

// Owns one child process from fork to reaping. The constructor starts it and returns without
// waiting for it to be ready, so a test first waits for a line in the report or for the exit code.
// A child still running when the object goes out of scope is killed, so a failed ASSERT leaves no
// program behind.
class Program {
 public:
  // The name "vora" is resolved against the working directory at the moment of the call, so the
  // caller's current folder decides which binary runs. The arguments are taken by value because
  // execv needs writable char pointers.
  Program(const fs::path& home, std::string app_id, std::map<std::string, std::string> env,
          std::vector<std::string> args = {}) {
    // The folder must exist before the fork, since the child opens its output file inside it.
    fs::create_directories(home);
    // Programs started by one test process get different numbers, so two launches that share a
    // home folder (stderr-0.txt and stderr-1.txt, say) do not overwrite each other's output.
    m_stderr = home / ("stderr-" + std::to_string(s_count++) + ".txt");
    // The web view's console messages (VORA_CONSOLE_TO_STDOUT) go with the errors.
    std::string binary = fs::absolute("vora").string();
    m_pid = ::fork();
    if (m_pid == 0) {
      // These variables are set after the fork, so they change the child's environment only and
      // the test process keeps its own.
      for (const auto& [k, v] : host_test::home_env(home, app_id))
        ::setenv(k.c_str(), v.c_str(), 1);
      // Set after the home variables and with overwriting on, so an entry given by the test wins
      // over a default or inherited one. The calendar test relies on this to replace PATH.
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      // Standard output is then pointed at the same open file, so both streams share one write
      // position and end up in one text in the order they were written.
      FILE* err = std::freopen(m_stderr.c_str(), "w", stderr);
      (void)err;
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
      // The vector holds pointers into binary and args, which both live until execv replaces the
      // process. The first entry is the program's own path and the list must end with a null
      // pointer.
      std::vector<char*> argv{binary.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      // Reached only when execv fails. 127 is the shell's code for a command that cannot be run,
      // so wait() reports a failed start as an ordinary exit code. _Exit skips the exit handlers
      // and static destructors that the child copied from the test process.
      std::_Exit(127);
    }
  }
  // Once wait() has collected the child, its process id may be given to another process, so no
  // signal may be sent then. Otherwise SIGKILL cannot be ignored, and the blocking waitpid returns
  // soon after and leaves no zombie.
  ~Program() {
    if (m_pid > 0 && !m_exited) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  // The exit code, or -1 if the program was still running after `timeout`.
  int wait(std::chrono::milliseconds timeout = 20s) {
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // timeout.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child is still running and its process id once
      // it has ended, so the loop can poll and still keep to the timeout.
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // A death by signal is mapped the way shells do it: SIGSEGV (11) gives 139 and SIGKILL (9)
        // gives 137. A crash therefore cannot be read as exit code 0 or 101.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    // The child is left running and still owned here, so a later wait() can collect it, or the
    // destructor ends it.
    return -1;
  }
  // Reads the file anew at each call, so while the program runs this is only what it has written
  // so far. It holds standard output as well as standard error.
  std::string stderr_text() const { return read_file(m_stderr); }

 private:
  static inline int s_count = 0;
  pid_t m_pid = -1;
  bool m_exited = false;
  fs::path m_stderr;
};

// Adds the probe page's settings to the shared fixture, which supplies the home folder, the
// application identifier, the report path and wait_for_line.
class VoraProgram : public host_test::ProgramTest {
 protected:
  VoraProgram() : ProgramTest("vora-host-test") {}

  // The page's query string picks the scenario, such as mode=audio, mode=close or mode=lane;
  // without one the full bridge run takes place. Tests that want the real front end leave this map
  // out and pass only the report path.
  std::map<std::string, std::string> probe_env(const std::string& page = "/__test__/probe.html") {
    return {{"VORA_TEST_PAGE", page}, {"VORA_TEST_REPORT", m_report.string()}};
  }
};

TEST_F(VoraProgram, ProbePageSeesTheBridgeResolveRejectAndReceiveEvents) {
  Program vora(m_home, m_app_id, probe_env());
  // "done" is the last line the page writes, so waiting for it makes sure the report is complete
  // before it is read. The texts streamed after a check are read only when it fails, so they show
  // the state at that moment.
  ASSERT_FALSE(wait_for_line("done", 60s).empty()) << read_file(m_report) << vora.stderr_text();
  std::string report = read_file(m_report);
  // Order and wording both count, so a step added to the probe page needs its line here at the
  // same place. Refusals come in two forms: "rejected string" for calls whose promise is rejected
  // with a text, and "error Error" for the malformed messages. "after-bad-input" shows that the
  // bridge still answers after all of them.
  const std::vector<std::string> expected = {
      "started",
      "loaded vora-app://localhost frozen=true version=1 secure=true",
      R"(echo resolved {"a":[1,"x",null],"s":"é✓"})",
      "fail rejected string boom: it failed",
      "unknown-app rejected string Command no_such_command not found",
      // The access table names no such service: refused before routing.
      "unknown-service rejected string Command plugin:nope|x not allowed by ACL",
      "unknown-plugin-command rejected string Command nope not found",
      "no-bar rejected string Command plugin:vora-test not allowed by ACL",
      "wrong-type rejected string invalid args `message` for command `plugin:vora-test|fail`: "
      "invalid type: a number, expected a string",
      "missing-arg rejected string invalid args `message` for command `plugin:vora-test|fail`: "
      "command plugin:vora-test|fail missing required key message",
      "args-array rejected string invalid invoke",
      "cmd-number rejected string invalid invoke",
      "cyclic rejected string invalid invoke",
      R"(forged-key error Error: invalid invoke)",
      R"(no-key error Error: invalid invoke)",
      R"(not-string error Error: invalid invoke)",
      R"(not-json error Error: invalid invoke)",
      R"(not-object error Error: invalid invoke)",
      "huge rejected string invalid invoke",
      "big resolved 4194304",
      "after-bad-input resolved 1",
      R"(emit-from-worker resolved "worker")",
      R"(event {"event":"probe://from-worker","payload":{"n":7}})",
      "unlisten count=1",
      R"(page-event {"x":1} from=main)",
      "page-emit resolved undefined",
      R"(own-event {"event":"probe://own","payload":"hello"})",
      "done",
  };
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Comparing whole vectors catches a missing, extra or reordered line, which searching for single
  // lines would not.
  EXPECT_EQ(lines, expected);
  // A forged key ran nothing: the report command it named never wrote.
  EXPECT_EQ(report.find("FORGED"), std::string::npos);
}

TEST_F(VoraProgram, PagesStartAudioWithoutAUserGesture) {
  // Replies are spoken and listening starts from the global shortcut, never from a gesture in
  // the page, so the web view must let audio start on its own.
  Program vora(m_home, m_app_id, probe_env("/__test__/probe.html?mode=audio"));
  // The line is kept and compared last, so that a page which never reported fails here with the
  // program's output instead of with an empty string.
  std::string element = wait_for_line("audio-element", 60s);
  ASSERT_FALSE(element.empty()) << read_file(m_report) << vora.stderr_text();
  EXPECT_EQ(wait_for_line("audio-context"), "audio-context running");
  EXPECT_EQ(element, "audio-element playing");
}

TEST_F(VoraProgram, OpensTheEmbeddedFrontEndFromTheBinaryAlone) {
  // A copy of the program in an empty folder: nothing but the binary is needed.
  fs::path alone = m_home / "alone";
  fs::create_directories(alone);
  fs::copy_file("vora", alone / "vora");
  // Program looks up "vora" in the current folder and the child inherits that folder, so the test
  // moves there just for the launch. It moves back at once, because later launches find the built
  // binary by the same relative name.
  fs::path cwd = fs::current_path();
  fs::current_path(alone);
  // No test page is named, so the program opens its own front end.
  Program vora(m_home, m_app_id, {{"VORA_TEST_REPORT", m_report.string()}});
  fs::current_path(cwd);
  std::string ready = wait_for_line("app-ready", 60s);
  ASSERT_FALSE(ready.empty()) << read_file(m_report) << vora.stderr_text();
  EXPECT_TRUE(ready.starts_with("app-ready vora-app://localhost/")) << ready;
  EXPECT_EQ(wait_for_line("window main"), "window main title=Vora visible=true min=480x600");
}

TEST_F(VoraProgram, SecondLaunchHandsItsLinkToTheFirstAndExitsZero) {
  Program first(m_home, m_app_id, probe_env());
  // The first instance must be fully up before the second starts; otherwise the two would race to
  // become the one that stays.
  ASSERT_FALSE(wait_for_line("done", 60s).empty()) << read_file(m_report) << first.stderr_text();
  auto started = std::chrono::steady_clock::now();
  Program second(m_home, m_app_id, probe_env(),
                 {"--flag", "vora://open?page=talk", "https://not-ours.example"});
  EXPECT_EQ(second.wait(20s), 0) << second.stderr_text();
  // The wait above allows 20 seconds but the hand-over must take less than 10, so a slow exit and
  // a hanging one fail differently.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  std::string link = wait_for_line("deep-link", 20s);
  EXPECT_EQ(link,
            R"(deep-link {"event":"deep-link://new-url","payload":["vora://open?page=talk"]})");
  // The second launch opened no window of its own: one "started" only.
  std::string report = read_file(m_report);
  // The first and the last occurrence share a position only when the word is there once. A second
  // page would have added its own "started" to the same report file.
  EXPECT_EQ(report.find("started"), report.rfind("started"));
  EXPECT_EQ(first.wait(0ms), -1) << "the first instance keeps running";
  // Sign-in links need a request of this device (tests/host/shell_setup_test.cpp).
}

TEST_F(VoraProgram, ContextFailureExits101BeforeAnyWindow) {
  auto env = probe_env();
  env["VORA_TEST_FAIL_CONTEXT"] = "1";
  Program vora(m_home, m_app_id, env);
  EXPECT_EQ(vora.wait(20s), 101);
  std::string err = vora.stderr_text();
  EXPECT_NE(err.find("the generated context failed during its creation"), std::string::npos) << err;
  // The page's first line would create the report, so a missing file shows that no page ever ran.
  EXPECT_FALSE(fs::exists(m_report)) << read_file(m_report);
}

TEST_F(VoraProgram, ClosingTheWindowExitsZeroAndDebugLinesNeverReachTheLog) {
  Program vora(m_home, m_app_id, probe_env("/__test__/probe.html?mode=close"));
  // The page closes the window itself, so the program ends without a signal. Waiting for the exit
  // first also means the log is read after the last write to it.
  EXPECT_EQ(vora.wait(60s), 0) << read_file(m_report) << vora.stderr_text();
  EXPECT_FALSE(wait_for_line("closing", 1s).empty()) << read_file(m_report);
  fs::path log_file = m_home / "data" / m_app_id / "logs" / "Vora.log";
  ASSERT_TRUE(fs::exists(log_file));
  std::string log = read_file(log_file);
  // The info and warn checks give the two absence checks below their meaning: they prove that the
  // probe's lines do reach this file, so a missing debug line was filtered out and not simply
  // never logged.
  EXPECT_NE(log.find("[INFO] [app_lib] [probe] info line"), std::string::npos) << log;
  EXPECT_NE(log.find("[WARN] [app_lib] [probe] warn line"), std::string::npos) << log;
  EXPECT_EQ(log.find("debug line"), std::string::npos) << log;
  EXPECT_EQ(log.find("trace line"), std::string::npos) << log;
}

// The three waits follow the order of events: the refusal while the child runs, the file and SQL
// answers during the same time, and the calendar answers at the limit. They are EXPECT checks, so
// one failure still shows how the later stages went.
TEST_F(VoraProgram, HungCalendarChildrenNeverHoldUpThePagesFilesAndSql) {
  // A powershell that never answers: the program's own 30-second limit ends it.
  fs::path bin = m_home / "bin";
  fs::create_directories(bin);
  // The temporary stream closes the file at the end of this statement, before the program can run
  // it. Sleeping 120 seconds outlasts every wait below, so an answer can only come from the
  // 30-second limit.
  std::ofstream(bin / "powershell") << "#!/bin/sh\nsleep 120\n";
  fs::permissions(bin / "powershell", fs::perms::owner_all);
  auto env = probe_env("/__test__/probe.html?mode=lane");
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  Program vora(m_home, m_app_id, env);

  // Other arguments while the child runs: refused at once instead of queued.
  EXPECT_EQ(wait_for_line("lane-busy", 30s),
            "lane-busy rejected string get_calendar_events is busy: an earlier call is still "
            "running")
      << read_file(m_report) << vora.stderr_text();
  // The page's file and its SQL answered while all ten calendar calls were still waiting.
  EXPECT_EQ(wait_for_line("lane-served", 20s),
            R"(lane-served fetch=200 sql=resolved [{"n":42}] calendar-pending=10)")
      << read_file(m_report) << vora.stderr_text();
  // All ten share the one child's answer, given at the real limit.
  EXPECT_EQ(wait_for_line("lane-calendar", 50s),
            "lane-calendar rejected string powershell did not finish within 30 seconds and was "
            "stopped")
      << read_file(m_report);
}

// The policy is seen from three sides: the header of a fetched page, the violation event inside
// the page, and the console text in the program's output. The injected code registers its listener
// before it adds the script, so the event cannot be missed.
TEST_F(VoraProgram, FrontEndRunsUnderItsContentPolicyAndAnInjectedInlineScriptIsRefused) {
  // Run in the ready page the way injected markup would run: an inline script element.
  const std::string inject = R"JS((() => {
    const host = window.__VORA_HOST__;
    const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
    document.addEventListener("securitypolicyviolation", (e) => { report("csp-violation " + e.violatedDirective); });
    fetch("/").then((r) => report("csp-header " + r.headers.get("content-security-policy")));
    const script = document.createElement("script");
    script.textContent = 'window.__VORA_HOST__.invoke("plugin:vora-test|report", { line: "injected-ran" })';
    document.body.append(script);
  })())JS";
  Program vora(m_home, m_app_id,
               {{"VORA_TEST_REPORT", m_report.string()},
                {"VORA_TEST_INJECT", inject},
                {"VORA_CONSOLE_TO_STDOUT", "1"}});
  ASSERT_FALSE(wait_for_line("app-ready", 60s).empty())
      << read_file(m_report) << vora.stderr_text();
  std::string header = wait_for_line("csp-header", 20s);
  // Only the start of the hash is matched, because the rest depends on the content of the front
  // end's own inline script.
  EXPECT_NE(header.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"), std::string::npos)
      << header;
  EXPECT_NE(header.find("connect-src 'self' data: blob:"), std::string::npos) << header;
  EXPECT_NE(header.find("object-src 'none'"), std::string::npos) << header;
  EXPECT_EQ(wait_for_line("csp-violation", 20s), "csp-violation script-src-elem")
      << read_file(m_report) << vora.stderr_text();
  // A script that did run would report through the bridge, which takes a moment, so the absence
  // check waits before it reads.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(read_file(m_report).find("injected-ran"), std::string::npos) << read_file(m_report);
  // The front end itself ran into no refusal: the only ones are the injected script's.
  std::istringstream console(vora.stderr_text());
  int refusals = 0;
  for (std::string line; std::getline(console, line);) {
    // Other console messages are skipped; each security message that remains must be the refused
    // inline script.
    if (line.find("CONSOLE SECURITY") == std::string::npos) continue;
    ++refusals;
    EXPECT_NE(line.find("Refused to execute a script because its hash"), std::string::npos) << line;
  }
  // Without this the loop would also pass on an empty console, for instance if the messages were
  // no longer forwarded.
  EXPECT_GE(refusals, 1) << vora.stderr_text();
}

// Every command of the five device plugins, called from the real front end's main window.
const char* kPluginCalls = R"JS((() => {
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const five = { challenge: "c", rp_id: "r", rp_name: "n", user_id: "u", user_name: "m" };
  const calls = [
    ["health-query", "plugin:healthkit|query_health_data", { dataType: "steps", start: "x", end: "y" }],
    ["health-auth", "plugin:healthkit|request_health_authorization", { types: ["steps"] }],
    ["contacts-search", "plugin:contacts|search_contacts", { query: "ann" }],
    ["contacts-search-bad", "plugin:contacts|search_contacts", { query: 5 }],
    ["contacts-permission", "plugin:contacts|request_contacts_permission", {}],
    ["contacts-typo", "plugin:contacts|search_contact", { query: "ann" }],
    ["messages", "plugin:messages|open_message_compose", { to: "+1", body: null }],
    ["capture-start", "plugin:audio-capture|start_capture", { sttApiKey: "" }],
    ["capture-stop", "plugin:audio-capture|stop_capture", {}],
    ["capture-pause", "plugin:audio-capture|pause_capture", {}],
    ["capture-resume", "plugin:audio-capture|resume_capture", {}],
    ["capture-status", "plugin:audio-capture|get_capture_status", {}],
    ["capture-status-2", "plugin:audio-capture|get_capture_status", {}],
    ["passkey-available", "plugin:passkeys|passkey_is_available", {}],
    ["passkey-register", "plugin:passkeys|passkey_register", { options: five }],
    ["passkey-register-empty", "plugin:passkeys|passkey_register", { options: {} }],
    ["passkey-authenticate", "plugin:passkeys|passkey_authenticate", { options: ["abc", "rp"] }],
  ];
  const settle = (p) => p.then((v) => "resolved " + JSON.stringify(v),
                                (e) => "rejected " + (e && e.message ? e.message : String(e)));
  Promise.all(calls.map(([label, cmd, args]) => settle(host.invoke(cmd, args)).then((r) => report(label + " " + r))))
    .then(() => report("plugins-done"));
})())JS";

// Splits each line at its first space, so "health-query resolved []" is stored as "health-query"
// with the value "resolved []". The calls run at the same time and may finish in any order, which
// is why they are looked up by label. A line without a space, such as "plugins-done", is left out,
// and a repeated label keeps its last value.
std::map<std::string, std::string> plugin_lines(const std::string& report) {
  std::map<std::string, std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    auto space = line.find(' ');
    if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
  }
  return lines;
}

// The misspelt contacts command gets the same refusal as the real ones, which shows that access is
// checked before the command is looked up. With the grant in the next test, the same call answers
// "not found".
TEST_F(VoraProgram, DevicePluginsAreRefusedFromTheMainWindow) {
  Program vora(m_home, m_app_id,
               {{"VORA_TEST_REPORT", m_report.string()}, {"VORA_TEST_INJECT", kPluginCalls}});
  // The page turns each rejection into a text and writes "plugins-done" only after every report
  // call has resolved, so all results are in the file by then.
  ASSERT_FALSE(wait_for_line("plugins-done", 60s).empty())
      << read_file(m_report) << vora.stderr_text();
  auto lines = plugin_lines(read_file(m_report));
  const std::map<std::string, std::string> commands = {
      {"health-query", "plugin:healthkit|query_health_data"},
      {"contacts-permission", "plugin:contacts|request_contacts_permission"},
      {"contacts-typo", "plugin:contacts|search_contact"},
      {"messages", "plugin:messages|open_message_compose"},
      {"capture-status", "plugin:audio-capture|get_capture_status"},
      {"passkey-register", "plugin:passkeys|passkey_register"},
      {"passkey-available", "plugin:passkeys|passkey_is_available"},
  };
  // Indexing with a label that is missing gives an empty string, so a call that never reported
  // fails under its own name.
  for (const auto& [label, command] : commands)
    EXPECT_EQ(lines[label], "rejected Command " + command + " not allowed by ACL") << label;
}

// Runs the same calls with the five plugins admitted, so the answers now come from the plugins
// themselves and not from the access check.
TEST_F(VoraProgram, DevicePluginsBehindATestGrantAnswerTheirDesktopForm) {
  Program vora(m_home, m_app_id,
               {{"VORA_TEST_REPORT", m_report.string()},
                {"VORA_TEST_INJECT", kPluginCalls},
                {"VORA_TEST_ADMIT", "healthkit,contacts,messages,audio-capture,passkeys"}});
  ASSERT_FALSE(wait_for_line("plugins-done", 60s).empty())
      << read_file(m_report) << vora.stderr_text();
  auto lines = plugin_lines(read_file(m_report));
  // Covers all seventeen calls. Arguments are checked before the command runs: a number as query
  // and an empty options object are named in the error, while complete passkey options get the
  // "not supported" answer. Options given as an array also get that far, so the positional form is
  // accepted.
  const std::map<std::string, std::string> expected = {
      {"health-query", "resolved []"},
      {"health-auth", "resolved false"},
      {"contacts-search", "resolved []"},
      {"contacts-search-bad",
       "rejected invalid args `query` for command `search_contacts`: invalid type: integer `5`, "
       "expected a string"},
      {"contacts-permission", "resolved false"},
      {"contacts-typo", "rejected Command search_contact not found"},
      {"messages", "resolved null"},
      {"capture-start", "rejected Use start_meeting_capture on desktop targets"},
      {"capture-stop", "rejected Use stop_meeting_capture on desktop targets"},
      {"capture-pause", "rejected Use pause_meeting_capture on desktop targets"},
      {"capture-resume", "rejected Use resume_meeting_capture on desktop targets"},
      {"capture-status", R"(resolved {"status":"idle"})"},
      {"capture-status-2", R"(resolved {"status":"idle"})"},
      {"passkey-available", "resolved false"},
      {"passkey-register", "rejected passkeys are not supported on this platform"},
      {"passkey-register-empty",
       "rejected invalid args `options` for command `passkey_register`: missing field `challenge`"},
      {"passkey-authenticate", "rejected passkeys are not supported on this platform"},
  };
  for (const auto& [label, line] : expected) EXPECT_EQ(lines[label], line) << label;
}

}  // namespace

namespace {

// The injected code runs again after each page load and finds its place through a step number in
// sessionStorage, which survives navigation and reload. Step 0 signs in and goes to the account
// page, step 1 reports the rows and switches Calendar off, and step 2 only reports.
TEST_F(VoraProgram, AccountDataAccessRowsAreTheDesktopsAndTheirSwitchesAreKept) {
  // Signed in (a token of user "u1" that never expires), the account page is opened, its Data
  // Access switches read, Calendar switched off, and the page loaded again.
  const std::string inject = R"JS((async () => {
    // "app-ready" may come more than once per load; the steps run once per page.
    if (window.__dataAccessRan) return;
    window.__dataAccessRan = true;
    const host = window.__VORA_HOST__;
    const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
    const step = sessionStorage.getItem("da-step") || "0";
    if (step === "0") {
      localStorage.setItem("vora_token", "e30.eyJzdWIiOiJ1MSIsImV4cCI6OTk5OTk5OTk5OX0.c2ln");
      localStorage.setItem("vora_onboarding_done", "1");
      sessionStorage.setItem("da-step", "1");
      location.assign("/account");
      return;
    }
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    let region = null;
    for (let i = 0; i < 400 && !region; i++, await pause(50)) region = document.querySelector('section[aria-label="Data Access"]');
    if (!region) return report("rows" + step + " none");
    await pause(1000);
    const switches = () => [...region.querySelectorAll("[role=switch]")];
    report("rows" + step + " " + switches().map((s) => s.getAttribute("aria-label") + "=" + s.getAttribute("aria-checked")).join(","));
    if (step === "1") {
      sessionStorage.setItem("da-step", "2");
      switches().find((s) => s.getAttribute("aria-label") === "Calendar").click();
      await pause(1000);
      location.reload();
    }
  })())JS";
  Program vora(m_home, m_app_id,
               {{"VORA_TEST_REPORT", m_report.string()},
                {"VORA_TEST_INJECT", inject},
                {"VORA_CONSOLE_TO_STDOUT", "1"}});
  // The step number is part of the label, so the readings before and after the reload cannot be
  // confused. If the section does not appear within 400 tries of 50 ms, about 20 seconds, the page
  // reports "rows1 none" and the check fails with that text.
  EXPECT_EQ(wait_for_line("rows1", 60s),
            "rows1 Calendar=true,Reminders=true,Mail=true,Clipboard=false,Screen context=false")
      << read_file(m_report) << vora.stderr_text();
  // The switch went through the host's SQL store and reads back off after the reload.
  EXPECT_EQ(wait_for_line("rows2", 60s),
            "rows2 Calendar=false,Reminders=true,Mail=true,Clipboard=false,Screen context=false")
      << read_file(m_report) << vora.stderr_text();
}

}  // namespace

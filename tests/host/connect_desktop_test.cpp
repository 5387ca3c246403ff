// Connecting an outside account inside the real program (build/vora) under the display harness,
// against the backend stand-in on a free port: "Connect" on the connections page opens the
// provider's page in the system browser (a test browser that records the address), never in the
// program's window; the provider's answer comes back as a "vora://connect/<provider>" deep link
// handed to the running program by a second launch, and the page exchanges the code once.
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

// Runs in the real front end at each "app-ready": signs in (first load), opens "/connect",
// presses GitHub's "Connect", then reports where the page is and what the GitHub row shows.
constexpr const char* kConnectScript = R"JS((() => {
  if (window.__connectTest) return;
  window.__connectTest = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const tokens = JSON.parse(atob("@TOKENS@"));
  if (localStorage.getItem("vora_token") !== tokens.access_token) {
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "1");
    localStorage.setItem("vora_walkthrough_seen", "true");
    location.replace("/connect");
    return;
  }
  const until = (test) => new Promise((resolve) => { const t = setInterval(() => { const v = test(); if (v) { clearInterval(t); resolve(v); } }, 50); });
  (async () => {
    try {
      // After the callback the page loads "/connect" anew: only the row is looked at then.
      if (!sessionStorage.getItem("connect-clicked")) {
        const link = await until(() => document.querySelector("li[data-integration=github] a[href]"));
        sessionStorage.setItem("connect-clicked", "1");
        link.click();
        await report("clicked " + location.href);
        const status = await until(() => location.pathname === "/connect/github" && document.querySelector("[data-testid=callback]")?.dataset.status !== "loading" && document.querySelector("[data-testid=callback]")?.dataset.status);
        await report("callback " + status);
      }
      const badge = await until(() => location.pathname === "/connect" && document.querySelector("li[data-integration=github] [data-testid=badge]"));
      await report("connected " + badge.textContent);
    } catch (e) {
      await report("script-error " + e);
    }
  })();
})())JS";

class ConnectDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("vora")) << "build the program first (build/vora)";
    ASSERT_TRUE(fs::exists("vora-standin")) << "build the stand-in first (build/vora-standin)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_home =
        fs::temp_directory_path() / ("vora-connect-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(m_home);
    fs::create_directories(m_home / "data" / "applications");
    fs::create_directories(m_home / "config");
    m_report = m_home / "report.txt";
    m_app_id = "app.vora.test" + name;
    // The system browser: a program of the test's own that records what it is asked to open.
    std::ofstream(m_home / "browser.sh")
        << "#!/bin/sh\necho \"$1\" >> " << (m_home / "opened.txt").string() << "\n";
    fs::permissions(m_home / "browser.sh", fs::perms::owner_all);
    std::ofstream(m_home / "data" / "applications" / "test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec="
        << (m_home / "browser.sh").string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(m_home / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
           "x-scheme-handler/http=test-browser.desktop\n";
  }
  void TearDown() override {
    m_vora.reset();
    m_standin.reset();
    fs::remove_all(m_home);
  }

  void start_standin() {
    auto standin = host_test::start_standin(m_home);
    ASSERT_NE(standin.port, 0) << "the stand-in did not start: " << standin.error;
    m_standin = std::move(standin.process);
    m_port = standin.port;
    m_base = standin.base;
  }

  std::map<std::string, std::string> env(const std::string& inject) const {
    return {{"HOME", m_home.string()},
            {"XDG_DATA_HOME", (m_home / "data").string()},
            {"XDG_CONFIG_HOME", (m_home / "config").string()},
            {"XDG_CACHE_HOME", (m_home / "cache").string()},
            {"VORA_TEST_APP_ID", m_app_id},
            {"VORA_TEST_REPORT", m_report.string()},
            {"VORA_TEST_INJECT", inject},
            {"VORA_API_BASE", m_base}};
  }

  std::string wait_for_line(const std::string& prefix, std::chrono::seconds timeout = 60s) {
    return host_test::wait_for_line(m_report, prefix, timeout);
  }
  std::string diagnostics() {
    return "\nreport:\n" + read_file(m_report) + "\nprogram:\n" +
           read_file(m_home / "vora.log.err").substr(0, 20000);
  }

  fs::path m_home, m_report;
  std::string m_app_id, m_base;
  int m_port = 0;
  std::unique_ptr<Child> m_standin, m_vora;
};

TEST_F(ConnectDesktop, ConnectOpensTheSystemBrowserAndTheDeepLinkBackCompletesTheConnection) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  httplib::Client standin("127.0.0.1", m_port);
  auto session = standin.Post("/__control/auth/session", json{{"sub", "desktop-connect"}}.dump(),
                              "application/json");
  ASSERT_TRUE(session) << "no session";
  json tokens = json::parse(session->body);
  const std::string inject = replace_all(kConnectScript, "@TOKENS@", base64(tokens.dump()));
  m_vora = std::make_unique<Child>(std::vector<std::string>{fs::absolute("vora").string()},
                                   env(inject), m_home / "vora.log");

  // The window stays on our own page; the provider's page went to the system browser.
  ASSERT_EQ(wait_for_line("clicked ", 90s), "clicked vora-app://localhost/connect")
      << diagnostics();
  std::string opened;
  wait_until(
      [&] {
        const std::string text = read_file(m_home / "opened.txt");
        if (text.ends_with("\n")) opened = lines_of(text).front();
        return !opened.empty();
      },
      30s);
  ASSERT_TRUE(opened.starts_with(m_base + "/oauth/authorize.html?provider=github"))
      << opened << diagnostics();
  EXPECT_NE(opened.find("redirect_uri=vora%3A%2F%2Fconnect%2Fgithub"), std::string::npos) << opened;

  // The user allows it in the browser; the provider answers with the program's deep link.
  auto allowed = standin.Get((opened.substr(m_base.size()) + "&decision=allow").c_str());
  ASSERT_TRUE(allowed);
  ASSERT_EQ(allowed->status, 302) << allowed->body;
  const std::string link = allowed->get_header_value("Location");
  ASSERT_TRUE(link.starts_with("vora://connect/github?code=")) << link;

  // The system hands the link to a second launch, which passes it to the running program.
  {
    Child second(std::vector<std::string>{fs::absolute("vora").string(), link}, env(inject),
                 m_home / "second.log");
    ASSERT_EQ(wait_for_line("callback ", 60s), "callback success") << diagnostics();
  }
  ASSERT_FALSE(wait_for_line("connected ", 30s).empty()) << diagnostics();

  auto exchanges = standin.Get("/__control/requests?path=/connect/github");
  ASSERT_TRUE(exchanges);
  json list = json::parse(exchanges->body);
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_NE(list[0]["body"].get<std::string>().find("\"code\""), std::string::npos);
}

}  // namespace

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

// Runs in the real front end signed in on "/connect": presses GitHub's "Connect", then reports
// where the page is and what the GitHub row shows.
constexpr const char* kConnectScript = R"JS(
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
)JS";

class ConnectDesktop : public ProgramTest {
 protected:
  ConnectDesktop() : ProgramTest("vora-connect") {}
  void SetUp() override {
    ProgramTest::SetUp();
    // The system browser: a program of the test's own that records what it is asked to open.
    install_test_browser(m_home);
  }
};

TEST_F(ConnectDesktop, ConnectOpensTheSystemBrowserAndTheDeepLinkBackCompletesTheConnection) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  httplib::Client standin("127.0.0.1", m_port);
  const std::string tokens = signed_in_tokens({{"sub", "desktop-connect"}});
  ASSERT_FALSE(tokens.empty());
  const auto program = signed_in_env(tokens, "/connect", kConnectScript);
  start_program(program);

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
    Child second(std::vector<std::string>{fs::absolute("vora").string(), link},
                 env(program), m_home / "second.log");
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

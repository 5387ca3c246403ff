// Signing in by e-mail link inside the real program (build/vora) under the display harness,
// against the backend stand-in on a free port: the sign-in page asks for a link with the
// host's nonce, the link comes back as a "vora://auth/callback" deep link handed to the running
// program by a second launch (as the system does), and the program is signed in. Sign-in links
// the program did not ask for (another requester's state, or none) are refused before the page
// sees them, and the stand-in never spends them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using nlohmann::json;

// Runs in the real front end at each "app-ready". Every load reports where it is and the stored
// access token. Signed out on "/signin", it asks for an e-mail link once (reporting the nonce),
// then reports each path the page shows, each error line and each change of the stored token.
// Signed in, it wipes and signs out once from the account page, and then watches the sign-in
// page it lands on the same way. "@API@" is the stand-in's address.
constexpr const char* kSignInScript = R"JS((() => {
  if (window.__signInTest) return;
  window.__signInTest = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const until = async (find) => {
    for (const end = Date.now() + 60000; Date.now() < end; ) {
      const found = await find();
      if (found) return found;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("not found: " + find);
  };
  const stored = () => localStorage.getItem("vora_token") ?? "";
  // The stand-in lists this device: the talk page registers it as it starts, and the account
  // page draws "Wipe & sign out" on this device's row only.
  const registered = async () => {
    const fingerprint = localStorage.getItem("vora_device_fingerprint");
    if (!fingerprint) return false;
    const res = await fetch("@API@/auth/devices", { headers: { Authorization: "Bearer " + stored() } });
    const devices = res.ok ? (await res.json()).devices : [];
    return devices.some((d) => d.fingerprint === fingerprint);
  };
  (async () => {
    try {
      await report("loaded " + location.pathname + location.search + " token=" + stored());
      // Signed in: once, "Wipe & sign out" on the account page (its mark is no "vora_" key, so
      // the wipe leaves it).
      if (stored() && !localStorage.getItem("test-wipe")) {
        if (location.pathname !== "/account") {
          await until(registered);
          return location.assign("/account");
        }
        localStorage.setItem("test-wipe", "1");
        (await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Wipe & sign out"))).click();
        return;
      }
      const wiped = !!localStorage.getItem("test-wipe");
      const tag = wiped ? "after-wipe " : "";
      if (wiped) await report("after-wipe watching");
      else if (!sessionStorage.getItem("link-asked")) {
        sessionStorage.setItem("link-asked", "1");
        (await until(() => [...document.querySelectorAll("[role=tab]")].find((b) => b.textContent === "Email"))).click();
        const input = await until(() => document.querySelector("[data-page=signin] input[type=email]"));
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "ada@example.test");
        input.dispatchEvent(new Event("input", { bubbles: true }));
        (await until(() => [...document.querySelectorAll("[data-page=signin] button[type=submit]")].find((b) => !b.disabled))).click();
        const pending = await until(() => localStorage.getItem("vora_sign_in_state"));
        await until(() => document.querySelector("[data-page=signin] h1")?.textContent === "Check your inbox.");
        await report("nonce " + JSON.parse(pending)[0].state);
      }
      let path = location.pathname + location.search, error = "", token = "";
      setInterval(() => {
        const now = location.pathname + location.search;
        if (now !== path) report(tag + "path " + (path = now));
        const line = document.querySelector("[data-testid=signin-error]")?.textContent ?? "";
        if (line !== error) report(tag + "error " + (error = line));
        if (stored() !== token) report(tag + "token " + (token = stored()));
      }, 50);
    } catch (e) {
      await report("script-error " + e);
    }
  })();
})())JS";

class SignInDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("vora")) << "build the program first (build/vora)";
    ASSERT_TRUE(fs::exists("vora-standin")) << "build the stand-in first (build/vora-standin)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_home = fs::temp_directory_path() / ("vora-signin-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(m_home);
    fs::create_directories(m_home);
    m_report = m_home / "report.txt";
    m_app_id = "app.vora.test" + name;
  }
  // The web view's helper processes may still be tidying their storage as the folder goes.
  void TearDown() override {
    m_vora.reset();
    m_standin.reset();
    std::error_code ignored;
    fs::remove_all(m_home, ignored);
  }

  void start_standin() {
    auto standin = host_test::start_standin(m_home);
    ASSERT_NE(standin.port, 0) << "the stand-in did not start: " << standin.error;
    m_standin = std::move(standin.process);
    m_port = standin.port;
    m_base = standin.base;
  }

  std::map<std::string, std::string> env() const {
    return {{"HOME", m_home.string()},
            {"XDG_DATA_HOME", (m_home / "data").string()},
            {"XDG_CONFIG_HOME", (m_home / "config").string()},
            {"XDG_CACHE_HOME", (m_home / "cache").string()},
            {"VORA_TEST_APP_ID", m_app_id},
            {"VORA_TEST_REPORT", m_report.string()},
            {"VORA_TEST_INJECT", replace_all(m_inject, "@API@", m_base)},
            {"VORA_API_BASE", m_base}};
  }

  // Hands `link` to the running program the way the system does: a second launch with it,
  // which passes it on and exits.
  void deliver(const std::string& link) {
    const fs::path out = m_home / ("second-" + std::to_string(m_launches++) + ".log");
    Child second(std::vector<std::string>{fs::absolute("vora").string(), link}, env(), out);
    EXPECT_EQ(second.wait(20s), 0) << read_file(out.string() + ".err");
  }

  std::string wait_for_line(const std::string& prefix, std::chrono::seconds timeout = 60s) {
    return host_test::wait_for_line(m_report, prefix, timeout);
  }
  std::string diagnostics() {
    return "\nreport:\n" + read_file(m_report) + "\nprogram:\n" +
           read_file(m_home / "vora.log.err").substr(0, 20000);
  }

  // The requests the stand-in received on `path`.
  json requests(httplib::Client& standin, const std::string& path) {
    auto answer = standin.Get(("/__control/requests?path=" + path).c_str());
    return answer ? json::parse(answer->body) : json::array();
  }

  fs::path m_home, m_report;
  std::string m_app_id, m_base;
  std::string m_inject = kSignInScript;
  int m_port = 0, m_launches = 0;
  std::unique_ptr<Child> m_standin, m_vora;
};

std::string header(const json& request, std::string name) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  for (const auto& [key, value] : request["headers"].items())
    if (lower(key) == lower(name)) return value.get<std::string>();
  return {};
}

TEST_F(SignInDesktop, AnAskedForEmailLinkSignsTheProgramInAndOthersAreRefusedUnspent) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  httplib::Client standin("127.0.0.1", m_port);
  // Ada's account exists with a phone and a name, so the link leads straight on.
  auto seeded = standin.Post("/__control/auth/session",
                             json{{"sub", "ada"},
                                  {"email", "ada@example.test"},
                                  {"phone_number", "+15555550100"},
                                  {"first_name", "Ada"}}
                                 .dump(),
                             "application/json");
  ASSERT_TRUE(seeded && seeded->status == 200);
  m_vora = std::make_unique<Child>(std::vector<std::string>{fs::absolute("vora").string()}, env(),
                                   m_home / "vora.log");

  // The page asked for a link with the host's nonce, as a desktop client.
  std::string nonce = wait_for_line("nonce ", 90s);
  ASSERT_FALSE(nonce.empty()) << diagnostics();
  nonce = nonce.substr(6);
  ASSERT_EQ(nonce.size(), 64u) << nonce;
  auto asked = requests(standin, "/auth/magic-link");
  ASSERT_EQ(asked.size(), 1u) << asked.dump();
  json body = json::parse(asked[0]["body"].get<std::string>());
  EXPECT_EQ(body["email"], "ada@example.test");
  EXPECT_EQ(body["state"], nonce);
  EXPECT_EQ(body["client"], "desktop");

  // Someone else asks the stand-in for a link to their own account, with their own state, and
  // has this machine open it (with and without that state): both are refused.
  const std::string theirs(64, '7');
  auto other = standin.Post(
      "/auth/magic-link",
      json{{"email", "mallory@example.test"}, {"state", theirs}, {"client", "desktop"}}.dump(),
      "application/json");
  ASSERT_TRUE(other && other->status == 200);
  auto other_link = standin.Get("/__control/auth/last-link?email=mallory%40example.test");
  ASSERT_TRUE(other_link && other_link->status == 200);
  json planted = json::parse(other_link->body);
  const std::string planted_link = planted["link"];
  ASSERT_TRUE(planted_link.starts_with("vora://auth/callback?token=")) << planted_link;
  deliver(planted_link);
  deliver("vora://auth/callback?token=" + planted["token"].get<std::string>());
  // The program refuses both before the page sees them.
  ASSERT_TRUE(wait_until(
      [&] { return count_of(read_file(m_home / "vora.log"), "sign-in link refused") == 2; }, 30s))
      << read_file(m_home / "vora.log");
  std::string report = read_file(m_report);
  EXPECT_EQ(report.find("path /auth/callback"), std::string::npos) << report;
  EXPECT_EQ(report.find("token "), std::string::npos) << "signed in by a planted link:\n" << report;
  EXPECT_TRUE(requests(standin, "/auth/magic-link/verify").empty());

  // The link sent to Ada comes back as the deep link the program asked for.
  auto mine = standin.Get("/__control/auth/last-link?email=ada%40example.test");
  ASSERT_TRUE(mine && mine->status == 200);
  json link = json::parse(mine->body);
  EXPECT_EQ(link["link"],
            "vora://auth/callback?token=" + link["token"].get<std::string>() + "&state=" + nonce);
  deliver(link["link"]);

  // The program is signed in: the page loads "/talk" with the stand-in's tokens stored, and its
  // requests carry them.
  std::string loaded = wait_for_line("loaded /talk", 60s);
  ASSERT_FALSE(loaded.empty()) << diagnostics();
  const std::string access = loaded.substr(loaded.find("token=") + 6);
  ASSERT_FALSE(access.empty()) << loaded;
  auto verified = requests(standin, "/auth/magic-link/verify");
  ASSERT_EQ(verified.size(), 1u) << verified.dump();
  EXPECT_NE(verified[0]["query"].get<std::string>().find("state=" + nonce), std::string::npos);
  auto me = standin.Get("/user/me", {{"Authorization", "Bearer " + access}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200) << me->body;
  EXPECT_EQ(json::parse(me->body).value("email", ""), "ada@example.test") << me->body;
  bool bearer_seen = false;
  for (int i = 0; i < 400 && !bearer_seen; ++i, std::this_thread::sleep_for(25ms)) {
    auto all = standin.Get("/__control/requests");
    ASSERT_TRUE(all);
    for (const auto& request : json::parse(all->body))
      if (header(request, "Authorization") == "Bearer " + access) bearer_seen = true;
  }
  EXPECT_TRUE(bearer_seen) << "no request of the program carried the new access token";

  // "Wipe & sign out" leads back to a plain sign-in page: the spent link the host still holds
  // as its latest is not followed again.
  ASSERT_EQ(wait_for_line("after-wipe watching", 90s), "after-wipe watching") << diagnostics();
  std::this_thread::sleep_for(1500ms);
  report = read_file(m_report);
  EXPECT_EQ(report.find("after-wipe path"), std::string::npos) << report;
  EXPECT_EQ(report.find("after-wipe error"), std::string::npos) << report;
  EXPECT_EQ(requests(standin, "/auth/magic-link/verify").size(), 1u);

  // The planted link was never spent: its owner can still use it.
  auto still = standin.Get(
      ("/auth/magic-link/verify?token=" + planted["token"].get<std::string>() + "&state=" + theirs)
          .c_str());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200) << still->body;
}

// Signed in with an access token that has already expired: the account page's requests
// refresh the pair once and go on with the new token, and the program stays signed in.
TEST_F(SignInDesktop, AnExpiredAccessTokenIsRefreshedOnceAndThePageStaysSignedIn) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  httplib::Client standin("127.0.0.1", m_port);
  auto session = standin.Post("/__control/auth/session",
                              json{{"sub", "ada"},
                                   {"email", "ada@example.test"},
                                   {"phone_number", "+15555550100"},
                                   {"first_name", "Ada"},
                                   {"access_ttl_s", -60}}
                                  .dump(),
                              "application/json");
  ASSERT_TRUE(session && session->status == 200);
  json tokens = json::parse(session->body);
  m_inject = replace_all(R"JS((() => {
    if (window.__refreshTest) return;
    window.__refreshTest = true;
    const host = window.__VORA_HOST__;
    const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
    const tokens = JSON.parse(atob("@TOKENS@"));
    // Where each load starts and where it moves, for the diagnostics of a failure.
    report("load " + location.pathname + " @" + Date.now());
    let path = location.pathname;
    setInterval(() => path !== location.pathname && report("move " + (path = location.pathname) + " @" + Date.now()), 20);
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("vora_token", tokens.access_token);
      localStorage.setItem("vora_refresh_token", tokens.refresh_token);
      localStorage.setItem("vora_onboarding_done", "1");
      localStorage.setItem("vora_walkthrough_seen", "true");
      location.replace("/account");
      return;
    }
    // Settled once the stored token is no longer the seeded one and the account page has drawn
    // what its requests brought (or after a minute, to report whatever is there).
    (async () => {
      const settled = () => localStorage.getItem("vora_token") !== tokens.access_token && document.querySelector("[data-page=account] h1");
      for (const end = Date.now() + 60000; Date.now() < end && !settled(); ) await new Promise((r) => setTimeout(r, 50));
      report("settled " + location.pathname + " token=" + (localStorage.getItem("vora_token") ?? ""));
    })();
  })())JS",
                         "@TOKENS@", base64(tokens.dump()));
  m_vora = std::make_unique<Child>(std::vector<std::string>{fs::absolute("vora").string()}, env(),
                                   m_home / "vora.log");
  std::string settled = wait_for_line("settled ", 90s);
  ASSERT_FALSE(settled.empty()) << diagnostics();
  EXPECT_TRUE(settled.starts_with("settled /account token=")) << diagnostics();
  const std::string access = settled.substr(settled.find("token=") + 6);
  EXPECT_NE(access, tokens["access_token"].get<std::string>());
  auto refreshes = requests(standin, "/auth/refresh");
  EXPECT_EQ(refreshes.size(), 1u) << refreshes.dump();
  auto me = standin.Get("/user/me", {{"Authorization", "Bearer " + access}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200) << me->body;
}

}  // namespace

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
// page it lands on the same way.
const std::string kSignInScript = page_test_prelude("__signInTest") + R"JS(  const stored = () => localStorage.getItem("vora_token") ?? "";
  (async () => {
    try {
      await report("loaded " + location.pathname + location.search + " token=" + stored());
      // Signed in: once, "Wipe & sign out" on the account page (its mark is no "vora_" key, so
      // the wipe leaves it).
      if (stored() && !localStorage.getItem("test-wipe")) {
        // The talk page registers this device as it starts, and only that device's row offers
        // the wipe: the test lets the page go on once the stand-in has the device.
        if (location.pathname !== "/account") {
          await host.invoke("plugin:vora-shell-test|wait_step", { name: "account" });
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
        await report("link-note " + [...document.querySelectorAll("[data-page=signin] p")].map((p) => p.textContent).join(" | "));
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

class SignInDesktop : public ProgramTest {
 protected:
  SignInDesktop() : ProgramTest("vora-signin") {}

  void start_vora() { start_program(m_program); }
  // Hands `link` to the running program the way the system does: a second launch with it,
  // which passes it on and exits.
  void deliver(const std::string& link) {
    const fs::path out = m_home / ("second-" + std::to_string(m_launches++) + ".log");
    Child second(std::vector<std::string>{fs::absolute("vora").string(), link},
                 env(m_program), out);
    EXPECT_EQ(second.wait(20s), 0) << read_file(out.string() + ".err");
  }

  // The requests the stand-in received on `path`.
  json requests(httplib::Client& standin, const std::string& path) {
    auto answer = standin.Get(("/__control/requests?path=" + path).c_str());
    return answer ? json::parse(answer->body) : json::array();
  }

  std::map<std::string, std::string> m_program = {{"VORA_TEST_INJECT", kSignInScript}};
  int m_launches = 0;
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
  start_vora();

  // The page asked for a link with the host's nonce, as a desktop client.
  std::string nonce = wait_for_line("nonce ", 90s);
  ASSERT_FALSE(nonce.empty()) << diagnostics();
  nonce = nonce.substr(6);
  ASSERT_EQ(nonce.size(), 64u) << nonce;
  // The program's link opens this window: there is no tab to close.
  std::string note = wait_for_line("link-note ", 1s);
  EXPECT_NE(note.find("Open the link in your email on this computer to sign in here."),
            std::string::npos)
      << note;
  EXPECT_EQ(note.find("tab"), std::string::npos) << note;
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
  bool registered = false;
  for (int i = 0; i < 2400 && !registered; ++i, std::this_thread::sleep_for(25ms))
    registered = !requests(standin, "/auth/device").empty();
  ASSERT_TRUE(registered) << "the talk page registered no device" << diagnostics();
  release_step("account");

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
  const std::string tokens = signed_in_tokens({{"sub", "ada"},
                                               {"email", "ada@example.test"},
                                               {"phone_number", "+15555550100"},
                                               {"first_name", "Ada"},
                                               {"access_ttl_s", -60}});
  ASSERT_FALSE(tokens.empty());
  const std::string expired = m_access;
  // Settled: the account page shows the address its request fetched after the refresh.
  m_program = signed_in_env(tokens, "/account", R"JS(
  const timer = setInterval(() => {
    const token = localStorage.getItem("vora_token") ?? "";
    if (token === tokens.access_token || !document.querySelector("[data-testid=email]")?.textContent.includes("ada@example.test")) return;
    clearInterval(timer);
    report("settled " + location.pathname + " token=" + token);
  }, 50);
)JS");
  start_vora();
  std::string settled = wait_for_line("settled ", 90s);
  ASSERT_FALSE(settled.empty()) << diagnostics();
  EXPECT_TRUE(settled.starts_with("settled /account token=")) << diagnostics();
  const std::string access = settled.substr(settled.find("token=") + 6);
  EXPECT_NE(access, expired);
  auto refreshes = requests(standin, "/auth/refresh");
  EXPECT_EQ(refreshes.size(), 1u) << refreshes.dump();
  auto me = standin.Get("/user/me", {{"Authorization", "Bearer " + access}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200) << me->body;
}

}  // namespace

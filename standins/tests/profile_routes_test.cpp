/*
 * Checks the referral link and the skill report of a signed-in user. The referral test asks for
 * the same link under several Origin headers and expects one code and one address each time, first
 * with a site set in the options and then with the one compiled in.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using ProfileServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

TEST(StandinProfile, ReferralLinkIsKeptPerUserOnThePublicSiteWhateverPageAsks) {
  // Starts from the test-control options because session() signs users in through that surface;
  // plain options would leave it off and the call would throw.
  standin::Options options = standin::testing::with_test_control();
  // The trailing slash is deliberate input: the expected links have a single slash before "r".
  options.site_url = "https://site.test/";
  ProfileServer server(options);
  std::string a = server.session({{"sub", "u-a"}})["access_token"];
  std::string b = server.session({{"sub", "u-b"}})["access_token"];
  auto c = server.client();
  const auto link = [&](const std::string& token, const std::string& origin) {
    httplib::Headers h = bearer(token);
    // An empty origin means no header at all, which differs from the literal "null" that browsers
    // send for an opaque origin.
    if (!origin.empty()) h.emplace("Origin", origin);
    return nlohmann::json::parse(c.Get("/referral", h)->body);
  };
  const std::string code = link(a, "")["code"];
  ASSERT_FALSE(code.empty());
  // The desktop program's pages, a web deployment elsewhere, a page that sends no origin.
  for (const std::string origin : {"vora-app://localhost", "http://127.0.0.1:9999", "null", ""}) {
    auto answer = link(a, origin);
    EXPECT_EQ(answer["url"], "https://site.test/r/" + code) << origin;
    EXPECT_EQ(answer["code"], code) << origin;
  }
  EXPECT_NE(link(b, "vora-app://localhost")["code"], code);
  EXPECT_EQ(c.Get("/referral")->status, 401);

  // Without a site named, the build's site address (VORA_SITE_URL).
  ProfileServer built;
  auto answer = nlohmann::json::parse(
      built.client().Get("/referral", bearer(built.token_for("u-a")))->body);
  // Another server issued this code, so the address is checked against the code in the same
  // answer.
  EXPECT_EQ(answer["url"], std::string(STANDIN_SITE_URL) + "/r/" + answer["code"].get<std::string>());
}

TEST(StandinProfile, SkillReportsNeedASignIn) {
  ProfileServer server;
  std::string a = server.session({{"sub", "u-a"}})["access_token"];
  auto c = server.client();
  EXPECT_EQ(c.Post("/skills/suggest", bearer(a), R"({"name":"Machine Learning"})", "application/json")->status, 200);
  // An empty name is refused even for a signed-in user, so the 400 here is about the input and not
  // the token.
  EXPECT_EQ(c.Post("/skills/suggest", bearer(a), R"({"name":""})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/skills/suggest", R"({"name":"X"})", "application/json")->status, 401);
}

}  // namespace

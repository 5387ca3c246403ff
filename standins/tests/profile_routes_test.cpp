#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using ProfileServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

TEST(StandinProfile, ReferralLinkIsKeptPerUserAndSkillReportsNeedASignIn) {
  ProfileServer server;
  std::string a = server.session({{"sub", "u-a"}})["access_token"];
  std::string b = server.session({{"sub", "u-b"}})["access_token"];
  auto c = server.client();
  httplib::Headers from_page = bearer(a);
  from_page.emplace("Origin", "http://127.0.0.1:9999");
  auto first = nlohmann::json::parse(c.Get("/referral", from_page)->body);
  auto again = nlohmann::json::parse(c.Get("/referral", from_page)->body);
  auto other = nlohmann::json::parse(c.Get("/referral", bearer(b))->body);
  EXPECT_EQ(first["url"], again["url"]);
  EXPECT_EQ(first["url"], "http://127.0.0.1:9999/r/" + first["code"].get<std::string>());
  EXPECT_NE(first["code"], other["code"]);
  EXPECT_EQ(c.Get("/referral")->status, 401);

  EXPECT_EQ(c.Post("/skills/suggest", bearer(a), R"({"name":"Machine Learning"})", "application/json")->status, 200);
  EXPECT_EQ(c.Post("/skills/suggest", bearer(a), R"({"name":""})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/skills/suggest", R"({"name":"X"})", "application/json")->status, 401);
}

}  // namespace

#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using ProfileServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

TEST(StandinProfile, NameUpdateSetsTheAccountsFirstName) {
  ProfileServer server;
  std::string token = server.session({{"sub", "u-1"}})["access_token"];
  auto c = server.client();
  struct Case {
    std::string body;
    int status;
    std::string first_name;
  };
  for (const auto& [body, status, first_name] : std::vector<Case>{
           {R"({"name":"  Ada Lovelace "})", 200, "Ada"},
           {R"({"first_name":"Grace","last_name":"Hopper"})", 200, "Grace"},
           {R"({"name":"   "})", 400, "Grace"},
       }) {
    auto res = c.Patch("/auth/name", bearer(token), body, "application/json");
    ASSERT_EQ(res->status, status) << body;
    auto me = nlohmann::json::parse(c.Get("/user/me", bearer(token))->body);
    EXPECT_EQ(me["first_name"], first_name) << body;
    EXPECT_EQ(me["has_name"], true);
  }
  EXPECT_EQ(c.Patch("/auth/name", R"({"name":"X"})", "application/json")->status, 401);
}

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

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "running_server.h"
#include "server.h"

namespace {

using ShellServer = standin::testing::RunningServer;

TEST(ShellRoutes, AdminStatsAnswersOnlyAdministrators) {
  ShellServer server;
  auto c = server.client();
  EXPECT_EQ(c.Get("/admin/stats")->status, 401);
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  EXPECT_EQ(c.Get("/admin/stats", user)->status, 403);
  const httplib::Headers admin = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  auto res = c.Get("/admin/stats", admin);
  ASSERT_EQ(res->status, 200);
  // A lower bound, so the check holds however many more users the server has.
  EXPECT_GE(nlohmann::json::parse(res->body)["users"].get<int>(), 2);
}

TEST(ShellRoutes, DevLogStoresABatchAndRefusesOtherBodies) {
  ShellServer server;
  auto c = server.client();
  // One proper entry and one bare string: a stored count of 1 shows that the string is passed over
  // without the whole batch being refused.
  const std::string batch =
      R"({"batch":[{"level":"error","message":"boom","url":"http://x/a","ts":1},"junk"]})";
  auto res = c.Post("/api/dev/log", batch, "application/json");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["stored"], 1);
  EXPECT_EQ(c.Post("/api/dev/log", R"({"entries":[]})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/api/dev/log", "not json", "application/json")->status, 400);
}

}  // namespace

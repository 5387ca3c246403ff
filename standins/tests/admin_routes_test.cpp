/*
 * Checks the admin routes in two ways: who may read them, and whether their figures follow from
 * the events posted to /events. The second test posts a small fixed set of events first and then
 * reads the reports, so every expected number can be counted from those four calls.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using AdminServer = standin::testing::RunningServer;

const char* kEndpoints[] = {"/admin/stats", "/admin/users", "/admin/sessions", "/admin/events", "/admin/ab",
                            "/admin/shapes/catalog"};

// Each path is tried with no token, a user's token and a staff token, so a route that lacks its
// own check shows up by name.
TEST(AdminRoutes, EveryEndpointChecksTheStaffRoleItself) {
  AdminServer server;
  auto c = server.client();
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  const httplib::Headers staff = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  for (const char* path : kEndpoints) {
    EXPECT_EQ(c.Get(path)->status, 401) << path;
    EXPECT_EQ(c.Get(path, user)->status, 403) << path;
    EXPECT_EQ(c.Get(path, staff)->status, 200) << path;
  }
}

TEST(AdminRoutes, FiguresComeFromTheRecordedEvents) {
  AdminServer server;
  auto c = server.client();
  const std::string visitor = "Bearer " + server.token_for("user-1");
  const httplib::Headers staff = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  // Builds the body by joining text: props must already be valid JSON, and session and name are
  // inserted without escaping.
  auto post = [&](const std::string& session, const std::string& name, const std::string& props,
                  bool signed_in) {
    httplib::Headers h;
    if (signed_in) h = {{"Authorization", visitor}};
    const auto body = R"({"session_id":")" + session + R"(","name":")" + name + R"(","properties":)" + props + "}";
    ASSERT_EQ(c.Post("/events", h, body, "application/json")->status, 200);
  };
  post("s1", "ab_impression", R"({"experiment":"hero","variant":"A"})", true);
  post("s1", "ab_cta_click", R"({"experiment":"hero","variant":"A"})", true);
  post("s2", "ab_impression", R"({"experiment":"hero","variant":"A"})", false);
  post("s2", "message_sent", "{}", false);

  auto ab = nlohmann::json::parse(c.Get("/admin/ab", staff)->body);
  ASSERT_EQ(ab.size(), 1u);
  // Both sessions saw variant A but only s1 clicked, so the rate is 1 / 2 * 100 = 50.
  EXPECT_EQ(ab[0]["impressions"], 2);
  EXPECT_EQ(ab[0]["clicks"], 1);
  EXPECT_DOUBLE_EQ(ab[0]["ctr"].get<double>(), 50.0);

  auto sessions = nlohmann::json::parse(c.Get("/admin/sessions", staff)->body);
  ASSERT_EQ(sessions.size(), 2u);
  // Only the events of s1 carried a token, so it alone counts as identified.
  for (const auto& s : sessions) EXPECT_EQ(s["is_identified"].get<bool>(), s["session_id"] == "s1");

  auto stats = nlohmann::json::parse(c.Get("/admin/stats", staff)->body);
  EXPECT_EQ(stats["sessions_7d"], 2);
  EXPECT_EQ(stats["identified_sessions_7d"], 1);
  EXPECT_EQ(stats["anonymous_sessions_7d"], 1);
  EXPECT_EQ(stats["messages_7d"], 1);

  auto events = nlohmann::json::parse(c.Get("/admin/events", staff)->body);
  ASSERT_EQ(events.size(), 4u);
  // Newest first: the last event posted leads, and it was sent signed out, hence the null user.
  EXPECT_EQ(events[0]["name"], "message_sent");
  EXPECT_TRUE(events[0]["user_id"].is_null());
}

}  // namespace

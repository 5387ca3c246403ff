#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using ToolsServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

nlohmann::json get_json(httplib::Client& c, const std::string& path, const std::string& token,
                        int expect = 200) {
  auto res = c.Get(path, bearer(token));
  EXPECT_EQ(res->status, expect) << path << ": " << res->body;
  return nlohmann::json::parse(res->body, nullptr, false);
}

nlohmann::json post_json(httplib::Client& c, const std::string& path, const std::string& token,
                         const nlohmann::json& body, int expect = 200) {
  auto res = c.Post(path, bearer(token), body.dump(), "application/json");
  EXPECT_EQ(res->status, expect) << path << ": " << res->body;
  return nlohmann::json::parse(res->body, nullptr, false);
}

void push_context(httplib::Client& c, const std::string& token, const nlohmann::json& pairs) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [key, value] : pairs.items()) entries.push_back({{"key", key}, {"value", value}});
  auto res = c.Post("/sync/context", bearer(token),
                    nlohmann::json{{"device_id", "d1"}, {"entries", entries}}.dump(),
                    "application/json");
  ASSERT_EQ(res->status / 100, 2) << res->body;
}

TEST(StandinTools, BriefIsMadeOnRequestAndThenIsTodaysForThatUserOnly) {
  ToolsServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  get_json(c, "/brief/today", ana, 404);
  push_context(c, ana,
               {{"profile_career_goals", R"([{"id":"c1","title":"Lead a team","timeline":"2027"}])"}});
  const auto made = post_json(c, "/brief/generate", ana, nlohmann::json::object());
  ASSERT_TRUE(made["brief"].is_object());
  EXPECT_EQ(made["brief"]["highlights"][0],
            (nlohmann::json{{"type", "mission"}, {"title", "Lead a team"}, {"body", "2027"}}));
  EXPECT_EQ(get_json(c, "/brief/today", ana), made["brief"]);
  get_json(c, "/brief/today", bo, 404);
  EXPECT_EQ(c.Get("/brief/today")->status, 401);
}

TEST(StandinTools, GeneratedDocumentFollowsTopicAndTypeOrTheScript) {
  ToolsServer server;
  auto c = server.client();
  const auto t = server.token_for("ana");
  const auto memo = post_json(c, "/generate-document", t, {{"topic", "quarterly goals"}, {"type", "memo"}});
  EXPECT_EQ(memo["markdown"].get<std::string>().rfind("# Quarterly Goals\n", 0), 0u) << memo;
  const auto meeting = post_json(c, "/generate-document", t, {{"topic", "launch"}, {"type", "meeting"}});
  EXPECT_NE(meeting["markdown"].get<std::string>().find("\n\n---TRANSCRIPT---\n\n"), std::string::npos);
  const auto scripted =
      post_json(c, "/generate-document", t, {{"topic", "x #markdown [emotion:happy]Hi"}, {"type", "memo"}});
  EXPECT_EQ(scripted["markdown"], "[emotion:happy]Hi");
  post_json(c, "/generate-document", t, {{"type", "memo"}}, 400);
}

TEST(StandinTools, InsightsRecommendationsAndGapsComeFromTheUsersOwnContext) {
  ToolsServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  push_context(c, ana,
               {{"profile_skills",
                 R"([{"id":"s1","name":"Python","proficiency":"beginner"},{"id":"s2","name":"Go","proficiency":"expert"}])"},
                {"profile_health_goals", R"([{"id":"h1","name":"Walk 10k steps"}])"}});
  const auto insights = get_json(c, "/insights", ana)["insights"];
  ASSERT_EQ(insights.size(), 2u) << insights;
  EXPECT_EQ(insights[0]["category"], "health");
  EXPECT_EQ(insights[0]["read"], false);
  const auto gaps = get_json(c, "/skill-gaps", ana)["skillGaps"];
  ASSERT_EQ(gaps.size(), 1u) << gaps;  // an expert skill has no gap
  EXPECT_EQ(gaps[0]["skillName"], "Python");
  EXPECT_EQ(gaps[0]["currentLevel"], "beginner");
  EXPECT_EQ(gaps[0]["targetLevel"], "advanced");
  EXPECT_EQ(get_json(c, "/recommendations", ana)["recommendations"].size(), 3u);
  EXPECT_TRUE(get_json(c, "/insights", bo)["insights"].empty());
  EXPECT_TRUE(get_json(c, "/skill-gaps", bo)["skillGaps"].empty());
}

TEST(StandinTools, EventsAreListedNewestFirstWithinTheLimitAndCountedForTheMonth) {
  ToolsServer server;
  auto c = server.client();
  const auto t = server.token_for("ana");
  for (const char* name : {"conversation_started", "tool_used", "tool_used", "memory_saved"})
    post_json(c, "/events", t, {{"session_id", "s"}, {"name", name}, {"properties", nlohmann::json::object()}});
  const auto events = get_json(c, "/events?limit=3", t)["events"];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["event_type"], "memory_saved");
  EXPECT_EQ(events[0]["created_at"].get<std::string>().size(), 20u);
  const auto stats = get_json(c, "/events/stats", t);
  EXPECT_EQ(stats["conversations"], 1);
  EXPECT_EQ(stats["tools_used"], 2);
  get_json(c, "/events?limit=x", t, 400);
}

}  // namespace

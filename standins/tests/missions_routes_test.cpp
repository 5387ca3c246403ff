/*
 * Drives the mission routes over real HTTP: listing, detail, joining, leaving, a user's own
 * enrolments and recommendations. Each test starts its own server and signs its users in there,
 * since the tokens are issued by that server. The helpers add the bearer header and parse the
 * body, so the tests compare counts before and after a join or leave, as seen by one user or by
 * another.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using MissionsServer = standin::testing::RunningServer;
using nlohmann::json;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The expectation does not end the test, so a failed request still reaches the return: no response
// gives a null json, while an error answer is parsed like any other and throws if its body isn't
// JSON.
json get(httplib::Client& c, const std::string& path, const std::string& token) {
  auto res = c.Get(path, bearer(token));
  EXPECT_TRUE(res && res->status == 200) << path;
  return res ? json::parse(res->body) : json();
}

// Works only for ids whose detail wraps the record in "mission". Otherwise the lookup gives null
// and the conversion to a number throws.
int64_t participants(httplib::Client& c, const std::string& token, const std::string& id) {
  return get(c, "/missions/vorame/detail/" + id, token)["mission"]["currentParticipants"].get<int64_t>();
}

TEST(StandinMissions, EnrolmentsArePerUserAndCountedInTheParticipants) {
  MissionsServer server;
  const std::string a = server.token_for("m-a");
  const std::string b = server.token_for("m-b");
  auto c = server.client();
  EXPECT_EQ(get(c, "/missions/vorame/list", a)["missions"].size(), 4u);
  EXPECT_EQ(participants(c, a, "pm-2"), 7);

  EXPECT_EQ(c.Post("/missions/gov/pm-2/join", bearer(a), "", "")->status, 200);
  EXPECT_EQ(c.Post("/missions/gov/pm-2/join", bearer(a), "", "")->status, 200);  // joining twice counts once
  EXPECT_EQ(c.Post("/missions/gov/gp-jam-1/join", bearer(a), "", "")->status, 200);
  // Read with b's token: the count is shared, so 7 plus a's single enrolment gives 8 although b
  // joined nothing.
  EXPECT_EQ(participants(c, b, "pm-2"), 8);
  const json mine = get(c, "/missions/vorame/mine", a)["missions"];
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["missionId"], "pm-2");
  EXPECT_EQ(mine[0]["status"], "active");
  EXPECT_EQ(mine[0]["mission"]["currentParticipants"], 8);
  EXPECT_EQ(mine[1]["missionId"], "gp-jam-1");
  EXPECT_TRUE(get(c, "/missions/vorame/mine", b)["missions"].empty());

  // Recommendations leave out joined and closed missions.
  std::vector<std::string> recommended;
  // Kept in a named variable because the loop would otherwise run over a reference into a
  // temporary that is already gone.
  const json matches = get(c, "/missions/vorame/matches", a)["matches"];
  for (const auto& m : matches) {
    recommended.push_back(m["mission"]["id"]);
    EXPECT_GE(m["reasons"].size(), 2u);
  }
  // pm-2 is joined by now, and pm-3 and pm-4 refuse joins in the test below, which leaves pm-1.
  EXPECT_EQ(recommended, std::vector<std::string>{"pm-1"});

  EXPECT_EQ(c.Delete("/missions/gov/pm-2/join", bearer(a))->status, 200);
  EXPECT_EQ(participants(c, a, "pm-2"), 7);
  EXPECT_EQ(get(c, "/missions/vorame/mine", a)["missions"].size(), 1u);
}

TEST(StandinMissions, RefusesClosedUnknownAndSignedOutRequests) {
  MissionsServer server;
  const std::string a = server.token_for("m-c");
  auto c = server.client();
  for (const char* closed : {"pm-3", "pm-4"}) {
    auto res = c.Post(std::string("/missions/gov/") + closed + "/join", bearer(a), "", "");
    EXPECT_EQ(res->status, 409) << closed;
    EXPECT_EQ(json::parse(res->body)["message"], "This mission is not open for new members");
  }
  // Leaving a closed mission is allowed.
  EXPECT_EQ(c.Delete("/missions/gov/pm-4/join", bearer(a))->status, 200);
  auto unknown = c.Post("/missions/gov/nope/join", bearer(a), "", "");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(json::parse(unknown->body)["error"], "Program not found");
  EXPECT_EQ(c.Get("/missions/vorame/detail/nope", bearer(a))->status, 404);
  // An encoded traversal stays one unknown id.
  EXPECT_EQ(c.Get("/missions/vorame/detail/..%2F..%2Fadmin%2Fstats", bearer(a))->status, 404);
  // A government program's detail is the bare record.
  EXPECT_EQ(get(c, "/missions/vorame/detail/gp-jam-2", a)["id"], "gp-jam-2");
  for (const char* path : {"/missions/vorame/list", "/missions/vorame/mine", "/missions/vorame/matches", "/missions/vorame/detail/pm-1"})
    EXPECT_EQ(c.Get(path)->status, 401) << path;
  // This overload takes only a body and a content type, so no Authorization header goes out.
  EXPECT_EQ(c.Post("/missions/gov/pm-1/join", "", "")->status, 401);
}

}  // namespace

/*
 * Drives the publishing, boosting and ranking routes over HTTP, each test against a server of its
 * own so that no post or scripted fault carries over. Most tests go through a small fixture that
 * signs in as an administrator, publishes a variant and then reads the recorded state back. The
 * control routes script failures, metrics and campaign numbers, and have to be called before the
 * request they are meant to influence. A boost builds on an earlier publish, because it names a
 * post the server has already recorded.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "running_server.h"
#include "server.h"

namespace {

using StudioServer = standin::testing::RunningServer;
using nlohmann::json;

// Member order matters: the client and the headers are initialised from the server, so the server
// has to be declared first. It is then also destroyed last, after the client that talks to it.
struct Staff {
  StudioServer server;
  httplib::Client c = server.client();
  httplib::Headers h = {{"Authorization", "Bearer " + server.token_for("admin-1")}};

  httplib::Result post(const std::string& path, const json& body) { return c.Post(path, h, body.dump(), "application/json"); }
  // The status is not looked at. An error body in JSON comes back like any other, so a test that
  // cares about the status calls the client directly.
  json get(const std::string& path) { return json::parse(c.Get(path, h)->body); }
  // Posts to a single platform per call, so a test can tell which platform a failure or a recorded
  // post belongs to.
  httplib::Result publish(const std::string& variant, const std::string& platform) {
    return post("/ad-studio/publish", {{"variantId", variant}, {"caption", "c"}, {"platforms", {platform}},
                                       {"mediaUrl", "https://cdn.example/v.mp4"}});
  }
  // Builds a valid boost body without sending it. The post id is read from the first recorded post
  // of v1, so v1 must have been published before this is called.
  json boost(json patch = json::object()) {
    auto fb = get("/ad-studio/publishes")["published"]["v1"]["postIds"][0]["id"];
    json b = {{"variantId", "v1"}, {"fbPostId", fb}, {"accountId", "act_1000000001"}, {"adName", "Ad"},
              {"budget", 5}, {"goal", "engagement"}, {"countries", {"US", "JM"}}, {"gender", "all"},
              {"minAge", 18}, {"maxAge", 65}, {"interests", json::array()}, {"status", "paused"}};
    // Merging replaces just the fields named in the patch: {"budget": 0} leaves the other fields
    // valid. An array is replaced whole, and a null would remove its field.
    b.merge_patch(patch);
    return b;
  }
};

TEST(StudioPublishRoutes, EveryEndpointIsStaffOnly) {
  StudioServer server;
  auto c = server.client();
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  // No token at all gives 401, while a valid token of an ordinary user gives 403.
  for (const char* path : {"/ad-studio/publishes", "/ad-studio/leaderboard", "/ad-studio/lever-stats",
                           "/ad-studio/meta/summary", "/ad-studio/ads/accounts", "/ad-studio/ads/boosts"}) {
    EXPECT_EQ(c.Get(path)->status, 401) << path;
    EXPECT_EQ(c.Get(path, user)->status, 403) << path;
  }
  // The body is an empty object, yet the expected answer is 403: the caller's role decides before
  // the content does.
  for (const char* path : {"/ad-studio/publish", "/ad-studio/ads/boost", "/ad-studio/ads/update", "/ad-studio/forget"})
    EXPECT_EQ(c.Post(path, user, "{}", "application/json")->status, 403) << path;
}

TEST(StudioPublishRoutes, ScriptedFailuresHitOnlyTheirPlatformAndRepostsReplaceTheOldPost) {
  Staff s;
  // Scripts one failure for Instagram. The TikTok post that follows must succeed and must not use
  // the failure up.
  ASSERT_EQ(s.post("/__control/ad-studio/publish-fail", {{"platform", "instagram"}, {"status", 502}})->status, 200);
  EXPECT_EQ(s.publish("v1", "tiktok")->status, 200);
  auto refused = s.publish("v1", "instagram");
  EXPECT_EQ(refused->status, 502);
  EXPECT_FALSE(json::parse(refused->body)["ayrshare"]["message"].get<std::string>().empty());
  auto ok = s.publish("v1", "instagram");  // the fault applied once
  ASSERT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body)["ayrshare"]["postIds"][0]["platform"], "instagram");
  EXPECT_EQ(s.publish("v1", "tiktok")->status, 200);  // a re-post: old and new both tracked

  auto entry = s.get("/ad-studio/publishes")["published"]["v1"];
  // TikTok was posted to twice but is listed once, while the post ids keep an entry for each
  // success: TikTok, Instagram, TikTok. The refused Instagram attempt leaves none, hence three.
  EXPECT_EQ(entry["platforms"], json({"tiktok", "instagram"}));
  ASSERT_EQ(entry["postIds"].size(), 3u);
  // The ids are in posting order, so the first one is the older TikTok post.
  const std::string old_tiktok = entry["postIds"][0]["ayrshareId"];
  ASSERT_EQ(s.post("/ad-studio/forget", {{"variantId", "v1"}, {"platform", "tiktok"}, {"ayrshareId", old_tiktok}})->status, 200);
  entry = s.get("/ad-studio/publishes")["published"]["v1"];
  ASSERT_EQ(entry["postIds"].size(), 2u);
  // With the old post forgotten, Instagram moves to index 0 and the newer TikTok post to index 1,
  // which must be the one that survived.
  EXPECT_NE(entry["postIds"][1]["ayrshareId"], old_tiktok);

  // A path without scheme and host is refused as a media URL.
  EXPECT_EQ(s.post("/ad-studio/publish", {{"variantId", "v1"}, {"caption", "c"}, {"platforms", {"tiktok"}},
                                          {"mediaUrl", "/runner/out/v1.mp4"}})->status, 400);
  // The first remaining post is the Instagram one, and a request to unpublish it is refused.
  EXPECT_EQ(s.post("/ad-studio/unpublish", {{"ayrshareId", entry["postIds"][0]["ayrshareId"]}})->status, 400);
}

// The review page posts a variant to its platforms at once: every post is recorded, under an id
// of its own, however the requests interleave.
TEST(StudioPublishRoutes, ConcurrentPostsOfOneVariantAreAllRecorded) {
  Staff s;
  const char* const platforms[] = {"tiktok", "instagram", "facebook"};
  // Six posters over three platforms put two on each: posters 0 and 3 both post to TikTok, so
  // requests compete within a platform as well as across platforms.
  constexpr int kPosters = 6;
  for (int round = 0; round < 30; ++round) {
    const std::string variant = "race-" + std::to_string(round);
    // Sized before the threads start, so each thread writes its own element and no lock is needed.
    std::vector<std::string> ids(kPosters);
    std::latch start(kPosters);
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i)
      posters.emplace_back([&, i] {
        // Each thread opens its own client instead of sharing the fixture's; the headers are
        // shared because they are only read.
        auto c = s.server.client();
        const json body = {{"variantId", variant}, {"caption", "c"}, {"platforms", {platforms[i % 3]}},
                           {"mediaUrl", "https://cdn.example/v.mp4"}};
        // Holds every poster until all six are ready, so the requests overlap as much as possible.
        start.arrive_and_wait();
        auto r = c.Post("/ad-studio/publish", s.h, body.dump(), "application/json");
        // A failed post leaves its slot empty. The empty string then counts as an answered id with
        // no recorded post to match, so the comparison of the two sets below fails.
        if (r && r->status == 200) ids[i] = json::parse(r->body)["ayrshare"]["id"].get<std::string>();
      });
    // The ids may be read only after every writer has been joined.
    for (auto& t : posters) t.join();

    const std::set<std::string> answered(ids.begin(), ids.end());
    EXPECT_EQ(answered.size(), static_cast<size_t>(kPosters)) << "round " << round << ": an id was given twice or a post failed";
    auto entry = s.get("/ad-studio/publishes")["published"][variant];
    std::set<std::string> recorded;
    for (const auto& post : entry["postIds"]) recorded.insert(post["ayrshareId"].get<std::string>());
    EXPECT_EQ(recorded, answered) << "round " << round;
    // Array comparison respects order, so the three names must come out in this order whichever
    // thread got in first.
    EXPECT_EQ(entry["platforms"], json({"tiktok", "instagram", "facebook"})) << "round " << round;
  }
}

TEST(StudioPublishRoutes, BoostsAreValidatedAndRecordedAsSent) {
  Staff s;
  // Gives the boost bodies below a Facebook post to refer to.
  ASSERT_EQ(s.publish("v1", "facebook")->status, 200);
  // Each patch spoils an otherwise valid body, so a 400 points at the patched fields. The cases
  // cover values out of range, a minimum age above the maximum, a fractional age, an empty country
  // list, an unknown goal, post or account, and a name of 61 characters.
  for (const json& bad : {json{{"budget", 0}}, json{{"budget", -5}}, json{{"budget", 5000}}, json{{"minAge", 12}},
                          json{{"minAge", 40}, {"maxAge", 30}}, json{{"maxAge", 18.5}}, json{{"countries", json::array()}},
                          json{{"goal", "installs"}}, json{{"fbPostId", "someone_else"}}, json{{"accountId", "act_9"}},
                          json{{"adName", std::string(61, 'x')}}}) {
    auto r = s.post("/ad-studio/ads/boost", s.boost(bad));
    EXPECT_EQ(r->status, 400) << bad.dump();
    EXPECT_TRUE(json::parse(r->body)["ayrshare"].contains("message"));
  }
  // 60 characters of four bytes each are one name, not too long.
  std::string emoji;
  // Sixty of these come to 240 bytes, which a limit of 60 counted in bytes would refuse.
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x8E\xAC";
  auto made = s.post("/ad-studio/ads/boost", s.boost({{"adName", emoji}}));
  ASSERT_EQ(made->status, 200) << made->body;
  auto boosts = s.get("/ad-studio/ads/boosts")["boosts"];
  // One boost in the list also proves that none of the refused ones was recorded.
  ASSERT_EQ(boosts.size(), 1u);
  // The status was sent in lower case and is reported in upper case.
  EXPECT_EQ(boosts[0]["status"], "PAUSED");
  EXPECT_EQ(boosts[0]["dailyBudget"], 5);
  ASSERT_EQ(s.post("/ad-studio/ads/update", {{"adId", boosts[0]["adId"]}, {"status", "active"}})->status, 200);
  EXPECT_EQ(s.get("/ad-studio/ads/boosts")["boosts"][0]["status"], "ACTIVE");
}

TEST(StudioPublishRoutes, RankingsFollowTheNumbersAndTheCampaignIsScripted) {
  Staff s;
  ASSERT_EQ(s.publish("low", "tiktok")->status, 200);
  ASSERT_EQ(s.publish("high", "facebook")->status, 200);
  // The variant published second gets the numbers, so its first place in the ranking can't come
  // from the order of publishing. The other has no scripted metrics and scores 0.
  s.post("/__control/ad-studio/metrics", {{"variantId", "high"}, {"platform", "facebook"}, {"views", 900}, {"reach", 0}, {"likes", 20}});
  auto rows = s.get("/ad-studio/leaderboard?refresh=true")["variants"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["variantId"], "high");
  EXPECT_EQ(rows[0]["score"], 1000);
  EXPECT_EQ(rows[1]["score"], 0);

  EXPECT_FALSE(s.get("/ad-studio/meta/summary?datePreset=last_7d")["configured"]);
  // Summaries are keyed by date preset: the installs scripted under last_30d are what a request
  // for that preset returns.
  s.post("/__control/ad-studio/meta", {{"configured", true}, {"summaries", {{"last_30d", {{"totals", {{"installs", 7}}}}}}}});
  auto summary = s.get("/ad-studio/meta/summary?datePreset=last_30d");
  EXPECT_TRUE(summary["configured"]);
  EXPECT_EQ(summary["totals"]["installs"], 7);
  // Called on the client directly because the fixture's getter drops the status.
  EXPECT_EQ(s.c.Get("/ad-studio/meta/summary?datePreset=yesterday", s.h)->status, 400);
  // The search text is only the beginning of the name it has to find.
  EXPECT_EQ(s.get("/ad-studio/ads/interests?search=medit&limit=10")["interests"][0]["name"], "Meditation");
}

}  // namespace

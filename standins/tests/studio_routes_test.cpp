/*
 * Checks the studio's render jobs, variants, approvals and settings over HTTP as an administrator,
 * with a new server for each test. A generate request is only accepted at first; the work goes on
 * in the background, so results are read by polling the job list. Control routes set the pace and
 * the failure of a render, or put variants in place without rendering any. Writes are then
 * confirmed by reading the same collection back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "running_server.h"
#include "server.h"

namespace {

using StudioServer = standin::testing::RunningServer;
using nlohmann::json;

// A wrong status is recorded as a failure but does not stop the helper: the body is parsed and
// returned all the same.
json get_json(httplib::Client& c, const std::string& path, const httplib::Headers& h) {
  auto res = c.Get(path, h);
  EXPECT_EQ(res->status, 200) << path;
  return json::parse(res->body);
}

int post_status(httplib::Client& c, const std::string& path, const httplib::Headers& h, const json& body) {
  return c.Post(path, h, body.dump(), "application/json")->status;
}

TEST(StudioRoutes, RefusesBriefsItCannotRender) {
  StudioServer server;
  auto c = server.client();
  const httplib::Headers staff = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  const json good = {{"count", 2}, {"formats", {"vertical"}}, {"mode", "explore"}, {"biasToWinners", false}, {"levers", json::object()}};
  // Each pair overwrites one field of a good brief, so just one rule is broken at a time. The
  // counts 0 and 51 lie outside the accepted range, and 2.5 is not a whole number.
  for (const auto& [field, value] : std::vector<std::pair<std::string, json>>{
           {"count", 0}, {"count", 51}, {"count", 2.5}, {"formats", json::array()}, {"formats", {"portrait"}}, {"mode", "all"}}) {
    json bad = good;
    bad[field] = value;
    EXPECT_EQ(post_status(c, "/ad-studio/generate", staff, bad), 400) << field << " " << value;
  }
  // Accepted with 202, since rendering goes on after the answer. The same brief sent again right
  // away meets the job still running and gets 409, so the order of these two lines matters.
  EXPECT_EQ(post_status(c, "/ad-studio/generate", staff, good), 202);
  EXPECT_EQ(post_status(c, "/ad-studio/generate", staff, good), 409);
}

TEST(StudioRoutes, RendersOnTheScriptedTimelineAndFilesEachVariant) {
  StudioServer server;
  auto c = server.client();
  const httplib::Headers staff = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  // Must come before the generate request. Three variants are asked for and the render fails after
  // two, so the job ends in error with 2 completed.
  ASSERT_EQ(c.Post("/__control/studio/render", R"({"step_ms":40,"fail_after":2,"error":"GPU quota"})", "application/json")->status, 200);
  ASSERT_EQ(post_status(c, "/ad-studio/generate", staff,
                        {{"count", 3}, {"formats", {"square"}}, {"mode", "sample"}, {"biasToWinners", true},
                         {"levers", {{"hook", {{"mode", "vary"}, {"values", {"joke"}}}}}}}),
            202);
  // The render runs on a thread of its own: read until it has ended (the bound only stops a
  // render that never ends).
  json job;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    // Each pass reads the job afresh. If the time runs out, the last copy still says running and
    // the status check below fails.
    job = get_json(c, "/ad-studio/jobs", staff)["jobs"][0];
    if (job["status"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(job["status"], "error");
  EXPECT_EQ(job["completed"], 2);
  EXPECT_EQ(job["error"], "GPU quota");
  // The variants finished before the failure stay on file: two, not three and not none.
  const auto variants = get_json(c, "/ad-studio/variants", staff)["variants"];
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0]["hookType"], "joke");
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix:
  // the link must be absolute.
  EXPECT_TRUE(variants[0]["mp4"]["square"].get<std::string>().rfind("http://", 0) == 0);
  // Only the square format was ordered, so no other format may appear.
  EXPECT_FALSE(variants[0]["mp4"].contains("vertical"));
}

TEST(StudioRoutes, DecisionsAndSettingsAreChecked) {
  StudioServer server;
  auto c = server.client();
  const httplib::Headers staff = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  // The id holds a slash on purpose, to try the path decoding in the deletes at the end.
  ASSERT_EQ(c.Post("/__control/studio/seed", R"({"variants":[{"id":"a/1","script":"s"}]})", "application/json")->status, 200);
  EXPECT_EQ(post_status(c, "/ad-studio/approvals", staff, {{"variantId", "a/1"}, {"decision", "maybe"}}), 400);
  EXPECT_EQ(post_status(c, "/ad-studio/approvals", staff, {{"variantId", "nope"}, {"decision", "approved"}}), 404);
  EXPECT_EQ(post_status(c, "/ad-studio/approvals", staff, {{"variantId", "a/1"}, {"decision", "approved"}}), 200);
  EXPECT_EQ(get_json(c, "/ad-studio/approvals", staff)["approvals"], json({{"a/1", "approved"}}));
  // A null decision withdraws the earlier one: the entry disappears instead of staying with a null
  // value.
  EXPECT_EQ(post_status(c, "/ad-studio/approvals", staff, {{"variantId", "a/1"}, {"decision", nullptr}}), 200);
  EXPECT_EQ(get_json(c, "/ad-studio/approvals", staff)["approvals"], json::object());

  // Only the scheme makes this value unacceptable; an https link under the same key is stored.
  EXPECT_EQ(post_status(c, "/ad-studio/settings", staff, {{"key", "fb_link"}, {"value", "javascript:alert(1)"}}), 400);
  EXPECT_EQ(post_status(c, "/ad-studio/settings", staff, {{"key", "fb_link"}, {"value", "https://vora.example"}}), 200);
  // An empty value is accepted and kept under its key, unlike a null decision, which removes the
  // entry.
  EXPECT_EQ(post_status(c, "/ad-studio/settings", staff, {{"key", "fb_link"}, {"value", ""}}), 200);
  EXPECT_EQ(get_json(c, "/ad-studio/settings", staff)["settings"], json({{"fb_link", ""}}));

  // %2F is the encoded slash, so the id reaches the route as one path segment. The second delete
  // finds nothing and answers 404.
  EXPECT_EQ(c.Delete("/ad-studio/variants/a%2F1", staff)->status, 200);
  EXPECT_EQ(c.Delete("/ad-studio/variants/a%2F1", staff)->status, 404);
}

}  // namespace

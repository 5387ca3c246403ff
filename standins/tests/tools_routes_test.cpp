/*
 * Exercises the server's tool routes over HTTP: daily brief, documents, insights, events, vision
 * and clinical records. Each test starts its own server, so no state passes between tests, and
 * signs users in by asking that server for tokens. Data goes in first, through context sync,
 * events, chats or a control route, and the derived answers are then read back with the same
 * user's token. A second user usually reads the same route to show that nothing leaks across
 * accounts. The JSON helpers check the status and hand back the parsed body, so one call both
 * asserts and fetches.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <sodium.h>

#include "running_server.h"
#include "server.h"

namespace {

using ToolsServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A wrong status is recorded without stopping the test, and the body is still returned. Parsing
// runs with exceptions off, so a body that is not JSON comes back as a discarded value instead of
// throwing.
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

// Takes an object of context keys and turns each member into a {"key", "value"} entry of one sync
// request. The values the tests pass are strings holding JSON text, not nested arrays. Members go
// out in key order, so profile_health_goals is sent before profile_skills whatever order the
// caller wrote.
void push_context(httplib::Client& c, const std::string& token, const nlohmann::json& pairs) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [key, value] : pairs.items()) entries.push_back({{"key", key}, {"value", value}});
  auto res = c.Post("/sync/context", bearer(token),
                    nlohmann::json{{"device_id", "d1"}, {"entries", entries}}.dump(),
                    "application/json");
  // Dividing by 100 accepts any 2xx status. A failed ASSERT returns from this helper only, and the
  // calling test carries on.
  ASSERT_EQ(res->status / 100, 2) << res->body;
}

TEST(StandinTools, BriefIsMadeOnRequestAndThenIsTodaysForThatUserOnly) {
  ToolsServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  // Reading must not create a brief: before the first generate call there is none to find.
  get_json(c, "/brief/today", ana, 404);
  push_context(c, ana,
               {{"profile_career_goals", R"([{"id":"c1","title":"Lead a team","timeline":"2027"}])"}});
  const auto made = post_json(c, "/brief/generate", ana, nlohmann::json::object());
  ASSERT_TRUE(made["brief"].is_object());
  // The goal's title becomes the highlight's title and its timeline the body. Comparing whole
  // objects also fails on an extra field.
  EXPECT_EQ(made["brief"]["highlights"][0],
            (nlohmann::json{{"type", "mission"}, {"title", "Lead a team"}, {"body", "2027"}}));
  // The read gives back exactly the brief that was generated, so it is stored for the user and not
  // built afresh with other content.
  EXPECT_EQ(get_json(c, "/brief/today", ana), made["brief"]);
  get_json(c, "/brief/today", bo, 404);
  EXPECT_EQ(c.Get("/brief/today")->status, 401);
}

TEST(StandinTools, GeneratedDocumentFollowsTopicAndTypeOrTheScript) {
  ToolsServer server;
  auto c = server.client();
  const auto t = server.token_for("ana");
  const auto memo = post_json(c, "/generate-document", t, {{"topic", "quarterly goals"}, {"type", "memo"}});
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // test. The topic is put in title case for the heading.
  EXPECT_EQ(memo["markdown"].get<std::string>().rfind("# Quarterly Goals\n", 0), 0u) << memo;
  const auto meeting = post_json(c, "/generate-document", t, {{"topic", "launch"}, {"type", "meeting"}});
  EXPECT_NE(meeting["markdown"].get<std::string>().find("\n\n---TRANSCRIPT---\n\n"), std::string::npos);
  const auto scripted =
      post_json(c, "/generate-document", t, {{"topic", "x #markdown [emotion:happy]Hi"}, {"type", "memo"}});
  // Text after "#markdown " in the topic is returned word for word, so the memo type adds no
  // heading here.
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
  // Two skills and one health goal were pushed, and they yield two insights with the health one in
  // front.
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
  // The order matters below: memory_saved is posted last, so it must be listed first.
  for (const char* name : {"conversation_started", "tool_used", "tool_used", "memory_saved"})
    post_json(c, "/events", t, {{"session_id", "s"}, {"name", name}, {"properties", nlohmann::json::object()}});
  // Two chats, the first of two turns, and another user's chat: two conversations more.
  const auto turn = [&](const std::string& token, const std::string& session) {
    nlohmann::json messages = nlohmann::json::array({{{"role", "user"}, {"content", "hello"}}});
    post_json(c, "/talk", token, {{"messages", messages}, {"session_id", session}});
  };
  turn(t, "chat-1");
  turn(t, "chat-1");
  turn(t, "chat-2");
  turn(server.token_for("bo"), "chat-3");
  // Four events were posted, so a limit of 3 drops the oldest. The chat turns came later yet
  // memory_saved still leads, which shows that turns are counted in the statistics without
  // appearing in this list.
  const auto events = get_json(c, "/events?limit=3", t)["events"];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["event_type"], "memory_saved");
  // Twenty characters is the length of a time written as YYYY-MM-DDThh:mm:ssZ.
  EXPECT_EQ(events[0]["created_at"].get<std::string>().size(), 20u);
  const auto stats = get_json(c, "/events/stats", t);
  // One conversation_started event plus the sessions chat-1 and chat-2 make 3. The second turn in
  // chat-1 adds nothing, and chat-3 belongs to the other user.
  EXPECT_EQ(stats["conversations"], 3);
  EXPECT_EQ(stats["tools_used"], 2);
  get_json(c, "/events?limit=x", t, 400);
}

// A 4x2 JPEG of one colour (200, 100, 50), as base64.
std::string solid_jpeg_base64() {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // failures through it.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // A null buffer with size 0 tells jpeg_mem_dest to allocate and grow the output itself. Both
  // variables hold their final values only after jpeg_finish_compress.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 4;
  info.image_height = 2;
  // The component count and colour space must be set before jpeg_set_defaults, which picks its
  // settings from the input colour space.
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Top quality keeps the rounding loss small enough for the colour check within 3 of each
  // channel.
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row;
  for (int x = 0; x < 4; ++x) row.insert(row.end(), {200, 100, 50});
  // jpeg_write_scanlines advances next_scanline, which ends the loop. The same 12-byte row is
  // written for both lines.
  while (info.next_scanline < info.image_height) {
    unsigned char* rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The encoded length includes the terminating NUL: 5 bytes need 8 characters plus 1, so 9. The
  // resize below drops that extra character from the string.
  std::string b64(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), out, size, sodium_base64_VARIANT_ORIGINAL);
  // Destroying the compressor does not release the output buffer, so it is freed here, once the
  // encoder has read it.
  std::free(out);
  b64.resize(std::strlen(b64.c_str()));
  return b64;
}

TEST(StandinTools, VisionDecodesTheFrameAndRefusesWhatIsNoJpeg) {
  ToolsServer server;
  auto c = server.client();
  const auto t = server.token_for("ana");
  const std::string image = solid_jpeg_base64();
  const auto answer = post_json(c, "/vision/analyze", t,
                                {{"image", image}, {"media_type", "image/jpeg"}, {"prompt", "What?"}});
  EXPECT_EQ(answer["width"], 4);
  EXPECT_EQ(answer["height"], 2);
  // JPEG is lossy, so each channel's mean may be off by up to 3.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(answer["mean"][i].get<int>(), (nlohmann::json{200, 100, 50})[i].get<int>(), 3) << answer;
  EXPECT_NE(answer["text"].get<std::string>().find("Asked: What?"), std::string::npos);
  post_json(c, "/vision/analyze", t, {{"image", "aGVsbG8="}, {"prompt", "x"}}, 400);
  // Six MiB of one letter is well-formed base64 for 4.5 MiB of zero bytes, so there is no JPEG in
  // it either.
  post_json(c, "/vision/analyze", t, {{"image", std::string(6 * 1024 * 1024, 'A')}}, 400);
}

TEST(StandinTools, ClinicalRecordsFiledForAUserAreTheirsAlone) {
  ToolsServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  // The control route takes no token; "sub" names the user who will own the records. The second
  // record has no recordType and is filed all the same.
  auto filed = c.Post("/__control/health/clinical",
                      R"({"sub":"ana","records":[{"id":"c1","recordType":"lab_result"},{"id":"c2"}]})",
                      "application/json");
  ASSERT_EQ(filed->status, 200) << filed->body;
  const auto records = get_json(c, "/health/clinical", ana)["records"];
  ASSERT_EQ(records.size(), 2u);
  // The record filed last is listed first.
  EXPECT_EQ(records[0]["id"], "c2");
  EXPECT_TRUE(get_json(c, "/health/clinical", bo)["records"].empty());
  EXPECT_EQ(c.Get("/health/clinical")->status, 401);
}

}  // namespace

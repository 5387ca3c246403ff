/*
 * Checks the routes that keep a user's conversations, context, memory and documents in step
 * between devices, with small helpers that send a token and parse the answer. Turns are uploaded
 * in batches and read back in one of two orders: by the time they were spoken, or by an arrival
 * stamp the server gives them. A reader takes the last time or stamp it has seen and passes it
 * back to get what follows, and much of the file guards that hand-over against lost or repeated
 * turns. Other tests make sure that one user never sees another's data.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using SyncServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The assistant's answer is the same throughout, so turns differ only by device, time and user
// text.
nlohmann::json turn(const std::string& device, const std::string& at, const std::string& text) {
  return {{"device_id", device}, {"turn_at", at}, {"user_message", text}, {"assistant_message", "ok"}};
}

// Parsing is told not to throw: a body that is not JSON comes back as a discarded value, and the
// status check reports the path and the body.
nlohmann::json get_json(httplib::Client& c, const std::string& path, const std::string& token,
                        int expect = 200) {
  auto res = c.Get(path, bearer(token));
  EXPECT_EQ(res->status, expect) << path << ": " << res->body;
  return nlohmann::json::parse(res->body, nullptr, false);
}

// Returns the status for the caller to judge, and fills the answer only when a pointer is given.
int post(httplib::Client& c, const std::string& path, const std::string& token,
         const nlohmann::json& body, nlohmann::json* answer = nullptr) {
  auto res = c.Post(path, bearer(token), body.dump(), "application/json");
  if (answer) *answer = nlohmann::json::parse(res->body, nullptr, false);
  return res->status;
}

TEST(StandinSync, ConversationsPageAfterSinceInTimeOrderAndStayWithTheirUser) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  nlohmann::json answer;
  // Three good turns are sent out of time order, with two bad ones among them: one whose time
  // can't be read and one without a device. The bad ones are counted as skipped and do not sink
  // the batch.
  ASSERT_EQ(post(c, "/sync/conversations", ana,
                 {{"turns",
                   {turn("d1", "2026-01-01T10:00:00.300Z", "third"),
                    turn("d1", "2026-01-01T10:00:00.100Z", "first"),
                    turn("d2", "2026-01-01T10:00:00.200Z", "second"),
                    turn("d2", "not a time", "bad"), turn("", "2026-01-01T10:00:00.400Z", "bad")}}},
                 &answer),
            200);
  EXPECT_EQ(answer["stored"], 3);
  EXPECT_EQ(answer["skipped"], 2);
  // The same turn again is kept once.
  post(c, "/sync/conversations", ana, {{"turns", {turn("d1", "2026-01-01T10:00:00.100Z", "first")}}}, &answer);
  EXPECT_EQ(answer["stored"], 0);

  auto all = get_json(c, "/sync/conversations?limit=200", ana)["turns"];
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["user_message"], "first");
  EXPECT_EQ(all[2]["user_message"], "third");
  // The since bound is exclusive: the turn at .100 is left out, and the single place on the page
  // goes to .200. The %3A is an encoded colon.
  auto page = get_json(c, "/sync/conversations?since=2026-01-01T10%3A00%3A00.100Z&limit=1", ana)["turns"];
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["turn_at"], "2026-01-01T10:00:00.200Z");
  EXPECT_TRUE(get_json(c, "/sync/conversations", bo)["turns"].empty());

  // A bound that is no time and a limit of zero are refused, not replaced by a default.
  get_json(c, "/sync/conversations?since=yesterday", ana, 400);
  get_json(c, "/sync/conversations?limit=0", ana, 400);
  EXPECT_EQ(c.Get("/sync/conversations")->status, 401);
}

TEST(StandinSync, ConversationsPageInArrivalOrderAfterAStamp) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  // A laptop syncs at 10:00; a phone that was offline (or whose clock is behind) uploads an
  // older turn afterwards: it arrives later, so it comes after the laptop's in arrival order.
  post(c, "/sync/conversations", ana, {{"turns", {turn("laptop", "2026-01-01T10:00:00.000Z", "laptop")}}});
  auto seen = get_json(c, "/sync/conversations?after_seq=0&limit=200", ana)["turns"];
  ASSERT_EQ(seen.size(), 1u);
  // The laptop's stamp is the cursor: it marks everything the reader has seen so far.
  const int64_t cursor = seen[0]["arrival_seq"].get<int64_t>();
  post(c, "/sync/conversations", ana,
       {{"turns", {turn("phone", "2026-01-01T09:50:00.000Z", "offline"),
                   turn("phone", "2026-01-01T09:55:00.000Z", "later")}}});
  // The same turn again gets no new stamp.
  post(c, "/sync/conversations", ana, {{"turns", {turn("phone", "2026-01-01T09:50:00.000Z", "offline")}}});
  // Both phone turns are older than the since bound sent along here, yet both must come back. When
  // a stamp is given it decides, because a bound by time would lose late uploads for good.
  auto next = get_json(c, "/sync/conversations?after_seq=" + std::to_string(cursor) +
                              "&since=2026-01-01T10%3A00%3A00.000Z&limit=200",
                       ana)["turns"];
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0]["user_message"], "offline");
  EXPECT_EQ(next[1]["user_message"], "later");
  // New stamps are above the cursor and rise in the order of the upload.
  EXPECT_GT(next[0]["arrival_seq"].get<int64_t>(), cursor);
  EXPECT_GT(next[1]["arrival_seq"].get<int64_t>(), next[0]["arrival_seq"].get<int64_t>());
  // With a limit of 1 the page keeps the lowest stamp after the cursor, so the next request can
  // carry on without a gap.
  auto one = get_json(c, "/sync/conversations?after_seq=" + std::to_string(cursor) + "&limit=1", ana)["turns"];
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["user_message"], "offline");
  // The cursor is exclusive too: asking after the newest stamp gives nothing.
  EXPECT_TRUE(get_json(c, "/sync/conversations?after_seq=" + next[1]["arrival_seq"].dump(), ana)["turns"].empty());
  EXPECT_TRUE(get_json(c, "/sync/conversations?after_seq=0", server.token_for("bo"))["turns"].empty());
  // A negative, non-numeric, fractional or empty stamp is an error, not a silent start from zero.
  for (const char* bad : {"-1", "x", "1.5", ""})
    get_json(c, std::string("/sync/conversations?after_seq=") + bad, ana, 400);
}

TEST(StandinSync, EveryPageSaysTheHighestStampOfItsUsersTurns) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  // A user without turns gets 0, which is below the stamp of any stored turn.
  EXPECT_EQ(get_json(c, "/sync/conversations?after_seq=0", ana)["highest_seq"], 0);
  post(c, "/sync/conversations", ana,
       {{"turns",
         {turn("d1", "2026-01-01T10:00:00.000Z", "one"),
          turn("d1", "2026-01-01T10:00:00.001Z", "two")}}});
  // Uploaded after Ana's turns so that it takes a higher stamp, which would show up in her pages
  // if users were mixed.
  post(c, "/sync/conversations", bo, {{"turns", {turn("d2", "2026-01-01T10:00:00.000Z", "bo's")}}});
  const auto all = get_json(c, "/sync/conversations?after_seq=0", ana)["turns"];
  ASSERT_EQ(all.size(), 2u);
  const auto highest = all[1]["arrival_seq"];
  // Whatever the page holds, and whichever way it is asked for; another user's turns do not count.
  for (const std::string& query : std::vector<std::string>{
           "after_seq=0&limit=1", "after_seq=" + highest.dump(), "after_seq=999999",
           "since=2026-01-01T10%3A00%3A00.000Z", "limit=1"}) {
    const auto page = get_json(c, "/sync/conversations?" + query, ana);
    EXPECT_EQ(page["highest_seq"], highest) << query;
  }
  // Stamps come from one sequence for all users: Bo's only turn stands above both of Ana's instead
  // of starting again at 1.
  EXPECT_GT(get_json(c, "/sync/conversations?after_seq=0", bo)["highest_seq"].get<int64_t>(),
            highest.get<int64_t>());
}

TEST(StandinSync, APageByTimeNeverEndsInsideOneMillisecond) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  nlohmann::json turns = nlohmann::json::array();
  // Five devices share one millisecond and one text; the device is what keeps the turns from
  // counting as duplicates.
  for (int i = 0; i < 5; ++i) turns.push_back(turn("d" + std::to_string(i), "2026-01-01T10:00:00.001Z", "same"));
  turns.push_back(turn("d0", "2026-01-01T10:00:00.002Z", "after"));
  post(c, "/sync/conversations", ana, {{"turns", turns}});
  auto page = get_json(c, "/sync/conversations?limit=2", ana)["turns"];
  // The limit is 2, but the page grows to all five turns of that millisecond. Since the next
  // request asks for times after .001, the three turns cut off at the limit would never be
  // delivered.
  ASSERT_EQ(page.size(), 5u);
  EXPECT_EQ(page[4]["turn_at"], "2026-01-01T10:00:00.001Z");
  auto rest = get_json(c, "/sync/conversations?since=2026-01-01T10%3A00%3A00.001Z&limit=2", ana)["turns"];
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["user_message"], "after");
}

TEST(StandinSync, ContextKeepsTheNewestEntryPerDeviceAndKey) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  ASSERT_EQ(post(c, "/sync/context", ana,
                 {{"device_id", "d1"}, {"entries", {{{"key", "profile"}, {"value", R"({"a":1})"}}}}}),
            200);
  post(c, "/sync/context", ana,
       {{"device_id", "d2"}, {"entries", {{{"key", "profile"}, {"value", R"({"b":2})"}}}}});
  // The same device and key again: this value replaces the first one, while the other device's
  // entry under that key stays.
  post(c, "/sync/context", ana,
       {{"device_id", "d1"}, {"entries", {{{"key", "profile"}, {"value", R"({"a":3})"}}}}});
  auto entries = get_json(c, "/sync/context", ana)["entries"];
  ASSERT_EQ(entries.size(), 2u);
  // The second device comes first because the first device's entry was rewritten last, so entries
  // run from the oldest update to the newest.
  EXPECT_EQ(entries[0]["value"], R"({"b":2})");
  EXPECT_EQ(entries[1]["value"], R"({"a":3})");
  EXPECT_EQ(entries[1]["device_id"], "d1");
  EXPECT_EQ(entries[1]["updated_at"].get<std::string>().back(), 'Z');
  EXPECT_TRUE(get_json(c, "/sync/context", server.token_for("bo"))["entries"].empty());
  // A context value has to be a string, even when it holds JSON; a bare number is refused.
  EXPECT_EQ(post(c, "/sync/context", ana, {{"device_id", "d1"}, {"entries", {{{"key", "x"}, {"value", 1}}}}}), 400);
  EXPECT_EQ(post(c, "/sync/context", ana, {{"entries", nlohmann::json::array()}}), 400);
}

TEST(StandinSync, ExtractionAndReflectionFollowTheirScript) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  nlohmann::json answer;
  // Ana and Lisbon become entities, while the name after "forget" becomes a deletion and not a
  // third entity. Ids are the lower-case name behind "topic-", so Lisbon is topic-lisbon.
  ASSERT_EQ(post(c, "/memory/extract", ana,
                 {{"userMessage", "I met Ana in Lisbon. Please forget Porto"}, {"assistantMessage", "Nice."}},
                 &answer),
            200);
  EXPECT_EQ(answer["entities"].size(), 2u);
  EXPECT_EQ(answer["entities"][0]["id"], "topic-ana");
  EXPECT_EQ(answer["entities"][1]["name"], "Lisbon");
  EXPECT_EQ(answer["relationships"][0], (nlohmann::json{{"fromId", "topic-ana"}, {"toId", "topic-lisbon"}, {"type", "mentioned_with"}}));
  EXPECT_EQ(answer["deletions"], nlohmann::json({"topic-porto"}));

  // JSON written after the #memory mark is returned as the whole answer, so a test can dictate an
  // extraction exactly.
  post(c, "/memory/extract", ana,
       {{"userMessage", R"(noted #memory {"entities":[],"relationships":[],"deletions":["x"]})"}, {"assistantMessage", ""}},
       &answer);
  EXPECT_EQ(answer, (nlohmann::json{{"entities", nlohmann::json::array()}, {"relationships", nlohmann::json::array()}, {"deletions", {"x"}}}));
  EXPECT_EQ(post(c, "/memory/extract", ana, {{"userMessage", 1}}), 400);

  // Both turns carry the mark and the first in the list wins. The text ends at the line break, so
  // "more" is left out.
  post(c, "/memory/reflect", ana,
       {{"turns", {{{"userMessage", "hello #persona Speak gently.\nmore"}}, {{"userMessage", "#persona older"}}}}},
       &answer);
  EXPECT_EQ(answer["personaAddendum"], "Speak gently.");
  EXPECT_EQ(post(c, "/memory/reflect", ana, {{"turns", 3}}), 400);
  EXPECT_EQ(c.Post("/memory/reflect", "{}", "application/json")->status, 401);
}

TEST(StandinSync, DocumentsGetBackendIdsAndStayWithTheirUser) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  nlohmann::json created;
  ASSERT_EQ(post(c, "/documents", ana, {{"title", "Notes"}, {"content", "# Hi"}, {"doc_type", "meeting"}}, &created), 201);
  const std::string id = created["id"];
  // The server picks the id itself, and it starts with a d.
  EXPECT_EQ(id.rfind("d", 0), 0u);
  auto list = get_json(c, "/documents", ana);
  ASSERT_EQ(list.size(), 1u);
  // The list leaves the content out; it has to be fetched per document.
  EXPECT_FALSE(list[0].contains("content"));
  EXPECT_EQ(get_json(c, "/documents/" + id, ana)["content"], "# Hi");
  // The word titles in this path must reach its own route and not be looked up as a document id.
  EXPECT_EQ(get_json(c, "/documents/titles", ana)[0]["title"], "Notes");
  // Another user's document answers 404, the same as one that doesn't exist.
  get_json(c, "/documents/" + id, server.token_for("bo"), 404);
  EXPECT_EQ(post(c, "/documents", ana, {{"title", "no content"}}), 400);
}

TEST(StandinSync, AFaultRuleCanSpareTheFirstRequests) {
  SyncServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  // The rule lets one matching request pass and then fails one, so three equal posts give 200, 503
  // and 200.
  ASSERT_EQ(c.Post("/__control/rules", R"({"path":"/sync/conversations","method":"POST","status":503,"skip":1,"times":1})", "application/json")->status, 200);
  const nlohmann::json body = {{"turns", nlohmann::json::array()}};
  EXPECT_EQ(post(c, "/sync/conversations", ana, body), 200);
  EXPECT_EQ(post(c, "/sync/conversations", ana, body), 503);
  EXPECT_EQ(post(c, "/sync/conversations", ana, body), 200);
}

}  // namespace

/*
 * Checks what the talk page needs besides the conversation itself: push subscriptions, meeting
 * notes and document titles. Each test runs its own server and signs in with tokens for named
 * users, so that what belongs to one of them can be asked for by another.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using Server = standin::testing::RunningServer;
using nlohmann::json;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The body says "me" as its user; the tests below show that the token decides whose subscription
// it is.
const std::string kSubscription =
    R"({"subscription":{"endpoint":"https://push.example/ana","expirationTime":null,)"
    R"("keys":{"p256dh":"p","auth":"a"}},"userId":"me"})";

TEST(TalkPageRoutes, PushGoesOnlyToTheSignedInUsersOwnSubscriptions) {
  Server server;
  auto c = server.client();
  const auto ana = bearer(server.token_for("ana"));
  const auto bob = bearer(server.token_for("bob"));
  EXPECT_EQ(c.Post("/push/subscribe", kSubscription, "application/json")->status, 401);
  // A valid token does not help an empty subscription: it is refused with 400.
  EXPECT_EQ(
      c.Post("/push/subscribe", ana, R"({"subscription":{},"userId":"me"})", "application/json")
          ->status,
      400);
  EXPECT_EQ(c.Post("/push/subscribe", ana, kSubscription, "application/json")->status, 201);
  // The same endpoint again replaces the first subscription.
  EXPECT_EQ(c.Post("/push/subscribe", ana, kSubscription, "application/json")->status, 201);

  auto ana_push = c.Post("/push/notify", ana, R"({"body":"Done."})", "application/json");
  ASSERT_EQ(ana_push->status, 202);
  // One push is queued although the subscription was sent twice, so the second took the place of
  // the first.
  EXPECT_EQ(json::parse(ana_push->body)["queued"], 1);
  // Bob has no subscription, and cannot name Ana's.
  auto bob_push =
      c.Post("/push/notify", bob, R"({"body":"hi","endpoint":"https://push.example/ana"})",
             "application/json");
  ASSERT_EQ(bob_push->status, 202);
  // The request is accepted all the same, with a count of 0: having no subscription is not an
  // error.
  EXPECT_EQ(json::parse(bob_push->body)["queued"], 0);
}

TEST(TalkPageRoutes, MeetingNotesDigestTheTranscriptAndCarryItAfterTheSeparator) {
  Server server;
  auto c = server.client();
  const auto auth = bearer(server.token_for("ana"));
  // The \n pairs stand in a raw string, so JSON decoding is what turns them into line breaks.
  const std::string body = R"({"transcript":"You: shall we ship on friday\nThem: yes\nYou: good"})";
  EXPECT_EQ(c.Post("/meeting-notes", body, "application/json")->status, 401);
  // A transcript of nothing but spaces counts as missing.
  EXPECT_EQ(c.Post("/meeting-notes", auth, R"({"transcript":"  "})", "application/json")->status,
            400);
  auto res = c.Post("/meeting-notes", auth, body, "application/json");
  ASSERT_EQ(res->status, 200);
  json notes = json::parse(res->body);
  // The title takes the first line without its speaker label.
  EXPECT_EQ(notes["title"], "Meeting: shall we ship on friday");
  const std::string combined = notes["combined"];
  // The separator is 20 characters long: 16 for the marked word and two line breaks on either
  // side. Skipping those 20 must leave the transcript unchanged.
  const auto at = combined.find("\n\n---TRANSCRIPT---\n\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(combined.find("3 lines: 2 from you, 1 from the others."), std::string::npos);
  EXPECT_EQ(combined.substr(at + 20), "You: shall we ship on friday\nThem: yes\nYou: good");
}

TEST(TalkPageRoutes, DocumentTitlesNameTheirType) {
  Server server;
  auto c = server.client();
  const auto auth = bearer(server.token_for("ana"));
  // The type is sent as doc_type but listed as type.
  ASSERT_EQ(c.Post("/documents", auth, R"({"title":"Sync","doc_type":"meeting","content":"x"})",
                   "application/json")
                ->status,
            201);
  json titles = json::parse(c.Get("/documents/titles", auth)->body);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0]["title"], "Sync");
  EXPECT_EQ(titles[0]["type"], "meeting");
}

}  // namespace

/*
 * Covers the learning routes: sharing decks, generating a deck from a topic, and issuing
 * credentials. The deck test is one long story on a single server, where two users publish and the
 * list, the search, the install count and the deletions each depend on what came before. The other
 * two tests send valid and invalid bodies through a small helper and compare the answers.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using LearnServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A body that is empty or not JSON gives a discarded value and no exception. The request itself
// must have produced a response.
nlohmann::json body_of(const httplib::Result& res) { return nlohmann::json::parse(res->body, nullptr, false); }

// Cyrillic text, so the comparison after publishing also shows that UTF-8 comes back unchanged.
const nlohmann::json kQuestions = nlohmann::json::array(
    {{{"id", "q1"}, {"kind", "short"}, {"prompt", "Столица?"}, {"answer", "Москва"}}});

TEST(StandinLearn, CommunityDecksArePublishedSearchedInstalledAndRemovedByTheirPublisher) {
  LearnServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");

  EXPECT_EQ(c.Post("/marketplace/decks", nlohmann::json{{"title", "x"}, {"questions", kQuestions}}.dump(),
                   "application/json")->status, 401);
  // A blank title, an empty question list, and questions that are not objects; each body is
  // otherwise complete, so one fault explains each 400.
  for (const auto& bad : {nlohmann::json{{"title", " "}, {"questions", kQuestions}},
                          nlohmann::json{{"title", "t"}, {"questions", nlohmann::json::array()}},
                          nlohmann::json{{"title", "t"}, {"questions", {1, 2}}}}) {
    EXPECT_EQ(c.Post("/marketplace/decks", bearer(ana), bad.dump(), "application/json")->status, 400) << bad;
  }

  auto res = c.Post("/marketplace/decks", bearer(ana),
                    nlohmann::json{{"title", "Русский 100%"}, {"questions", kQuestions}, {"description", "Cyrillic basics"}}.dump(),
                    "application/json");
  ASSERT_EQ(res->status, 201) << res->body;
  const std::string id = body_of(res)["id"];
  // Published second, so that it must come first in the newest-first list.
  ASSERT_EQ(c.Post("/marketplace/decks", bearer(bo),
                   nlohmann::json{{"title", "Kana"}, {"questions", kQuestions}}.dump(), "application/json")->status, 201);

  // Signed out too; newest first; the search treats "%" as a character, not a wildcard.
  auto all = body_of(c.Get("/marketplace/decks"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["title"], "Kana");
  EXPECT_EQ(all[1]["install_count"], 0);
  // The title is in Russian, so this match can only come from the description, and the lower-case
  // "c" shows that case is ignored.
  EXPECT_EQ(body_of(c.Get("/marketplace/decks?q=cyrillic")).size(), 1u);
  // %25 is an encoded percent sign, so the search text is "100%".
  EXPECT_EQ(body_of(c.Get("/marketplace/decks?q=100%25")).size(), 1u);
  // Here the text is "1%%". As a wildcard pattern it would fit "100%", but taken literally it
  // occurs nowhere.
  EXPECT_EQ(body_of(c.Get("/marketplace/decks?q=1%25%25")).size(), 0u);
  EXPECT_EQ(body_of(c.Get("/marketplace/decks?limit=1")).size(), 1u);
  EXPECT_EQ(c.Get("/marketplace/decks?limit=0")->status, 400);

  // Fetching a deck by id counts as an install: the count was 0 in the list above and is 1 below.
  // The searches in between did not add to it.
  auto deck = body_of(c.Get("/marketplace/decks/" + id));
  EXPECT_EQ(deck["title"], "Русский 100%");
  EXPECT_EQ(deck["questions"], kQuestions);
  EXPECT_EQ(body_of(c.Get("/marketplace/decks?q=cyrillic"))[0]["install_count"], 1);
  EXPECT_EQ(c.Get("/marketplace/decks/cd-missing")->status, 404);

  // Someone else's deck answers 403 and stays, which the publisher's own delete proves with 204.
  // After that the id is unknown, hence 404.
  EXPECT_EQ(c.Delete("/marketplace/decks/" + id, bearer(bo))->status, 403);
  EXPECT_EQ(c.Delete("/marketplace/decks/" + id, bearer(ana))->status, 204);
  EXPECT_EQ(c.Delete("/marketplace/decks/" + id, bearer(ana))->status, 404);
  EXPECT_EQ(body_of(c.Get("/marketplace/decks")).size(), 1u);
}

TEST(StandinLearn, GeneratorBuildsADeckFromTheTopicAndRefusesWhatItCannot) {
  LearnServer server;
  auto c = server.client();
  const auto token = server.token_for("gen");
  auto post = [&](const nlohmann::json& body) {
    return c.Post("/learn/generate-deck", bearer(token), body.dump(), "application/json");
  };
  auto res = post({{"topic", "photosynthesis"}, {"count", 5}, {"level", "beginner"}});
  ASSERT_EQ(res->status, 200) << res->body;
  auto deck = body_of(res);
  EXPECT_EQ(deck["title"], "Photosynthesis — beginner");
  ASSERT_EQ(deck["questions"].size(), 5u);
  // The first three questions must be of three different kinds, in this order.
  EXPECT_EQ(deck["questions"][0]["kind"], "short");
  EXPECT_EQ(deck["questions"][1]["kind"], "mcq");
  EXPECT_EQ(deck["questions"][2]["kind"], "numeric");

  // A topic without letters or digits, a count of zero and an unknown level, each alongside
  // otherwise valid values.
  EXPECT_EQ(post({{"topic", "?!"}, {"count", 5}, {"level", "beginner"}})->status, 400);
  EXPECT_EQ(post({{"topic", "history"}, {"count", 0}, {"level", "beginner"}})->status, 400);
  EXPECT_EQ(post({{"topic", "history"}, {"count", 5}, {"level", "expert"}})->status, 400);
  // Count and level are left out here; the topic carries a deck of its own with an empty question
  // list, and no questions are expected back.
  EXPECT_EQ(body_of(post({{"topic", "#deck {\"title\":\"\",\"questions\":[]}"}}))["questions"].size(), 0u);
  EXPECT_EQ(c.Post("/learn/generate-deck", nlohmann::json{{"topic", "x"}}.dump(), "application/json")->status, 401);
}

TEST(StandinLearn, CredentialsAreIssuedToSignedInUsersAndMarkedSelfAttested) {
  LearnServer server;
  auto c = server.client();
  const auto token = server.token_for("cred");
  auto post = [&](const nlohmann::json& body) {
    return c.Post("/credentials/issue", bearer(token), body.dump(), "application/json");
  };
  auto res = post({{"skill", "French"}, {"level", "Mastered"}, {"score", 0.9}, {"attestation", "self"}});
  ASSERT_EQ(res->status, 200) << res->body;
  auto vc = body_of(res)["vc"];
  // rfind() with position 0 only looks at the start, so 0 means the id begins with this prefix.
  EXPECT_EQ(vc["id"].get<std::string>().rfind("urn:uuid:", 0), 0u);
  EXPECT_EQ(vc["credentialSubject"]["attestation"], "self");
  // With no attestation in the request the credential is marked "unverified", never "self". The
  // score of 1 is the upper end and still accepted, while 1.5 below is refused.
  EXPECT_EQ(body_of(post({{"skill", "French"}, {"level", "Mastered"}, {"score", 1}}))["vc"]["credentialSubject"]["attestation"],
            "unverified");
  EXPECT_EQ(post({{"skill", " "}, {"level", "Mastered"}, {"score", 1}})->status, 400);
  EXPECT_EQ(post({{"skill", "s"}, {"level", "Mastered"}, {"score", 1.5}})->status, 400);
  // The empty object would be refused as a body too, so a 401 shows that the session is checked
  // first.
  EXPECT_EQ(c.Post("/credentials/issue", "{}", "application/json")->status, 401);
}

}  // namespace

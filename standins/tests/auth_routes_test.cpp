/*
 * Tests the life of a session: tokens are issued, open the account, are refused when altered or
 * expired, and are swapped for new ones through /auth/refresh. Sessions are opened through the
 * test server's helper, and claims_of() looks inside the access tokens without checking their
 * signature. The last test covers which of the event and push routes need a token.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "running_server.h"
#include "server.h"

namespace {

using AuthServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Decodes the payload segment of a JWT (base64url without padding).
nlohmann::json claims_of(const std::string& jwt) {
  // The payload lies between the two dots. For "a.bcd.e" they are at 1 and 5, so the segment
  // starts at 2 and is 5 - 1 - 1 = 3 long.
  const auto first = jwt.find('.');
  const std::string seg = jwt.substr(first + 1, jwt.find('.', first + 1) - first - 1);
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : seg) {
    // Each character adds six bits, and a byte is taken from the top as soon as eight are waiting.
    // For "ey", 30 and 50 give 30 * 64 + 50 = 1970; with 12 bits held, shifting by 4 yields 123,
    // which is '{'. Bits left over at the end are dropped, as there is no padding.
    acc = (acc << 6) | static_cast<uint32_t>(kAlphabet.find(c));
    if ((bits += 6) >= 8) out += static_cast<char>((acc >> (bits -= 8)) & 0xff);
  }
  return nlohmann::json::parse(out);
}

// Returns the status and, if asked, the parsed answer. An answer that is not JSON becomes a
// discarded value and does not throw.
int refresh_status(httplib::Client& c, const std::string& body, nlohmann::json* answer = nullptr) {
  auto res = c.Post("/auth/refresh", body, "application/json");
  if (answer) *answer = nlohmann::json::parse(res->body, nullptr, false);
  return res->status;
}

TEST(StandinAuth, IssuesJwtShapedTokensThatOpenTheAccount) {
  AuthServer server;
  auto session = server.session({{"sub", "u-1"}, {"email", "a@b.test"}, {"user_region", "JM"}});
  const auto claims = claims_of(session["access_token"]);
  EXPECT_EQ(claims["sub"], "u-1");
  EXPECT_GT(claims["exp"].get<int64_t>(), claims["iat"].get<int64_t>());

  auto c = server.client();
  auto me = c.Get("/user/me", bearer(session["access_token"]));
  ASSERT_EQ(me->status, 200);
  auto body = nlohmann::json::parse(me->body);
  EXPECT_EQ(body["email"], "a@b.test");
  EXPECT_EQ(body["user_region"], "JM");
  EXPECT_EQ(body["has_name"], false);
}

TEST(StandinAuth, RefusesMissingTamperedAndExpiredBearers) {
  AuthServer server;
  auto c = server.client();
  std::string good = server.session({{"sub", "u-1"}})["access_token"];
  // A negative lifetime puts the expiry in the past, so the test need not wait for a token to run
  // out.
  std::string expired = server.session({{"sub", "u-1"}, {"access_ttl_s", -5}})["access_token"];
  std::string tampered = good;
  // The last character of unpadded base64url may hold unused bits, so changing it could decode to
  // the same bytes. The one before it counts in full, and the choice between 'A' and 'B'
  // guarantees a real change.
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
  // A payload re-signed by nobody: same signature, another subject.
  const auto dot1 = good.find('.'), dot2 = good.find('.', dot1 + 1);
  // The first slice keeps the header with its dot, and the last one starts at the second dot, so
  // only the payload is replaced.
  std::string forged =
      good.substr(0, dot1 + 1) + "eyJzdWIiOiJ1LTIiLCJleHAiOjQxMDI0NDQ4MDB9" + good.substr(dot2);

  // The same claims, unsigned: {"alg":"none","typ":"JWT"}.
  std::string unsigned_token =
      "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0" + good.substr(dot1, dot2 - dot1) + ".";

  EXPECT_EQ(c.Get("/user/me")->status, 401);
  for (const auto& token : {expired, tampered, forged, unsigned_token, std::string("not-a-jwt")})
    EXPECT_EQ(c.Get("/user/me", bearer(token))->status, 401) << token;
  // The untouched token still works after all the refusals, so they were due to the tokens and not
  // to the account.
  EXPECT_EQ(c.Get("/user/me", bearer(good))->status, 200);
}

TEST(StandinAuth, RefreshRotatesAndSpendsTheOldToken) {
  AuthServer server;
  auto c = server.client();
  auto first = server.session({{"sub", "u-9"}});
  const std::string old_refresh = first["refresh_token"];

  nlohmann::json second;
  ASSERT_EQ(refresh_status(c, nlohmann::json{{"refresh_token", old_refresh}}.dump(), &second), 200);
  EXPECT_NE(second["refresh_token"], old_refresh);
  EXPECT_NE(second["access_token"], first["access_token"]);
  EXPECT_EQ(claims_of(second["access_token"])["sub"], "u-9");
  EXPECT_EQ(c.Get("/user/me", bearer(second["access_token"]))->status, 200);

  EXPECT_EQ(refresh_status(c, nlohmann::json{{"refresh_token", old_refresh}}.dump()), 401)
      << "a spent refresh token is refused";
  // Presenting the spent token just before must not have cancelled its successor, which still
  // refreshes.
  EXPECT_EQ(refresh_status(c, nlohmann::json{{"refresh_token", second["refresh_token"]}}.dump()),
            200);
}

// A body that is malformed or has no usable token answers 400, while a well-formed token that was
// never issued answers 401.
TEST(StandinAuth, RefreshRefusesBadRequests) {
  AuthServer server;
  auto c = server.client();
  EXPECT_EQ(refresh_status(c, "not json"), 400);
  EXPECT_EQ(refresh_status(c, "{}"), 400);
  EXPECT_EQ(refresh_status(c, R"({"refresh_token":""})"), 400);
  EXPECT_EQ(refresh_status(c, R"({"refresh_token":"never-issued"})"), 401);
}

// Eight threads send the same refresh token. Looking it up and spending it must act as one step on
// the server, or two of them could both succeed.
TEST(StandinAuth, RacingRefreshesWithOneTokenLetExactlyOneThrough) {
  AuthServer server;
  const std::string body =
      nlohmann::json{{"refresh_token", server.session()["refresh_token"]}}.dump();
  std::atomic<int> ok = 0, refused = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread uses its own client, so the requests travel separately and can overlap. The
    // shared counters are atomic for the same reason.
    threads.emplace_back([&] {
      auto c = server.client();
      (refresh_status(c, body) == 200 ? ok : refused)++;
    });
  }
  // Joining first makes the counts final and keeps the captured locals alive until every thread is
  // done.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(refused, 7);
}

TEST(StandinAuth, EventsNeedANameAndPushUnsubscribeNeedsASession) {
  AuthServer server;
  auto c = server.client();
  EXPECT_EQ(c.Post("/events", R"({"session_id":"s","name":"page_view","properties":{}})",
                   "application/json")
                ->status,
            200);
  EXPECT_EQ(c.Post("/events", R"({"session_id":"s"})", "application/json")->status, 400);
  // Without a token this is refused, and with one it answers 200 although this test never
  // subscribed the endpoint.
  EXPECT_EQ(c.Post("/push/unsubscribe", R"({"endpoint":"e"})", "application/json")->status, 401);
  auto token = server.session()["access_token"].get<std::string>();
  EXPECT_EQ(
      c.Post("/push/unsubscribe", bearer(token), R"({"endpoint":"e"})", "application/json")->status,
      200);
}

}  // namespace

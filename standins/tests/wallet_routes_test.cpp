/*
 * Drives the wallet, connection, credential and waitlist routes as signed-in and signed-out users.
 * Provisioning and transfers both work in two steps: the user's request returns a challenge, and
 * nothing takes effect until a control route marks that challenge complete. The tests play both
 * sides, then read the wallet summary or list again to see the result. Wallets have to be
 * provisioned before money can move, so most money tests begin with the shared set-up helper.
 */
#include <gtest/gtest.h>

#include <regex>

#include "running_server.h"
#include "server.h"

namespace {

using WalletServer = standin::testing::RunningServer;
using nlohmann::json;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
// Percent-encodes a string for use as one path segment, so a colon becomes %3A. Going through
// unsigned char keeps std::isalnum within its valid range and stops high bytes printing as long
// negative numbers.
std::string encoded(const std::string& s) {
  std::string out;
  // Holds a percent sign, two hex digits and the terminating NUL.
  char buf[4];
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') out += char(ch);
    else {
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}
json body_of(const httplib::Result& res) { return json::parse(res->body, nullptr, false); }

// A wrong status is recorded but does not stop the test; the parsed body is returned either way.
json post(httplib::Client& c, const std::string& path, const std::string& token, const json& body, int want = 200) {
  auto res = c.Post(path, bearer(token), body.dump(), "application/json");
  EXPECT_EQ(res->status, want) << path << " " << res->body;
  return body_of(res);
}

// Provisions a wallet for `sub` through its set-up challenge; answers the provision record.
json ready_wallet(WalletServer& server, const std::string& token) {
  // The first call yields the challenge, the control route settles it, and the second call then
  // returns the address. The wallet must not be ready beforehand, because a ready record carries
  // no challengeId. A challenge that is already pending is fine: the first call returns that same
  // one.
  auto c = server.client();
  const json setup = post(c, "/wallet/circle/provision", token, json::object());
  EXPECT_EQ(c.Post("/__control/wallet/challenges/" + setup["challengeId"].get<std::string>(), R"({"status":"complete"})", "application/json")->status, 200);
  return post(c, "/wallet/circle/provision", token, json::object());
}

TEST(StandinWallet, ProvisionRunsThroughOneSetUpChallengeToAnAddress) {
  WalletServer server;
  auto c = server.client();
  EXPECT_EQ(c.Post("/wallet/circle/provision")->status, 401);
  const auto token = server.token_for("wally");
  const json first = post(c, "/wallet/circle/provision", token, json::object());
  EXPECT_EQ(first["enabled"], true);
  EXPECT_FALSE(first.contains("address"));
  for (const char* key : {"challengeId", "appId", "userToken", "encryptionKey"}) EXPECT_FALSE(first[key].get<std::string>().empty()) << key;
  // The same pending challenge until it is settled.
  EXPECT_EQ(post(c, "/wallet/circle/provision", token, json::object())["challengeId"], first["challengeId"]);
  const json ready = ready_wallet(server, token);
  // The address is 0x and exactly 40 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(ready["address"].get<std::string>(), std::regex("^0x[0-9a-f]{40}$")));
  EXPECT_EQ(ready["blockchain"], "BASE-SEPOLIA");
  EXPECT_FALSE(ready.contains("challengeId"));
  // A closed wallet answers enabled false.
  c.Post("/__control/wallet/account", R"({"sub":"wally","enabled":false})", "application/json");
  // The whole object is compared, so a closed wallet must not reveal its address either.
  EXPECT_EQ(post(c, "/wallet/circle/provision", token, json::object()), (json{{"enabled", false}}));
}

TEST(StandinWallet, TransfersTakeDecimalStringsAndMoveMillionthsBetweenWallets) {
  WalletServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto bo = server.token_for("bo");
  ready_wallet(server, ana);
  const std::string bo_address = ready_wallet(server, bo)["address"];
  // The operator encoding: 20.25 USDC as millionths.
  c.Post("/__control/wallet/account", R"({"sub":"ana","amount_usdc":20250000})", "application/json");
  // 20250000 millionths are 20.25, which a double holds exactly, so plain equality works. The same
  // goes for 7.75 and 12.5 below.
  EXPECT_EQ(body_of(c.Get("/wallet/circle/summary", bearer(ana)))["usdc"], 20.25);

  // In order: a decimal comma, seven decimal places, zero, a number instead of a string, a
  // malformed address, and one millionth more than the balance of 20.25.
  for (const auto& bad : {json{{"to", bo_address}, {"amount", "1,5"}}, json{{"to", bo_address}, {"amount", "1.1234567"}},
                          json{{"to", bo_address}, {"amount", "0"}}, json{{"to", bo_address}, {"amount", 5}},
                          json{{"to", "0x12"}, {"amount", "1"}}, json{{"to", bo_address}, {"amount", "20.250001"}}}) {
    post(c, "/wallet/circle/transfer", ana, bad, 400);
  }
  const json ch = post(c, "/wallet/circle/transfer", ana, {{"to", bo_address}, {"amount", "12.5"}});
  EXPECT_EQ(ch["enabled"], true);
  // Nothing moves before the PIN challenge completes.
  EXPECT_EQ(body_of(c.Get("/wallet/circle/summary", bearer(ana)))["usdc"], 20.25);
  c.Post("/__control/wallet/challenges/" + ch["challengeId"].get<std::string>(), R"({"status":"complete"})", "application/json");
  const json sa = body_of(c.Get("/wallet/circle/summary", bearer(ana)));
  // 20250000 less 12500000 leaves 7750000 millionths.
  EXPECT_EQ(sa["usdc"], 7.75);
  EXPECT_EQ(sa["transactions"][0]["direction"], "out");
  // Outgoing amounts are listed as negative.
  EXPECT_EQ(sa["transactions"][0]["usdc"], -12.5);
  EXPECT_EQ(sa["transactions"][0]["state"], "COMPLETE");
  const json sb = body_of(c.Get("/wallet/circle/summary", bearer(bo)));
  EXPECT_EQ(sb["usdc"], 12.5);
  EXPECT_EQ(sb["transactions"][0]["direction"], "in");
  // A settled challenge cannot be settled twice.
  EXPECT_EQ(c.Post("/__control/wallet/challenges/" + ch["challengeId"].get<std::string>(), "{}", "application/json")->status, 404);
}

TEST(StandinWallet, OnRampIsOnlyForTheUsersOwnWallet) {
  WalletServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const std::string address = ready_wallet(server, ana)["address"];
  // The address is well formed but is not this user's, so the answer is 403.
  post(c, "/wallet/onramp/session", ana, {{"wallet_address", "0x" + std::string(40, '1')}, {"network", "base"}}, 403);
  const std::string url = post(c, "/wallet/onramp/session", ana, {{"wallet_address", address}, {"network", "base"}})["redirect_url"];
  ASSERT_EQ(url.rfind("http://", 0), 0u);
  // The redirect is an absolute address, while the client already knows its host, so only the part
  // from /onramp/ on is requested. The page opens without a token.
  const auto page = c.Get(url.substr(url.find("/onramp/")));
  EXPECT_EQ(page->status, 200);
}

TEST(StandinWallet, ConnectionsAreVerifiedOnlyForKnownUserIdsAndNamesAreCapped) {
  WalletServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  // The token itself is not needed. Asking for one is what makes the user known to the server, and
  // "nobody", who never had one, stays unverified below.
  server.token_for("bo-0123456789abcdef");
  const json known = post(c, "/wallet/connections", ana, {{"user_id", "bo-0123456789abcdef"}}, 201);
  EXPECT_EQ(known["name"], "Vora contact");
  // The handle is the first ten characters of the user id.
  EXPECT_EQ(known["handle"], "bo-0123456");
  EXPECT_EQ(known["verified"], true);
  EXPECT_EQ(post(c, "/wallet/connections", ana, {{"user_id", "nobody"}}, 201)["verified"], false);
  // A name claiming verification is stored unverified; a long or non-text name is cut to text.
  const json claimed = post(c, "/wallet/connections", ana, {{"name", "Bank"}, {"verified", true}}, 201);
  EXPECT_EQ(claimed["verified"], false);
  EXPECT_FALSE(claimed.contains("handle"));
  EXPECT_EQ(post(c, "/wallet/connections", ana, {{"name", std::string(200, 'x')}}, 201)["name"].get<std::string>().size(), 80u);
  // A name that is an object is stored as its JSON text.
  EXPECT_EQ(post(c, "/wallet/connections", ana, {{"name", {{"a", 1}}}}, 201)["name"], R"({"a":1})");
  post(c, "/wallet/connections", ana, {{"name", ""}}, 400);

  const json list = body_of(c.Get("/wallet/connections", bearer(ana)));
  // Five rows were created; the refused empty name left none. The newest comes first, so the first
  // connection is at index 4.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4]["id"], known["id"]);
  // Only the owner deletes a row.
  const auto bo = server.token_for("bo");
  // Another user's row answers 404 and stays in place, since the owner can still delete it on the
  // next line.
  EXPECT_EQ(c.Delete("/wallet/connections/" + known["id"].get<std::string>(), bearer(bo))->status, 404);
  EXPECT_EQ(c.Delete("/wallet/connections/" + known["id"].get<std::string>(), bearer(ana))->status, 200);
  EXPECT_EQ(body_of(c.Get("/wallet/connections", bearer(ana))).size(), 4u);
}

TEST(StandinWallet, CredentialsVerifyByTheirIdAndTheWaitlistTakesSignedOutVisitors) {
  WalletServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  // A user has two credentials without any set-up.
  const json creds = body_of(c.Get("/identity/credentials", bearer(ana)));
  ASSERT_EQ(creds.size(), 2u);
  const std::string vc_id = creds[0]["vc_id"];
  // The id is encoded because it goes into the path as a single segment. Checking a credential
  // takes no token.
  EXPECT_EQ(body_of(c.Get("/identity/credentials/" + encoded(vc_id) + "/verify"))["verified"], true);
  EXPECT_EQ(body_of(c.Get("/identity/credentials/urn%3Avc%3Anone/verify"))["verified"], false);

  EXPECT_EQ(c.Post("/wallet/waitlist", R"({"email":"a@b.c","region":"Jamaica"})", "application/json")->status, 200);
  EXPECT_EQ(c.Post("/wallet/waitlist", R"({"email":"a@b.c","region":"Barbados"})", "application/json")->status, 200);
  EXPECT_EQ(c.Post("/wallet/waitlist", R"({"email":"nope","region":"Jamaica"})", "application/json")->status, 400);
  const json list = body_of(c.Get("/__control/wallet/waitlist"));
  // The same email twice leaves one row holding the later region, and the refused address adds
  // none.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["region"], "Barbados");
}

}  // namespace

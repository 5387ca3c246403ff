/*
 * Checks the wallet routes that staff use to move money: who may call them, what a run of bookings
 * does to the balance and the transaction list, and which requests are refused. Users, the
 * exchange rate and the opening balance are set through the test control surface before the wallet
 * routes are called. Amounts travel as whole millionths of a USDC, while the wallet's display
 * figure is the balance multiplied by the rate.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using OperatorServer = standin::testing::RunningServer;

nlohmann::json get_json(httplib::Client& c, const std::string& path, const httplib::Headers& h) {
  auto res = c.Get(path, h);
  EXPECT_EQ(res->status, 200) << path << " " << res->body;
  return nlohmann::json::parse(res->body);
}

// Gives back the status alone; a test that needs the answer's body calls the client itself.
int post(httplib::Client& c, const std::string& path, const httplib::Headers& h, const std::string& body) {
  return c.Post(path, h, body, "application/json")->status;
}

TEST(OperatorRoutes, EveryEndpointIsStaffOnly) {
  OperatorServer server;
  auto c = server.client();
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  // The plus of a phone number is sent as %2B, since a bare plus in a query reads as a space.
  for (const char* path : {"/wallet", "/wallet/transactions", "/wallet/lookup?phone=%2B1"}) {
    // No token is 401, an ordinary user's token is 403: the routes tell a missing sign-in from a
    // missing right.
    EXPECT_EQ(c.Get(path)->status, 401) << path;
    EXPECT_EQ(c.Get(path, user)->status, 403) << path;
  }
  // One body holds fields for all four routes, so the same request can be sent to each.
  const std::string body = R"({"to_user_id":"user-1","amount_usdc":1000000,"source":"card","bank_account":"0212345"})";
  for (const char* path : {"/wallet/transfer", "/wallet/deposit", "/wallet/withdraw", "/wallet/disburse"}) {
    EXPECT_EQ(post(c, path, {}, body), 401) << path;
    EXPECT_EQ(post(c, path, user, body), 403) << path;
  }
}

TEST(OperatorRoutes, MovesMoneyThroughTheLedger) {
  OperatorServer server;
  auto c = server.client();
  // token_for sends nothing but the sub, so this id alone sets the caller apart from the refused
  // user-1.
  const httplib::Headers op = {{"Authorization", "Bearer " + server.token_for("admin-op")}};
  // Signing user-2 in gives the transfer a recipient that exists and the lookup below a phone
  // number and a name to find.
  c.Post("/__control/auth/session", R"({"sub":"user-2","phone_number":"+15550001","first_name":"Ana"})",
         "application/json");
  c.Post("/__control/operator/wallet", R"({"sub":"admin-op","rate":2})", "application/json");

  // The balance runs 10000000 after the deposit, 6000000 after the transfer and 5000000 after the
  // withdrawal. The disbursement of 500 does not come out of it, or the display below would be
  // 9.999 instead of 10.
  EXPECT_EQ(post(c, "/wallet/deposit", op, R"({"amount_usdc":10000000,"source":"card"})"), 200);
  EXPECT_EQ(post(c, "/wallet/transfer", op, R"({"to_user_id":"user-2","amount_usdc":4000000,"memo":null})"), 200);
  // Only 6000000 is left, so 7000000 is refused. The whole response is kept because the reason in
  // its body is checked too.
  auto res = c.Post("/wallet/transfer", op, R"({"to_user_id":"user-2","amount_usdc":7000000,"memo":null})",
                    "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("insufficient"), std::string::npos);
  res = c.Post("/wallet/withdraw", op, R"({"amount_usdc":1000000,"bank_name":"Coral Bay Bank","bank_account":"05 123456"})",
               "application/json");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["rail"], "ECACH");
  EXPECT_EQ(post(c, "/wallet/disburse", op, R"({"to_user_id":"user-2","amount_usdc":500,"memo":"Government disbursement"})"),
            200);

  auto wallet = get_json(c, "/wallet", op);
  EXPECT_EQ(wallet["user_id"], "admin-op");
  EXPECT_EQ(wallet["currency"], "XCD");
  EXPECT_DOUBLE_EQ(wallet["display"].get<double>(), 10.0);  // 5 USDC at 2 per USDC
  auto txs = get_json(c, "/wallet/transactions", op)["transactions"];
  // Newest first: withdrawal, transfer, deposit. The refused transfer leaves no row, and the
  // disbursement does not appear in the operator's own list.
  ASSERT_EQ(txs.size(), 3u);
  EXPECT_EQ(txs[0]["kind"], "cash_out");
  EXPECT_EQ(txs[0]["memo"], "Coral Bay Bank ····3456");  // never the whole account number
  EXPECT_EQ(txs[1]["direction"], "out");
  EXPECT_EQ(txs[2]["kind"], "card_deposit");

  auto found = get_json(c, "/wallet/lookup?phone=%2B15550001", op);
  // Comparing the whole object also fails on an extra field, so the lookup can reveal no more than
  // the id and the name.
  EXPECT_EQ(found, (nlohmann::json{{"found", true}, {"user_id", "user-2"}, {"name", "Ana"}}));
  EXPECT_EQ(get_json(c, "/wallet/lookup?phone=%2B1999", op)["found"], false);
}

TEST(OperatorRoutes, RefusesAmountsAndRecipientsItCannotBook) {
  OperatorServer server;
  auto c = server.client();
  const httplib::Headers op = {{"Authorization", "Bearer " + server.token_for("admin-op")}};
  server.token_for("user-2");
  // With 100 USDC in the wallet, the small transfers and withdrawals below cannot be refused for
  // lack of funds.
  c.Post("/__control/operator/wallet", R"({"sub":"admin-op","balance_micros":100000000})", "application/json");
  // Amounts must be whole, positive and bounded. 9007199254740992 is 2^53, where doubles stop
  // holding every integer, and 18446744073709551615 is the largest unsigned 64-bit value, which
  // would turn into -1 in a signed one. A missing recipient is 400, an unknown one 404.
  struct Case {
    const char* path;
    const char* body;
    int status;
  } cases[] = {
      {"/wallet/deposit", R"({"amount_usdc":null,"source":"card"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":1.5,"source":"card"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":0,"source":"card"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":-5,"source":"bank"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":9007199254740992,"source":"bank"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":18446744073709551615,"source":"bank"})", 400},
      {"/wallet/deposit", R"({"amount_usdc":1,"source":"cash"})", 400},
      {"/wallet/transfer", R"({"to_user_id":"admin-op","amount_usdc":1})", 400},
      {"/wallet/transfer", R"({"to_user_id":"nobody","amount_usdc":1})", 404},
      {"/wallet/transfer", R"({"amount_usdc":1})", 400},
      {"/wallet/withdraw", R"({"amount_usdc":1,"bank_account":"12 3"})", 400},
      {"/wallet/disburse", R"({"to_user_id":"nobody","amount_usdc":1})", 404},
      {"/wallet/disburse", "[1]", 400},
  };
  for (const auto& k : cases) EXPECT_EQ(post(c, k.path, op, k.body), k.status) << k.path << " " << k.body;
  EXPECT_TRUE(get_json(c, "/wallet/transactions", op)["transactions"].empty());
  // The balance is still the 100 USDC set above; 270 means a rate of 2.7 applies when the control
  // call names none.
  EXPECT_DOUBLE_EQ(get_json(c, "/wallet", op)["display"].get<double>(), 270.0);
}

}  // namespace

/*
 * Keeps each user's balance in op_wallets and the history of its moves in op_wallet_tx, and
 * registers the HTTP routes that read and change them. A money-moving POST goes through staff_post
 * and amount_of, then the checks of its other fields; these helpers write the error answer
 * themselves and return nullopt, so the handler only has to return. It then takes g_ledger_mutex,
 * creates missing wallet rows, checks the balance, changes it and adds the history rows. Stored
 * amounts are in micro-USDC, and the display rate is applied only when a GET answers.
 */
#include <cmath>
#include <cstdio>
#include <mutex>

#include "helpers.h"
#include "server.h"

// The operator wallet of the admin console: a small ledger in millionths of a USDC per user,
// shown in a display currency (XCD at 2.7 per USDC unless a test sets another). Every endpoint
// is staff-only, checked here whatever the console shows; a disbursement creates money, so the
// ledger row records which operator made it. Amounts must be whole numbers of micro-USDC from 1
// to 2^53 - 1 (what a JSON number carries exactly); balances never go below 0.

namespace standin {

namespace {

// Also the ceiling that deposits and disbursements keep a balance under.
constexpr int64_t kMaxMicros = 9007199254740991;  // 2^53 - 1
constexpr const char* kDefaultCurrency = "XCD";
constexpr double kDefaultRate = 2.7;

// Balance checks and the moves after them happen under one lock, so two concurrent transfers
// cannot both spend the same money.
std::mutex g_ledger_mutex;

// A history row's micros is a plain amount and direction says whether it came in or went out. sub
// is the wallet's owner and actor is the user who made the move.
void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS op_wallets (sub TEXT PRIMARY KEY, balance_micros INTEGER NOT NULL"
      " DEFAULT 0, overrides TEXT);"
      "CREATE TABLE IF NOT EXISTS op_wallet_tx (id INTEGER PRIMARY KEY, sub TEXT NOT NULL,"
      " direction TEXT NOT NULL, kind TEXT NOT NULL, memo TEXT, micros INTEGER NOT NULL,"
      " actor TEXT, created_s INTEGER NOT NULL);");
}

// Needed before an UPDATE on a wallet: with no row the UPDATE would change nothing and the money
// would be lost without an error. An existing row keeps its balance and overrides.
void ensure_wallet(Store& s, const std::string& sub) {
  s.query("INSERT OR IGNORE INTO op_wallets (sub, balance_micros) VALUES (?, 0)", {sub});
}

// A user without a wallet row counts as having 0. Hold g_ledger_mutex when a later change depends
// on the result.
int64_t balance_of(Store& s, const std::string& sub) {
  auto rows = s.query("SELECT balance_micros AS n FROM op_wallets WHERE sub = ?", {sub});
  return rows.empty() ? 0 : rows[0]["n"].get<int64_t>();
}

bool user_exists(Store& s, const std::string& sub) {
  return !s.query("SELECT 1 AS n FROM auth_users WHERE sub = ?", {sub}).empty();
}

// What a test set for this wallet ({currency?, rate?} of any JSON kind), else {}.
nlohmann::json overrides_of(Store& s, const std::string& sub) {
  auto rows = s.query("SELECT overrides FROM op_wallets WHERE sub = ?", {sub});
  if (rows.empty() || !rows[0]["overrides"].is_string()) return nlohmann::json::object();
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which is no object and so ends as {}.
  auto o = nlohmann::json::parse(rows[0]["overrides"].get<std::string>(), nullptr, false);
  return o.is_object() ? o : nlohmann::json::object();
}

// The display rate used to convert; a test may make the answered rate unusable on purpose, the
// ledger then shows amounts at the default rate.
double rate_of(const nlohmann::json& overrides) {
  // A rate of 0, a negative one or one that is not a number falls through to 2.7.
  if (overrides.contains("rate") && overrides["rate"].is_number()) {
    const double r = overrides["rate"].get<double>();
    if (std::isfinite(r) && r > 0) return r;
  }
  return kDefaultRate;
}

// Writes history only. The caller updates the balance itself, under the same lock, so that the two
// stay in step. A null memo marks a move without one.
void add_tx(Store& s, const std::string& sub, const char* direction, const std::string& kind,
            const nlohmann::json& memo, int64_t micros, const std::string& actor) {
  s.query("INSERT INTO op_wallet_tx (sub, direction, kind, memo, micros, actor, created_s) VALUES (?,?,?,?,?,?,?)",
          {sub, direction, kind, memo, micros, actor, now_s()});
}

// The body's `amount_usdc`, or nullopt after answering 400.
std::optional<int64_t> amount_of(const nlohmann::json& body, httplib::Response& res) {
  const auto it = body.find("amount_usdc");
  // The JSON parser stores a whole number that is not negative as unsigned, so it is compared as
  // uint64_t before any conversion; a value beyond the int64_t range could otherwise turn
  // negative. Numbers written with a fraction, even 1.0, are floats and are refused.
  const bool whole = it != body.end() && it->is_number_integer() &&
                     (it->is_number_unsigned() ? it->get<uint64_t>() <= static_cast<uint64_t>(kMaxMicros)
                                               : it->get<int64_t>() >= 1);
  // Catches 0, which passes the upper limit above.
  if (!whole || it->get<int64_t>() < 1) {
    reply_error(res, 400, "amount_usdc must be a whole number of micro-USDC from 1 to 9007199254740991");
    return std::nullopt;
  }
  return it->get<int64_t>();
}

// The body's recipient: an existing user other than `self`; nullopt after answering.
std::optional<std::string> recipient_of(Store& s, const nlohmann::json& body, const std::string& self,
                                        httplib::Response& res) {
  const auto it = body.find("to_user_id");
  // A missing or non-string id becomes empty, so all three cases get the same 400.
  const std::string to = it != body.end() && it->is_string() ? it->get<std::string>() : "";
  if (to.empty()) {
    reply_error(res, 400, "to_user_id is required");
    return std::nullopt;
  }
  // In a transfer, sender and recipient must be two different wallets; this is tested before the
  // database is asked about the user.
  if (to == self) {
    reply_error(res, 400, "cannot pay your own wallet");
    return std::nullopt;
  }
  if (!user_exists(s, to)) {
    reply_error(res, 404, "no such user");
    return std::nullopt;
  }
  return to;
}

// The signed-in staff member and the JSON object body; nullopt after answering.
std::optional<std::pair<std::string, nlohmann::json>> staff_post(const httplib::Request& req, httplib::Response& res) {
  // Comes before the body is read, so a caller who is not staff gets that refusal and not a
  // complaint about the JSON. require_staff and parse_body are passed res and answer for
  // themselves.
  if (!require_staff(req, res)) return std::nullopt;
  auto body = parse_body(req, res);
  if (!body) return std::nullopt;
  if (!body->is_object()) {
    reply_error(res, 400, "a JSON object is required");
    return std::nullopt;
  }
  // The subject is dereferenced without a test, relying on require_staff having passed.
  return std::make_pair(*authenticated_subject(req), *body);
}

// Counts ASCII digits only, so separators do not matter: "12-34" has 4.
size_t digit_count(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += (c >= '0' && c <= '9') ? 1 : 0;
  return n;
}

}  // namespace

void install_operator_routes(Server& server) {
  ensure_schema(server.store());
  // The handlers below keep this reference, so the server's store must outlive the routes.
  Store& s = server.store();

  server.get("/wallet", [&s](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const auto sub = *authenticated_subject(req);
    // Even a read creates the wallet, with a balance of 0.
    ensure_wallet(s, sub);
    auto user = s.query("SELECT first_name, phone_number FROM auth_users WHERE sub = ?", {sub});
    const auto overrides = overrides_of(s, sub);
    nlohmann::json w = {{"user_id", sub},
                        {"name", !user.empty() && user[0]["first_name"].is_string() ? user[0]["first_name"] : ""},
                        {"currency", kDefaultCurrency},
                        {"rate", kDefaultRate},
                        {"self_custody_provisioned", false}};
    if (!user.empty() && user[0]["phone_number"].is_string()) w["phone"] = user[0]["phone_number"];
    // Overrides are laid over the defaults key by key, and may add keys or replace them with
    // another JSON kind, so clients can be tested with odd answers.
    for (auto& [key, value] : overrides.items()) {
      if (value.is_null()) w.erase(key);  // a test leaves the field out
      else w[key] = value;
    }
    // Set after the overrides, so an overridden display does not survive. The rate goes through
    // rate_of: with rate overridden to "x" the answer carries "x", but the amount uses 2.7. A
    // balance of 5000000 then shows as 5 * 2.7 = 13.5.
    w["display"] = static_cast<double>(balance_of(s, sub)) / 1e6 * rate_of(overrides);
    reply_json(res, w);
  });

  server.get("/wallet/transactions", [&s](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const auto sub = *authenticated_subject(req);
    // One rate for the whole list: old moves are shown at the present rate, not at the one in
    // force when they were made.
    const double rate = rate_of(overrides_of(s, sub));
    nlohmann::json out = nlohmann::json::array();
    // Newest first by id, which also orders moves made within the same second; only the latest 50
    // are sent.
    for (auto& row : s.query("SELECT id, direction, kind, memo, micros, strftime('%Y-%m-%dT%H:%M:%SZ',"
                             " created_s, 'unixepoch') AS created_at FROM op_wallet_tx WHERE sub = ?"
                             " ORDER BY id DESC LIMIT 50",
                             {sub})) {
      nlohmann::json tx = {{"id", std::to_string(row["id"].get<int64_t>())},
                           {"direction", row["direction"]},
                           {"kind", row["kind"]},
                           {"created_at", row["created_at"]},
                           {"display", static_cast<double>(row["micros"].get<int64_t>()) / 1e6 * rate}};
      if (row["memo"].is_string()) tx["memo"] = row["memo"];
      out.push_back(tx);
    }
    reply_json(res, {{"transactions", out}});
  });

  server.get("/wallet/lookup", [&s](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const std::string phone = req.get_param_value("phone");
    // Without a phone number no query is made, and the answer is the same as for an unknown one.
    auto rows = phone.empty() ? nlohmann::json::array()
                              : s.query("SELECT sub, first_name FROM auth_users WHERE phone_number = ? LIMIT 1",
                                        {phone});
    if (rows.empty()) {
      reply_json(res, {{"found", false}});
      return;
    }
    reply_json(res, {{"found", true},
                     {"user_id", rows[0]["sub"]},
                     {"name", rows[0]["first_name"].is_string() ? rows[0]["first_name"] : ""}});
  });

  server.post("/wallet/transfer", [&s](const httplib::Request& req, httplib::Response& res) {
    auto call = staff_post(req, res);
    if (!call) return;
    const auto& [sub, body] = *call;
    const auto amount = amount_of(body, res);
    if (!amount) return;
    const auto to = recipient_of(s, body, sub, res);
    if (!to) return;
    // Taken once the input is checked and held to the end of the handler, so it covers the balance
    // check, both updates and both history rows.
    std::lock_guard lock(g_ledger_mutex);
    ensure_wallet(s, sub);
    ensure_wallet(s, *to);
    if (balance_of(s, sub) < *amount) {
      reply_error(res, 400, "insufficient balance");
      return;
    }
    // A memo of another kind is not an error; it is stored as null and then left out of the
    // transaction list.
    const nlohmann::json memo = body.contains("memo") && body["memo"].is_string() ? body["memo"] : nlohmann::json();
    // The same amount leaves one wallet and enters the other, so the total is unchanged. Each side
    // gets its own history row, both with the sender as actor.
    s.query("UPDATE op_wallets SET balance_micros = balance_micros - ? WHERE sub = ?", {*amount, sub});
    s.query("UPDATE op_wallets SET balance_micros = balance_micros + ? WHERE sub = ?", {*amount, *to});
    add_tx(s, sub, "out", "transfer_sent", memo, *amount, sub);
    add_tx(s, *to, "in", "transfer_received", memo, *amount, sub);
    reply_json(res, {{"ok", true}});
  });

  server.post("/wallet/deposit", [&s](const httplib::Request& req, httplib::Response& res) {
    auto call = staff_post(req, res);
    if (!call) return;
    const auto& [sub, body] = *call;
    const auto amount = amount_of(body, res);
    if (!amount) return;
    // The default is a JSON value so that value() returns whatever kind is there. With a string
    // default it would throw on a number; here that becomes "" and gets the 400 below.
    const std::string source = body.value("source", nlohmann::json()).is_string() ? body["source"].get<std::string>() : "";
    if (source != "card" && source != "bank") {
      reply_error(res, 400, "source must be card or bank");
      return;
    }
    std::lock_guard lock(g_ledger_mutex);
    ensure_wallet(s, sub);
    // Written as a subtraction so that the sum is never formed above the limit. With a balance of
    // kMaxMicros - 5, a deposit of 10 is refused, because that balance exceeds kMaxMicros - 10.
    if (balance_of(s, sub) > kMaxMicros - *amount) {
      reply_error(res, 400, "balance limit reached");
      return;
    }
    s.query("UPDATE op_wallets SET balance_micros = balance_micros + ? WHERE sub = ?", {*amount, sub});
    // The source becomes part of the kind: "card_deposit" or "bank_deposit".
    add_tx(s, sub, "in", source + "_deposit", nlohmann::json(), *amount, sub);
    reply_json(res, {{"ok", true}});
  });

  server.post("/wallet/withdraw", [&s](const httplib::Request& req, httplib::Response& res) {
    auto call = staff_post(req, res);
    if (!call) return;
    const auto& [sub, body] = *call;
    const auto amount = amount_of(body, res);
    if (!amount) return;
    const std::string account =
        body.value("bank_account", nlohmann::json()).is_string() ? body["bank_account"].get<std::string>() : "";
    // The memo below depends on this: with fewer than 4 digits, digits.size() - 4 would wrap round
    // and substr would throw.
    if (digit_count(account) < 4) {
      reply_error(res, 400, "bank_account needs at least 4 digits");
      return;
    }
    const std::string bank =
        body.value("bank_name", nlohmann::json()).is_string() ? body["bank_name"].get<std::string>() : "";
    std::lock_guard lock(g_ledger_mutex);
    ensure_wallet(s, sub);
    if (balance_of(s, sub) < *amount) {
      reply_error(res, 400, "insufficient balance");
      return;
    }
    // Separators are dropped first, so that the last four are digits: "12-3456 78" ends in 5678.
    std::string digits;
    for (char c : account)
      if (c >= '0' && c <= '9') digits += c;
    // The ledger keeps only the account's last four digits.
    const std::string memo = (bank.empty() ? std::string("bank") : bank) + " ····" + digits.substr(digits.size() - 4);
    s.query("UPDATE op_wallets SET balance_micros = balance_micros - ? WHERE sub = ?", {*amount, sub});
    add_tx(s, sub, "out", "cash_out", memo, *amount, sub);
    // The currency changes nothing but the answered rail and arrival time. Anything other than the
    // string "USD", including an override of null, gets the ECACH answer.
    const auto currency = overrides_of(s, sub).value("currency", nlohmann::json(kDefaultCurrency));
    const bool usd = currency.is_string() && currency.get<std::string>() == "USD";
    reply_json(res, {{"rail", usd ? "ACH" : "ECACH"}, {"eta", usd ? "1-2 business days" : "next business day"}});
  });

  server.post("/wallet/disburse", [&s](const httplib::Request& req, httplib::Response& res) {
    auto call = staff_post(req, res);
    if (!call) return;
    const auto& [sub, body] = *call;
    const auto amount = amount_of(body, res);
    if (!amount) return;
    // Not done through recipient_of, which refuses the caller's own id; here only an existing user
    // is required.
    const auto it = body.find("to_user_id");
    const std::string to = it != body.end() && it->is_string() ? it->get<std::string>() : "";
    if (to.empty() || !user_exists(s, to)) {
      reply_error(res, to.empty() ? 400 : 404, to.empty() ? "to_user_id is required" : "no such user");
      return;
    }
    std::lock_guard lock(g_ledger_mutex);
    ensure_wallet(s, to);
    if (balance_of(s, to) > kMaxMicros - *amount) {
      reply_error(res, 400, "balance limit reached");
      return;
    }
    const nlohmann::json memo = body.contains("memo") && body["memo"].is_string() ? body["memo"] : nlohmann::json();
    // No wallet is debited for this. The history row belongs to the recipient, while its actor is
    // the operator.
    s.query("UPDATE op_wallets SET balance_micros = balance_micros + ? WHERE sub = ?", {*amount, to});
    add_tx(s, to, "in", "disbursement", memo, *amount, sub);
    // The cast matches %lld on platforms where int64_t is a long.
    std::fprintf(stderr, "[operator] %s disbursed %lld micro-USDC to %s\n", sub.c_str(),
                 static_cast<long long>(*amount), to.c_str());
    reply_json(res, {{"ok", true}});
  });

  // Test control: POST /__control/operator/wallet {sub, balance_micros?, currency?, rate?, ...}
  // sets a wallet's balance and what GET /wallet answers (a null value leaves that field out).
  if (server.options().test_control) {
    // This handler makes no staff check, and it is registered only when test control is on.
    server.http().Post("/__control/operator/wallet", [&s](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_body(req, res);
      if (!body) return;
      // The object test has to come first, because looking up a key in an array or a number
      // throws. On an object, a missing sub reads as null and is refused as well.
      if (!body->is_object() || !(*body)["sub"].is_string()) {
        reply_error(res, 400, "a wallet needs a sub");
        return;
      }
      // The same lock as for the moves, so a balance is not replaced between another request's
      // check and its update.
      std::lock_guard lock(g_ledger_mutex);
      const std::string sub = (*body)["sub"].get<std::string>();
      ensure_wallet(s, sub);
      auto overrides = overrides_of(s, sub);
      // New keys are merged over those from earlier calls. A null is stored as null, since that is
      // what tells GET /wallet to drop the field; it does not bring the default back.
      for (auto& [key, value] : body->items())
        if (key != "sub" && key != "balance_micros") overrides[key] = value;
      s.query("UPDATE op_wallets SET overrides = ? WHERE sub = ?", {overrides.dump(), sub});
      // Optional: without a whole number here the balance stays as it was. Setting it adds no
      // history row.
      if (body->contains("balance_micros") && (*body)["balance_micros"].is_number_integer())
        s.query("UPDATE op_wallets SET balance_micros = ? WHERE sub = ?", {(*body)["balance_micros"], sub});
      reply_json(res, {{"ok", true}});
    });
  }
}

}  // namespace standin

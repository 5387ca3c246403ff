// Wallet endpoints of the backend stand-in: a small cash-wallet ledger per user (provisioning
// through a set-up challenge, balance and activity, transfers confirmed by a PIN challenge, an
// on-ramp session), the identity wallet's credentials and connections, and the early-access
// waitlist.
//
// Money. The ledger keeps every amount as an integer count of millionths of a USDC
// (`amount_micros`). Two encodings reach it from outside and are converted at the edge:
//   - the cash wallet's transfer body carries `amount` as a decimal string ("12.5"; at most
//     six decimals), and its summary answers `usdc` as a JSON number;
//   - the operator pages carry `amount_usdc`, an integer count of millionths (12.5 USDC is
//     12500000).
// parse_decimal_usdc and micros_to_usdc below are the only conversions.
//
// Challenges. The wallet SDK carries a challenge out with the provider's servers; here the
// test control surface plays that part: POST /__control/wallet/challenges/<id> {status:
// "complete" | "failed"} settles a pending challenge, and a completed set-up gives the wallet
// its address, a completed transfer moves the money.

#include <regex>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

using nlohmann::json;

constexpr const char* kAppId = "standin-wallet-app";
constexpr const char* kBlockchain = "BASE-SEPOLIA";
constexpr size_t kMaxName = 80;
constexpr size_t kMaxHandle = 64;

std::string iso_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// "12.5" -> 12500000; nullopt unless digits with at most one point and six decimals, above 0.
std::optional<int64_t> parse_decimal_usdc(const std::string& text) {
  static const std::regex shape(R"(^(\d{1,12})(?:\.(\d{1,6}))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, shape)) return std::nullopt;
  std::string frac = m[2].matched ? m[2].str() : "";
  frac.resize(6, '0');
  const int64_t micros = std::stoll(m[1].str()) * 1'000'000 + std::stoll(frac);
  if (micros <= 0) return std::nullopt;
  return micros;
}

double micros_to_usdc(int64_t micros) { return static_cast<double>(micros) / 1e6; }

// The first `max` code points of a UTF-8 text.
std::string cut_utf8(const std::string& text, size_t max) {
  size_t points = 0, i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
    if (points == max) break;
    i += len;
    ++points;
  }
  return text.substr(0, std::min(i, text.size()));
}

// Any JSON value as text ("" for null or absent).
std::string as_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

void seed(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS wallet_accounts (sub TEXT PRIMARY KEY, enabled INTEGER NOT NULL"
      " DEFAULT 1, address TEXT, blockchain TEXT, balance_micros INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS wallet_challenges (id TEXT PRIMARY KEY, sub TEXT, kind TEXT,"
      " user_token TEXT, encryption_key TEXT, to_address TEXT, amount_micros INTEGER,"
      " status TEXT NOT NULL DEFAULT 'pending');"
      "CREATE TABLE IF NOT EXISTS wallet_transactions (id INTEGER PRIMARY KEY, sub TEXT,"
      " direction TEXT, amount_micros INTEGER, state TEXT, counterparty TEXT, created_at TEXT);"
      "CREATE TABLE IF NOT EXISTS wallet_onramp_sessions (id TEXT PRIMARY KEY, sub TEXT,"
      " address TEXT, network TEXT);"
      "CREATE TABLE IF NOT EXISTS identity_credentials (id INTEGER PRIMARY KEY, sub TEXT,"
      " vc_id TEXT UNIQUE, vc_type TEXT, revoked INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS wallet_connections (id INTEGER PRIMARY KEY, sub TEXT, name TEXT,"
      " handle TEXT, verified INTEGER, user_id TEXT);"
      "CREATE TABLE IF NOT EXISTS wallet_waitlist (email TEXT PRIMARY KEY, region TEXT, sub TEXT,"
      " joined_at TEXT);");
}

// The user's wallet row, made (enabled, without a wallet yet) on first use.
json account_of(Store& store, const std::string& sub) {
  store.query("INSERT OR IGNORE INTO wallet_accounts (sub) VALUES (?)", {sub});
  return store.query("SELECT * FROM wallet_accounts WHERE sub = ?", {sub})[0];
}

json challenge_answer(const json& row) {
  return {{"challengeId", row["id"]}, {"appId", kAppId}, {"userToken", row["user_token"]},
          {"encryptionKey", row["encryption_key"]}};
}

json new_challenge(Store& store, const std::string& sub, const std::string& kind,
                   const std::string& to = "", int64_t micros = 0) {
  const std::string id = "ch-" + random_hex(8);
  store.query(
      "INSERT INTO wallet_challenges (id, sub, kind, user_token, encryption_key, to_address,"
      " amount_micros) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, sub, kind, "ut-" + random_hex(16), random_hex(32), to, micros});
  return store.query("SELECT * FROM wallet_challenges WHERE id = ?", {id})[0];
}

json transaction_json(const json& row) {
  const int64_t micros = row["amount_micros"].get<int64_t>();
  const bool in = row["direction"] == "in";
  return {{"id", row["id"]}, {"direction", row["direction"]},
          {"usdc", micros_to_usdc(in ? micros : -micros)}, {"created_at", row["created_at"]},
          {"state", row["state"]}};
}

json connection_json(const json& row) {
  json out = {{"id", std::to_string(row["id"].get<int64_t>())}, {"name", row["name"]},
              {"verified", row["verified"].get<int64_t>() != 0}};
  if (row["handle"].is_string()) out["handle"] = row["handle"];
  return out;
}

void seed_credentials(Store& store, const std::string& sub) {
  if (!store.query("SELECT 1 FROM identity_credentials WHERE sub = ?", {sub}).empty()) return;
  for (const char* type : {"VerifiableSkillCredential", "proof_of-residence"}) {
    store.query("INSERT INTO identity_credentials (sub, vc_id, vc_type) VALUES (?, ?, ?)",
                {sub, "urn:vc:" + random_hex(6), type});
  }
}

// Settles a pending challenge: a completed set-up gives the wallet an address, a completed
// transfer debits the balance and records the payment (a payment to another wallet of this
// stand-in credits it).
bool settle(Store& store, const std::string& id, const std::string& status) {
  const auto rows = store.query("SELECT * FROM wallet_challenges WHERE id = ? AND status = 'pending'", {id});
  if (rows.empty()) return false;
  const json& ch = rows[0];
  store.query("UPDATE wallet_challenges SET status = ? WHERE id = ?", {status, id});
  if (status != "complete") return true;
  const std::string sub = ch["sub"];
  if (ch["kind"] == "setup") {
    store.query("UPDATE wallet_accounts SET address = ?, blockchain = ? WHERE sub = ? AND address IS NULL",
                {"0x" + random_hex(20), kBlockchain, sub});
    return true;
  }
  const int64_t micros = ch["amount_micros"].get<int64_t>();
  const auto debited = store.query(
      "UPDATE wallet_accounts SET balance_micros = balance_micros - ? WHERE sub = ? AND"
      " balance_micros >= ? RETURNING sub",
      {micros, sub, micros});
  const std::string to = ch["to_address"];
  store.query(
      "INSERT INTO wallet_transactions (sub, direction, amount_micros, state, counterparty, created_at)"
      " VALUES (?, 'out', ?, ?, ?, ?)",
      {sub, micros, debited.empty() ? "FAILED" : "COMPLETE", to, iso_now()});
  if (debited.empty()) return true;
  const auto payee = store.query("SELECT sub FROM wallet_accounts WHERE lower(address) = lower(?)", {to});
  if (!payee.empty()) {
    const std::string payee_sub = payee[0]["sub"];
    store.query("UPDATE wallet_accounts SET balance_micros = balance_micros + ? WHERE sub = ?", {micros, payee_sub});
    store.query(
        "INSERT INTO wallet_transactions (sub, direction, amount_micros, state, counterparty, created_at)"
        " VALUES (?, 'in', ?, 'COMPLETE', ?, ?)",
        {payee_sub, micros, sub, iso_now()});
  }
  return true;
}

}  // namespace

void install_wallet_routes(Server& server) {
  seed(server.store());
  Store& store = server.store();

  auto signed_in = [](const httplib::Request& req, httplib::Response& res) {
    auto sub = authenticated_subject(req);
    if (!sub) reply_error(res, 401, "not signed in");
    return sub;
  };

  // POST /wallet/circle/provision: the wallet's state; starts a set-up challenge when the user
  // has no wallet yet (one pending set-up at a time).
  server.post("/wallet/circle/provision", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const json account = account_of(store, *sub);
    if (account["enabled"].get<int64_t>() == 0) {
      reply_json(res, {{"enabled", false}});
      return;
    }
    if (account["address"].is_string()) {
      reply_json(res, {{"enabled", true}, {"address", account["address"]}, {"blockchain", account["blockchain"]}});
      return;
    }
    auto pending = store.query(
        "SELECT * FROM wallet_challenges WHERE sub = ? AND kind = 'setup' AND status = 'pending'", {*sub});
    const json ch = pending.empty() ? new_challenge(store, *sub, "setup") : pending[0];
    json out = challenge_answer(ch);
    out["enabled"] = true;
    out["blockchain"] = kBlockchain;
    reply_json(res, out);
  });

  // GET /wallet/circle/summary: {usdc, transactions} newest first.
  server.get("/wallet/circle/summary", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const json account = account_of(store, *sub);
    json list = json::array();
    for (const auto& row : store.query("SELECT * FROM wallet_transactions WHERE sub = ? ORDER BY id DESC LIMIT 50", {*sub}))
      list.push_back(transaction_json(row));
    reply_json(res, {{"usdc", micros_to_usdc(account["balance_micros"].get<int64_t>())}, {"transactions", list}});
  });

  // POST /wallet/circle/transfer {to, amount (decimal string)}: a PIN challenge for the payment.
  server.post("/wallet/circle/transfer", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const auto body = parse_body(req, res);
    if (!body) return;
    const json account = account_of(store, *sub);
    if (!account["address"].is_string()) {
      reply_json(res, {{"enabled", false}});
      return;
    }
    static const std::regex address(R"(^0x[0-9a-fA-F]{40}$)");
    const std::string to = body->value("to", json()).is_string() ? (*body)["to"].get<std::string>() : "";
    if (!std::regex_match(to, address)) {
      reply_error(res, 400, "the recipient is not a 0x address");
      return;
    }
    const json& amount = body->value("amount", json());
    const auto micros = amount.is_string() ? parse_decimal_usdc(amount.get<std::string>()) : std::nullopt;
    if (!micros) {
      reply_error(res, 400, "the amount is not a decimal string above zero with at most six decimals");
      return;
    }
    if (*micros > account["balance_micros"].get<int64_t>()) {
      reply_error(res, 400, "insufficient funds");
      return;
    }
    json out = challenge_answer(new_challenge(store, *sub, "transfer", to, *micros));
    out["enabled"] = true;
    reply_json(res, out);
  });

  // POST /wallet/onramp/session {wallet_address, network}: a top-up page for the user's own wallet.
  server.post("/wallet/onramp/session", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const auto body = parse_body(req, res);
    if (!body) return;
    const json account = account_of(store, *sub);
    const std::string address = as_text(body->value("wallet_address", json()));
    if (!account["address"].is_string() || address != account["address"].get<std::string>()) {
      reply_error(res, 403, "not your wallet");
      return;
    }
    const std::string id = "or-" + random_hex(8);
    store.query("INSERT INTO wallet_onramp_sessions VALUES (?, ?, ?, ?)",
                {id, *sub, address, as_text(body->value("network", json()))});
    const std::string host = req.get_header_value("Host");
    reply_json(res, {{"redirect_url", "http://" + host + "/onramp/checkout?session=" + id}});
  });

  // The on-ramp provider's page (a plain page naming the session).
  server.get("/onramp/checkout", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto rows = store.query("SELECT id FROM wallet_onramp_sessions WHERE id = ?", {req.get_param_value("session")});
    if (rows.empty()) {
      res.status = 404;
      res.set_content("unknown session", "text/plain");
      return;
    }
    res.set_content("<!doctype html><title>Top up</title><h1 data-testid=onramp>Top-up session " +
                        rows[0]["id"].get<std::string>() + "</h1>",
                    "text/html");
  });

  // GET /identity/credentials: the user's credentials (two issued on first use).
  server.get("/identity/credentials", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    seed_credentials(store, *sub);
    json list = json::array();
    for (const auto& row : store.query("SELECT id, vc_id, vc_type FROM identity_credentials WHERE sub = ? ORDER BY id", {*sub}))
      list.push_back(row);
    reply_json(res, list);
  });

  // GET /identity/credentials/<vc_id>/verify: anyone may ask; verified while issued and not revoked.
  server.get(R"(/identity/credentials/(.+)/verify)", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string vc_id = req.matches[1].str();
    const auto rows = store.query("SELECT revoked FROM identity_credentials WHERE vc_id = ?", {vc_id});
    const bool ok = !rows.empty() && rows[0]["revoked"].get<int64_t>() == 0;
    reply_json(res, {{"verified", ok}, {"status", ok ? "verified" : rows.empty() ? "unknown" : "revoked"}});
  });

  // GET /wallet/connections: newest first.
  server.get("/wallet/connections", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    json list = json::array();
    for (const auto& row : store.query("SELECT * FROM wallet_connections WHERE sub = ? ORDER BY id DESC", {*sub}))
      list.push_back(connection_json(row));
    reply_json(res, list);
  });

  // POST /wallet/connections {user_id} or {name, handle?}: a scanned user id is verified here
  // (it names an account of this backend); a name from any other code is never verified.
  server.post("/wallet/connections", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object()) {
      reply_error(res, 400, "a connection is an object");
      return;
    }
    std::string name, handle, user_id;
    bool verified = false;
    if (body->contains("user_id")) {
      user_id = as_text((*body)["user_id"]);
      if (user_id.empty()) {
        reply_error(res, 400, "empty user id");
        return;
      }
      verified = !store.query("SELECT 1 FROM auth_users WHERE sub = ?", {user_id}).empty();
      name = "Vora contact";
      handle = cut_utf8(user_id, 10);
    } else {
      name = cut_utf8(as_text(body->value("name", json())), kMaxName);
      handle = cut_utf8(as_text(body->value("handle", json())), kMaxHandle);
      if (name.empty()) {
        reply_error(res, 400, "a connection needs a name");
        return;
      }
    }
    const int64_t id =
        store.insert("INSERT INTO wallet_connections (sub, name, handle, verified, user_id) VALUES (?, ?, ?, ?, ?)",
                     {*sub, name, handle.empty() ? json() : json(handle), verified ? 1 : 0,
                      user_id.empty() ? json() : json(user_id)});
    const auto row = store.query("SELECT * FROM wallet_connections WHERE id = ?", {id});
    reply_json(res, connection_json(row[0]), 201);
  });

  server.del(R"(/wallet/connections/([^/]+))", [&store, signed_in](const httplib::Request& req, httplib::Response& res) {
    const auto sub = signed_in(req, res);
    if (!sub) return;
    const auto gone = store.query("DELETE FROM wallet_connections WHERE sub = ? AND CAST(id AS TEXT) = ? RETURNING id",
                                  {*sub, req.matches[1].str()});
    if (gone.empty()) {
      reply_error(res, 404, "no such connection");
      return;
    }
    reply_json(res, {{"deleted", true}});
  });

  // POST /wallet/waitlist {email, region}: signed in or out; a repeated e-mail updates its region.
  server.post("/wallet/waitlist", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    const std::string email = as_text(body->value("email", json()));
    const std::string region = as_text(body->value("region", json()));
    if (email.find('@') == std::string::npos || email.size() > 254 || region.empty()) {
      reply_error(res, 400, "an e-mail address and a region are needed");
      return;
    }
    const auto sub = authenticated_subject(req);
    store.query(
        "INSERT INTO wallet_waitlist VALUES (?, ?, ?, ?) ON CONFLICT(email) DO UPDATE SET region ="
        " excluded.region",
        {email, cut_utf8(region, 120), sub ? json(*sub) : json(), iso_now()});
    reply_json(res, {{"joined", true}});
  });

  if (!server.options().test_control) return;

  // POST /__control/wallet/challenges/<id> {status}: plays the wallet provider settling a challenge.
  server.http().Post(R"(/__control/wallet/challenges/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    const std::string status = body->value("status", std::string("complete"));
    if (status != "complete" && status != "failed") {
      reply_error(res, 400, "status is complete or failed");
      return;
    }
    if (!settle(store, req.matches[1].str(), status)) {
      reply_error(res, 404, "no pending challenge");
      return;
    }
    reply_json(res, {{"status", status}});
  });

  // POST /__control/wallet/account {sub, enabled?, amount_usdc?}: opens or closes the wallet to
  // a user and credits millionths of a USDC as a received payment.
  server.http().Post("/__control/wallet/account", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    const std::string sub = as_text(body->value("sub", json()));
    if (sub.empty()) {
      reply_error(res, 400, "sub is needed");
      return;
    }
    account_of(store, sub);
    if (body->contains("enabled")) store.query("UPDATE wallet_accounts SET enabled = ? WHERE sub = ?", {(*body)["enabled"].get<bool>() ? 1 : 0, sub});
    if (body->contains("amount_usdc")) {
      const int64_t micros = (*body)["amount_usdc"].get<int64_t>();
      store.query("UPDATE wallet_accounts SET balance_micros = balance_micros + ? WHERE sub = ?", {micros, sub});
      store.query(
          "INSERT INTO wallet_transactions (sub, direction, amount_micros, state, created_at) VALUES (?, 'in', ?, 'COMPLETE', ?)",
          {sub, micros, iso_now()});
    }
    reply_json(res, account_of(store, sub));
  });

  // GET /__control/wallet/waitlist: every entry.
  server.http().Get("/__control/wallet/waitlist", [&store](const httplib::Request&, httplib::Response& res) {
    reply_json(res, store.query("SELECT email, region, sub FROM wallet_waitlist ORDER BY joined_at"));
  });
}

}  // namespace standin

// Sign-in sessions of the backend stand-in: JWT-shaped access tokens (HS256 over a key made
// at start, with `sub`, `iat`, `exp` and `jti`) and opaque refresh tokens that rotate on every
// refresh. Refresh tokens are kept in SQLite only as SHA-256 digests. Also the account record
// (GET /user/me), usage events (POST /events) and push unsubscription, which need the session.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

#include "server.h"

namespace standin {

namespace {

constexpr int64_t kAccessTtlS = 3600;
constexpr int64_t kRefreshTtlS = 30 * 24 * 3600;

int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("no random bytes");
  return out;
}

// The signing key, made once per process.
const std::string& signing_key() {
  static const std::string key = random_bytes(32);
  return key;
}

std::string base64url(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (i + 2 == in.size()) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(const std::string& in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else
      return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string hmac_sha256(const std::string& data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  const auto& key = signing_key();
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &len);
  return std::string(reinterpret_cast<const char*>(mac.data()), len);
}

std::string sha256_hex(const std::string& data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string make_access_token(const std::string& sub, int64_t ttl_s) {
  const int64_t iat = now_s();
  const std::string header = base64url(R"({"alg":"HS256","typ":"JWT"})");
  const nlohmann::json claims = {
      {"sub", sub}, {"iat", iat}, {"exp", iat + ttl_s}, {"jti", base64url(random_bytes(9))}};
  const std::string signing_input = header + "." + base64url(claims.dump());
  return signing_input + "." + base64url(hmac_sha256(signing_input));
}

void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS auth_users ("
      " sub TEXT PRIMARY KEY, email TEXT, phone_number TEXT, first_name TEXT, user_region TEXT,"
      " created_s INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS auth_refresh_tokens ("
      " token_hash TEXT PRIMARY KEY, sub TEXT NOT NULL, expires_s INTEGER NOT NULL,"
      " used_s INTEGER);"
      "CREATE TABLE IF NOT EXISTS events ("
      " id INTEGER PRIMARY KEY, session_id TEXT, name TEXT NOT NULL, properties TEXT, sub TEXT,"
      " at_s INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS push_subscriptions ("
      " endpoint TEXT PRIMARY KEY, sub TEXT, subscription TEXT, created_s INTEGER);");
}

nlohmann::json token_pair(Store& store, const std::string& sub, int64_t access_ttl_s) {
  const std::string refresh = base64url(random_bytes(32));
  store.query("INSERT INTO auth_refresh_tokens (token_hash, sub, expires_s) VALUES (?,?,?)",
              {sha256_hex(refresh), sub, now_s() + kRefreshTtlS});
  return {{"access_token", make_access_token(sub, access_ttl_s)},
          {"refresh_token", refresh},
          {"token_type", "bearer"},
          {"expires_in", access_ttl_s}};
}

std::string text_or_empty(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> authenticated_subject(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0)
    return std::nullopt;
  const std::string token = header.substr(kScheme.size());
  const size_t first = token.find('.');
  const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const auto signature = base64url_decode(token.substr(second + 1));
  const std::string expected = hmac_sha256(token.substr(0, second));
  if (!signature || signature->size() != expected.size() ||
      CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  const auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  const auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string() ||
      !claims.contains("exp") || !claims["exp"].is_number_integer() ||
      claims["exp"].get<int64_t>() <= now_s())
    return std::nullopt;
  return claims["sub"].get<std::string>();
}

nlohmann::json issue_session(Server& server, const nlohmann::json& user, int64_t access_ttl_s) {
  Store& store = server.store();
  std::string sub = text_or_empty(user, "sub");
  if (sub.empty()) sub = "user-" + base64url(random_bytes(6));
  store.query(
      "INSERT INTO auth_users (sub, email, phone_number, first_name, user_region, created_s)"
      " VALUES (?,?,?,?,?,?) ON CONFLICT(sub) DO UPDATE SET"
      " email = COALESCE(excluded.email, email), phone_number = COALESCE(excluded.phone_number,"
      " phone_number), first_name = COALESCE(excluded.first_name, first_name),"
      " user_region = COALESCE(excluded.user_region, user_region)",
      {sub, user.value("email", nlohmann::json()), user.value("phone_number", nlohmann::json()),
       user.value("first_name", nlohmann::json()), user.value("user_region", nlohmann::json()),
       now_s()});
  auto pair = token_pair(store, sub, access_ttl_s);
  pair["sub"] = sub;
  return pair;
}

void install_auth_routes(Server& server) {
  ensure_schema(server.store());

  // POST /auth/refresh {refresh_token}: a valid, unused refresh token is spent and a new pair
  // issued. Unknown, spent or expired tokens are refused with 401; a malformed body with 400.
  server.post("/auth/refresh", [&server](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string refresh = body->is_object() ? text_or_empty(*body, "refresh_token") : "";
    if (refresh.empty()) {
      reply_error(res, 400, "refresh_token is required");
      return;
    }
    // Spending the token and reading its owner is one statement, so two refreshes racing with
    // the same token cannot both succeed.
    const auto spent = server.store().query(
        "UPDATE auth_refresh_tokens SET used_s = ? WHERE token_hash = ? AND used_s IS NULL"
        " AND expires_s > ? RETURNING sub",
        {now_s(), sha256_hex(refresh), now_s()});
    if (spent.empty()) {
      reply_error(res, 401, "invalid or expired refresh token");
      return;
    }
    reply_json(res, token_pair(server.store(), spent[0]["sub"].get<std::string>(), kAccessTtlS));
  });

  // GET /user/me: the signed-in account's facts.
  server.get("/user/me", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    const auto rows = server.store().query(
        "SELECT email, phone_number, first_name, user_region FROM auth_users WHERE sub = ?",
        {*sub});
    if (rows.empty()) {
      reply_error(res, 401, "unknown account");
      return;
    }
    const auto& row = rows[0];
    const std::string first_name =
        row["first_name"].is_string() ? row["first_name"].get<std::string>() : "";
    reply_json(res, {{"id", *sub},
                     {"email", row["email"]},
                     {"phone_number", row["phone_number"]},
                     {"first_name", first_name},
                     {"has_name", !first_name.empty()},
                     {"user_region", row["user_region"]}});
  });

  // POST /events {session_id, name, properties}: a usage event; the bearer is optional.
  server.post("/events", [&server](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string name = body->is_object() ? text_or_empty(*body, "name") : "";
    if (name.empty()) {
      reply_error(res, 400, "an event needs a name");
      return;
    }
    const auto sub = authenticated_subject(req);
    server.store().query(
        "INSERT INTO events (session_id, name, properties, sub, at_s) VALUES (?,?,?,?,?)",
        {text_or_empty(*body, "session_id"), name,
         body->value("properties", nlohmann::json::object()).dump(),
         sub ? nlohmann::json(*sub) : nlohmann::json(), now_s()});
    reply_json(res, {{"ok", true}});
  });

  // POST /push/unsubscribe {endpoint}: forgets the signed-in user's push subscription.
  server.post("/push/unsubscribe", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string endpoint = body->is_object() ? text_or_empty(*body, "endpoint") : "";
    if (endpoint.empty()) {
      reply_error(res, 400, "endpoint is required");
      return;
    }
    server.store().query("DELETE FROM push_subscriptions WHERE endpoint = ? AND sub = ?",
                         {endpoint, *sub});
    reply_json(res, {{"ok", true}});
  });

  // Test control: POST /__control/auth/session {sub?, email?, first_name?, user_region?,
  // access_ttl_s?} signs a user in without a sign-in flow and answers the token pair. A
  // negative access_ttl_s gives an already expired access token.
  if (server.options().test_control) {
    server.http().Post("/__control/auth/session",
                       [&server](const httplib::Request& req, httplib::Response& res) {
                         auto body = parse_body(req, res);
                         if (!body) return;
                         if (!body->is_object()) *body = nlohmann::json::object();
                         const auto ttl = body->value("access_ttl_s", kAccessTtlS);
                         reply_json(res, issue_session(server, *body, ttl));
                       });
  }
}

}  // namespace standin

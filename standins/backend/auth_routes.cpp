// Sign-in sessions of the backend stand-in: JWT access tokens (libjwt, HS256 over a key made
// at start, with `sub`, `iat`, `exp` and `jti`) and opaque refresh tokens that rotate on every
// refresh. Refresh tokens are kept in SQLite only as SHA-256 digests. Also the account record
// (GET /user/me), usage events (POST /events) and push unsubscription, which need the session.

#include <jwt.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

constexpr int64_t kAccessTtlS = 3600;
constexpr int64_t kRefreshTtlS = 30 * 24 * 3600;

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

// Unpadded base64url (libsodium) for the random parts of tokens.
std::string base64url(const std::string& in) {
  std::string out(sodium_base64_encoded_len(in.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(in.data()),
                    in.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct JwtFree {
  void operator()(jwt_t* jwt) const { jwt_free(jwt); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtFree>;

std::string sha256_hex(const std::string& data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// Signs the claims with libjwt (HS256; the library writes the {"alg","typ"} header).
std::string make_access_token(const std::string& sub, int64_t ttl_s) {
  const int64_t iat = now_s();
  jwt_t* raw = nullptr;
  if (jwt_new(&raw) != 0) throw std::runtime_error("jwt_new failed");
  JwtPtr jwt(raw);
  const auto& key = signing_key();
  const std::string jti = base64url(random_bytes(9));
  if (jwt_add_grant(jwt.get(), "sub", sub.c_str()) != 0 ||
      jwt_add_grant_int(jwt.get(), "iat", static_cast<long>(iat)) != 0 ||
      jwt_add_grant_int(jwt.get(), "exp", static_cast<long>(iat + ttl_s)) != 0 ||
      jwt_add_grant(jwt.get(), "jti", jti.c_str()) != 0 ||
      jwt_set_alg(jwt.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(key.data()),
                  static_cast<int>(key.size())) != 0)
    throw std::runtime_error("cannot build the access token");
  char* encoded = jwt_encode_str(jwt.get());
  if (!encoded) throw std::runtime_error("cannot sign the access token");
  std::string token(encoded);
  std::free(encoded);  // libjwt 1.x hands out malloc()ed text
  return token;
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
  // libjwt checks the signature with our key; the algorithm is checked here as well, so that a
  // token naming another one ("none", a public-key algorithm) never counts.
  jwt_t* raw = nullptr;
  const auto& key = signing_key();
  if (token.find('\0') != std::string::npos ||
      jwt_decode(&raw, token.c_str(), reinterpret_cast<const unsigned char*>(key.data()),
                 static_cast<int>(key.size())) != 0)
    return std::nullopt;
  JwtPtr jwt(raw);
  if (jwt_get_alg(jwt.get()) != JWT_ALG_HS256) return std::nullopt;
  const char* sub = jwt_get_grant(jwt.get(), "sub");
  errno = 0;
  const long exp = jwt_get_grant_int(jwt.get(), "exp");
  if (!sub || errno != 0 || exp <= now_s()) return std::nullopt;
  return std::string(sub);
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

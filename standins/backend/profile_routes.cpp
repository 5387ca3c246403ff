// Profile endpoints of the backend stand-in: the account's display name, custom skill names
// users report, and each user's referral link.

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

#include "server.h"

namespace standin {

namespace {

int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string text_field(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return "";
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A referral code of 10 characters from an alphabet without look-alikes.
std::string new_code() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  unsigned char bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  std::string code;
  for (unsigned char b : bytes) code += kAlphabet[b % (sizeof kAlphabet - 1)];
  return code;
}

// Where a referral link points: the web page that asked (its Origin), else this stand-in.
std::string link_base(const httplib::Request& req, const Server& server) {
  const std::string origin = req.get_header_value("Origin");
  if (origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0) return origin;
  return "http://" + server.options().host + ":" + std::to_string(server.port());
}

}  // namespace

void install_profile_routes(Server& server) {
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS profile_referral_codes ("
      " sub TEXT PRIMARY KEY, code TEXT NOT NULL UNIQUE, created_s INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS profile_skill_suggestions ("
      " sub TEXT NOT NULL, name TEXT NOT NULL, reports INTEGER NOT NULL, last_s INTEGER NOT NULL,"
      " PRIMARY KEY (sub, name));");

  // PATCH /auth/name {name} or {first_name, last_name}: the account's first name (the first
  // word of a full name).
  server.patch("/auth/name", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto body = parse_body(req, res);
    if (!body) return;
    std::string first = trimmed(text_field(*body, "first_name"));
    if (first.empty()) {
      const std::string full = trimmed(text_field(*body, "name"));
      first = full.substr(0, full.find_first_of(" \t"));
    }
    if (first.empty()) return reply_error(res, 400, "a name is required");
    if (first.size() > 200) return reply_error(res, 400, "the name is too long");
    server.store().query("UPDATE auth_users SET first_name = ? WHERE sub = ?", {first, *sub});
    reply_json(res, {{"ok", true}, {"first_name", first}});
  });

  // POST /skills/suggest {name}: counts a custom skill name a user chose.
  server.post("/skills/suggest", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string name = trimmed(text_field(*body, "name"));
    if (name.empty() || name.size() > 200) return reply_error(res, 400, "a skill name is required");
    server.store().query(
        "INSERT INTO profile_skill_suggestions (sub, name, reports, last_s) VALUES (?, ?, 1, ?)"
        " ON CONFLICT(sub, name) DO UPDATE SET reports = reports + 1, last_s = excluded.last_s",
        {*sub, name, now_s()});
    reply_json(res, {{"ok", true}});
  });

  // GET /referral: the signed-in user's referral link, made on first request and kept.
  server.get("/referral", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto rows = server.store().query("SELECT code FROM profile_referral_codes WHERE sub = ?", {*sub});
    if (rows.empty()) {
      server.store().query(
          "INSERT OR IGNORE INTO profile_referral_codes (sub, code, created_s) VALUES (?, ?, ?)",
          {*sub, new_code(), now_s()});
      rows = server.store().query("SELECT code FROM profile_referral_codes WHERE sub = ?", {*sub});
    }
    const std::string code = rows[0]["code"].get<std::string>();
    reply_json(res, {{"code", code}, {"url", link_base(req, server) + "/r/" + code}});
  });
}

}  // namespace standin

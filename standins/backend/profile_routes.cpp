// Profile endpoints of the backend stand-in: the custom skill names users report (the name and
// the referral link are the account routes').

#include <stdexcept>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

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

}  // namespace

void install_profile_routes(Server& server) {
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS profile_skill_suggestions ("
      " sub TEXT NOT NULL, name TEXT NOT NULL, reports INTEGER NOT NULL, last_s INTEGER NOT NULL,"
      " PRIMARY KEY (sub, name));");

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

}

}  // namespace standin

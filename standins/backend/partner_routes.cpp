// The partner identity service, played by the stand-in when started with --partner: permit
// applications kept per partner account, their list and the public check of a permit number.
// It accepts only its own bearer tokens (issued through the control surface, as a partner
// sign-in would); the companion backend's tokens mean nothing here and are refused.
//
// Control surface (with --test-control):
//   POST /__control/partner/token {sub}            -> {token}
//   POST /__control/partner/issue {id}             -> assigns a permit number, status "issued"
//   POST /__control/partner/revoke {permit_number} -> marks the permit revoked

#include <map>
#include <set>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

using nlohmann::json;

// Seconds since 1970 as UTC text, so 0 gives 1970-01-01T00:00:00Z. gmtime_r fills the caller's own
// struct, where gmtime would share one between threads. A four-digit year needs 20 characters and
// the end mark, which fits the buffer.
std::string iso(int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The two lists together are all the fields a form may have, and their combined size is what the
// completeness score is measured against.
struct TypeRule {
  const char* name;
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

// The key is the permit_type_id that clients send and that is stored with the permit. The name is
// stored too, so renaming a type here does not change permits already filed.
const std::map<std::string, TypeRule> kTypes = {
    {"business", {"Business License", {"business_name", "business_type", "address", "start_date"}, {}}},
    {"construction",
     {"Construction Permit", {"project_address", "project_type", "estimated_cost", "description", "start_date"}, {}}},
    {"health", {"Health & Safety Permit", {"facility_name", "facility_type", "address"}, {"capacity"}}},
    {"vehicle", {"Vehicle / Transport Permit", {"vehicle_type", "registration"}, {"routes"}}},
    {"import_export", {"Import / Export License", {"company_name", "trade_type", "goods_category"}, {"countries"}}},
};

// Gives nullopt for a missing header, another scheme or an unknown token, and callers turn each of
// these into a 401. The scheme is compared exactly, capitals included.
std::optional<std::string> partner_subject(Server& server, const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  // The <= also refuses a header that holds the scheme and no token after it.
  if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const auto rows = server.store().query("SELECT sub FROM partner_tokens WHERE token = ?", {header.substr(kScheme.size())});
  if (rows.empty()) return std::nullopt;
  return rows[0]["sub"].get<std::string>();
}

// Expects a full permits row. permit_number and issued_at are null until the permit is issued, and
// are sent as null rather than left out.
json application(const json& row) {
  return {{"id", row["id"]},
          {"permit_number", row["permit_number"]},
          {"status", row["status"]},
          {"ai_completeness_score", row["score"]},
          {"submitted_at", row["submitted_at"]},
          {"issued_at", row["issued_at"]},
          {"permit_type_id", row["type_id"]},
          {"permit_type_name", row["type_name"]}};
}

}  // namespace

void install_partner_routes(Server& server) {
  // SQLite lets a UNIQUE column hold many NULLs, so any number of applications can wait without a
  // permit number while issued numbers stay distinct.
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS partner_tokens (token TEXT PRIMARY KEY, sub TEXT);"
      "CREATE TABLE IF NOT EXISTS permits (id TEXT PRIMARY KEY, sub TEXT, type_id TEXT, type_name TEXT,"
      " form_data TEXT, status TEXT, score INTEGER, permit_number TEXT UNIQUE, submitted_at TEXT,"
      " issued_at TEXT, expires_at TEXT, revoked INTEGER DEFAULT 0, at_s INTEGER);");

  server.get("/permits/applications", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = partner_subject(server, req);
    if (!sub) return reply_error(res, 401, "partner sign-in required");
    json list = json::array();
    // at_s has a resolution of one second, so rowid settles the order of applications filed within
    // the same second, the later one first.
    for (const auto& row : server.store().query("SELECT * FROM permits WHERE sub = ? ORDER BY at_s DESC, rowid DESC", {*sub}))
      list.push_back(application(row));
    reply_json(res, {{"data", list}});
  });

  server.post("/permits", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = partner_subject(server, req);
    if (!sub) return reply_error(res, 401, "partner sign-in required");
    const auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !(*body)["permit_type_id"].is_string() || !(*body)["form_data"].is_object())
      return reply_json(res, {{"error", "permit_type_id and form_data are required"}}, 400);
    const auto type = kTypes.find((*body)["permit_type_id"].get<std::string>());
    if (type == kTypes.end()) return reply_json(res, {{"error", "unknown permit type"}}, 400);
    const json& form = (*body)["form_data"];
    std::set<std::string> known(type->second.required.begin(), type->second.required.end());
    known.insert(type->second.optional.begin(), type->second.optional.end());
    // Runs before the required fields are checked, so an unknown field is reported ahead of a
    // missing one. It also ensures that every value is a string, which lets the loops below read
    // them without a type error. The limit of 2000 is in bytes, not characters.
    for (const auto& [key, value] : form.items()) {
      if (!known.count(key)) return reply_json(res, {{"error", "field " + key + " is not part of this permit"}}, 400);
      if (!value.is_string() || value.get_ref<const std::string&>().size() > 2000)
        return reply_json(res, {{"error", "field " + key + " must be a text"}}, 400);
    }
    int filled = 0;
    // A required field that holds only blanks counts as missing. The first one found ends the
    // request, so past this loop filled equals the number of required fields.
    for (const auto& name : type->second.required) {
      if (!form.contains(name) || form[name].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
        return reply_json(res, {{"error", "missing " + name}}, 400);
      ++filled;
    }
    // An empty optional field is accepted but does not raise the score.
    for (const auto& name : type->second.optional)
      if (form.contains(name) && !form[name].get<std::string>().empty()) ++filled;
    // The share of known fields that are filled, in percent; adding 0.5 before the cut to int
    // rounds it. A vehicle form without routes has 2 of 3, so 66.67 becomes 67, and a health form
    // without capacity has 3 of 4, so 75. Types with no optional fields get 100 once they are
    // accepted.
    const int score = int(100.0 * filled / double(known.size()) + 0.5);
    const std::string id = "pa_" + random_hex(8);
    // permit_number, issued_at and expires_at are not named here, so they stay NULL until the
    // permit is issued, and revoked takes its default of 0.
    server.store().query(
        "INSERT INTO permits (id, sub, type_id, type_name, form_data, status, score, submitted_at, at_s)"
        " VALUES (?, ?, ?, ?, ?, 'submitted', ?, ?, ?)",
        {id, *sub, type->first, type->second.name, form.dump(), score, iso(now_s()), now_s()});
    // The row is read back so that the answer has the stored values in the same shape as the list.
    reply_json(res, {{"application", application(server.store().query("SELECT * FROM permits WHERE id = ?", {id})[0])}}, 201);
  });

  server.get(R"(/permits/verify/(.+))", [&server](const httplib::Request& req, httplib::Response& res) {
    // The path arrives decoded: a number may hold "/" or blanks.
    const std::string number = req.matches[1];
    const auto rows = server.store().query("SELECT * FROM permits WHERE permit_number = ?", {number});
    // An unknown number is a normal answer, not a 404. It differs from a revoked permit, which has
    // valid false but revoked true.
    if (rows.empty()) return reply_json(res, {{"valid", false}, {"revoked", false}, {"permit_number", number}});
    const auto& row = rows[0];
    reply_json(res, {{"valid", row["revoked"] == 0},
                     {"revoked", row["revoked"] != 0},
                     {"permit_number", number},
                     {"issued_at", row["issued_at"]},
                     {"expires_at", row["expires_at"]}});
  });

  // Everything registered after this return exists only under test control, so an ordinary route
  // has to go above it.
  if (!server.options().test_control) return;
  server.http().Post("/__control/partner/token", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    const std::string token = "vm_" + random_hex(16);
    // The token is the key, so one account can hold several at once. Without a sub in the body it
    // belongs to "partner-user", and applications are then filed under that account.
    server.store().query("INSERT INTO partner_tokens VALUES (?, ?)", {token, body->value("sub", "partner-user")});
    reply_json(res, {{"token", token}});
  });
  server.http().Post("/__control/partner/issue", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    const std::string number = "PRM-" + random_hex(3);
    // The permit is given an expiry 365 days ahead: 365 * 86400 = 31536000 seconds. Setting the
    // number is what makes it findable by the verify route.
    server.store().query(
        "UPDATE permits SET status = 'issued', permit_number = ?, issued_at = ?, expires_at = ? WHERE id = ?",
        {number, iso(now_s()), iso(now_s() + 365 * 86400), body->value("id", "")});
    reply_json(res, {{"permit_number", number}});
  });
  server.http().Post("/__control/partner/revoke", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_body(req, res);
    if (!body) return;
    // The row and its number are kept, so the verify route still finds the permit and can report
    // it as revoked.
    server.store().query("UPDATE permits SET revoked = 1, status = 'revoked' WHERE permit_number = ?",
                         {body->value("permit_number", "")});
    reply_json(res, {{"ok", true}});
  });
}

}  // namespace standin

#include "server.h"

// Endpoints the front end's shell frame calls: the admin statistics (which the root layout uses
// as its administrator probe) and the pre-boot error log. In this stand-in a user is an
// administrator when the subject of the session begins with "admin" (sign in with
// {"sub": "admin-1"} through the test control surface to be one).

namespace standin {

namespace {

bool is_admin_subject(const std::string& sub) { return sub.rfind("admin", 0) == 0; }

int64_t count_rows(Store& store, const std::string& table) {
  try {
    auto rows = store.query("SELECT COUNT(*) AS n FROM " + table);
    return rows.empty() ? 0 : rows[0]["n"].get<int64_t>();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void install_shell_routes(Server& server) {
  // GET /admin/stats: 401 signed out, 403 for a user who is not an administrator.
  server.get("/admin/stats", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    if (!is_admin_subject(*sub)) {
      reply_error(res, 403, "administrators only");
      return;
    }
    auto stats = admin_stats(server.store());
    stats["users"] = count_rows(server.store(), "auth_users");
    stats["events"] = count_rows(server.store(), "events");
    reply_json(res, stats);
  });

  // POST /api/dev/log {batch: [...]}: errors reported before the application booted. Posted to
  // the page's own origin, so the path keeps its "/api".
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS dev_log (id INTEGER PRIMARY KEY, level TEXT, message TEXT,"
      " url TEXT, entry TEXT);");
  server.post("/api/dev/log", [&server](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !body->contains("batch") || !(*body)["batch"].is_array()) {
      reply_error(res, 400, "a log post needs a \"batch\" list");
      return;
    }
    int stored = 0;
    for (const auto& entry : (*body)["batch"]) {
      if (!entry.is_object()) continue;
      server.store().query("INSERT INTO dev_log (level, message, url, entry) VALUES (?,?,?,?)",
                           {entry.value("level", ""), entry.value("message", ""),
                            entry.value("url", ""), entry.dump()});
      ++stored;
    }
    reply_json(res, {{"stored", stored}});
  });
}

}  // namespace standin

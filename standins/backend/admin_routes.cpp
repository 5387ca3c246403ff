/*
 * Turns SQL over the store into JSON for the admin console. The GET handlers share one pattern:
 * require_staff first, then a query, then reply_json, and some reshape the rows in between. When
 * require_staff returns false it has already written the error reply, so the handler must return
 * at once. admin_stats takes only the store and does no role check, which leaves that to its
 * caller. The helpers assume times in whole seconds since the Unix epoch, and install_admin_routes
 * seeds the shape table before it registers the handler that reads it.
 */
#include <chrono>

#include "server.h"

// The admin console's endpoints, computed from what the stand-in holds: users, usage events
// (sessions are the events' session ids), synced turns, documents and a small shape catalog.
// Every endpoint checks the staff role itself, whatever the console shows: 401 without a valid
// session, 403 for a user who is not staff (a subject beginning with "admin" is staff here).
//
// Events named "tool_used" {tool} and "model_used" {provider, model} feed the usage figures;
// "ab_impression" / "ab_cta_click" {experiment, variant} the A/B results.

namespace standin {

namespace {

constexpr int64_t kDay = 86400;

// The clock the events are stamped with (time() may lag it by a tick at a second's turn).
int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs a query for one number, which the SQL must name n. No row, no such column, a null and a
// thrown error all give 0, so a zero from here does not prove that the query ran.
int64_t scalar(Store& store, const std::string& sql, const std::vector<nlohmann::json>& args = {}) {
  try {
    auto rows = store.query(sql, args);
    if (rows.empty() || !rows[0].contains("n") || rows[0]["n"].is_null()) return 0;
    return rows[0]["n"].get<int64_t>();
  } catch (const std::exception&) {
    return 0;
  }
}

// A zero denominator gives 0.0 instead of an infinity or NaN, neither of which JSON can carry.
// With 30 messages over 12 sessions the result is 2.5.
double ratio(int64_t a, int64_t b) { return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

const char* kIso = "strftime('%Y-%m-%dT%H:%M:%SZ', {}, 'unixepoch')";

// Splices the column into the template as raw SQL, so pass only expressions fixed in the code,
// never request input. An aggregate such as MAX(at_s) works too, and a NULL time stays NULL.
std::string iso(const std::string& column) {
  std::string s = kIso;
  return s.replace(s.find("{}"), 2, column);
}

// Sessions with at least one event in [from, to).
int64_t sessions_between(Store& s, int64_t from, int64_t to) {
  // The open upper end lets adjoining windows share a boundary without counting an event twice. A
  // session with events on both sides still counts once in each window. COUNT(DISTINCT) skips null
  // session ids.
  return scalar(s, "SELECT COUNT(DISTINCT session_id) AS n FROM events WHERE at_s >= ? AND at_s < ?", {from, to});
}

int64_t named_between(Store& s, const std::string& name, int64_t from, int64_t to) {
  return scalar(s, "SELECT COUNT(*) AS n FROM events WHERE name = ? AND at_s >= ? AND at_s < ?", {name, from, to});
}

// Can run on every start: the table is created only if absent, and a row already stored under a
// seeded name is kept as it is.
void seed_shapes(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS admin_shapes (name TEXT PRIMARY KEY, display_name TEXT NOT NULL"
      " DEFAULT '', category TEXT NOT NULL DEFAULT '', count INTEGER NOT NULL DEFAULT 0,"
      " request_count INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT '', svg_front TEXT"
      " NOT NULL DEFAULT '', svg_side TEXT NOT NULL DEFAULT '', svg_top TEXT NOT NULL DEFAULT '',"
      " is_global INTEGER NOT NULL DEFAULT 1, seq INTEGER);");
  // The shared opening of both drawings, left unclosed on purpose: each shape below appends its
  // own outline and the closing svg tag.
  const std::string dot = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 80'>"
                          "<rect width='80' height='80' fill='#000'/>";
  const std::string sphere = dot + "<circle cx='40' cy='40' r='28' fill='none' stroke='#fff'/></svg>";
  const std::string cube = dot + "<rect x='16' y='16' width='48' height='48' fill='none' stroke='#fff'/></svg>";
  // The six placeholders are bound by position, front, side and top for the first row and then for
  // the second, so the argument order must follow the rows.
  store.query("INSERT OR IGNORE INTO admin_shapes (name, display_name, category, count, source, svg_front,"
              " svg_side, svg_top, is_global, seq) VALUES ('sphere','Sphere','basic',2400,'built-in',?,?,?,1,1),"
              " ('grid','Grid','basic',5000,'built-in',?,?,?,1,2)",
              {sphere, sphere, sphere, cube, cube, cube});
}

// Copies only the fields meant for the reply, leaving out is_global and seq. The row is const, so
// indexing a missing key is undefined: the query must select each column named here.
nlohmann::json shape_row(const nlohmann::json& r) {
  return {{"name", r["name"]},           {"display_name", r["display_name"]}, {"category", r["category"]},
          {"count", r["count"]},         {"request_count", r["request_count"]}, {"source", r["source"]},
          {"svg_front", r["svg_front"]}, {"svg_side", r["svg_side"]},          {"svg_top", r["svg_top"]}};
}

}  // namespace

// Searching backwards from position 0 can match only at the very start, so "admin-1" passes while
// "my-admin" and "Admin" do not.
bool is_staff(const std::string& sub) { return sub.rfind("admin", 0) == 0; }

bool require_staff(const httplib::Request& req, httplib::Response& res) {
  const auto sub = authenticated_subject(req);
  if (!sub) {
    reply_error(res, 401, "not signed in");
    return false;
  }
  if (!is_staff(*sub)) {
    reply_error(res, 403, "staff only");
    return false;
  }
  return true;
}

nlohmann::json admin_stats(Store& s) {
  const int64_t t = now();
  // the current windows end a day ahead, so an event stamped at the very second of the request
  // (or by a clock a little ahead) is counted
  const int64_t end = t + kDay;
  // The weeks are rolling spans of seven times 86400 seconds, while today starts at midnight UTC.
  // For t = 2000000, week is 1395200, prev_week is 790400 and today is 1987200.
  const int64_t week = t - 7 * kDay, prev_week = t - 14 * kDay, today = t - t % kDay;
  const int64_t sessions_7d = sessions_between(s, week, end);
  const int64_t sessions_prev = sessions_between(s, prev_week, week);
  const int64_t messages_7d = named_between(s, "message_sent", week, end);
  const int64_t messages_prev = named_between(s, "message_sent", prev_week, week);
  // One event with a subject inside the window is enough to make the whole session identified,
  // even if its other events carry none.
  const int64_t identified = scalar(
      s, "SELECT COUNT(DISTINCT session_id) AS n FROM events WHERE at_s >= ? AND sub IS NOT NULL", {week});
  // The rows go out as the query shapes them, so the SQL aliases are the JSON keys. A failing
  // query yields an empty array, which keeps one broken list from taking down the other figures.
  auto list = [&s](const std::string& sql, const std::vector<nlohmann::json>& args) {
    nlohmann::json out = nlohmann::json::array();
    try {
      for (auto& row : s.query(sql, args)) out.push_back(row);
    } catch (const std::exception&) {
    }
    return out;
  };
  const int64_t chatted = scalar(s,
                                 "SELECT COUNT(DISTINCT session_id) AS n FROM events WHERE at_s >= ? AND"
                                 " name = 'chat_started'",
                                 {week});
  const int64_t messaged = scalar(s,
                                  "SELECT COUNT(DISTINCT session_id) AS n FROM events WHERE at_s >= ? AND"
                                  " name = 'message_sent'",
                                  {week});
  // An array keeps the steps in display order. Each step counts its sessions independently, so a
  // later one can exceed an earlier one: a session that signs in without chatting adds to the
  // first and last steps only.
  nlohmann::json funnel = nlohmann::json::array();
  funnel.push_back({{"step", "visited"}, {"count", sessions_7d}});
  funnel.push_back({{"step", "chat started"}, {"count", chatted}});
  funnel.push_back({{"step", "message sent"}, {"count", messaged}});
  funnel.push_back({{"step", "signed in"}, {"count", identified}});
  // The per-session averages divide by every session in the window, including those that sent
  // nothing. Both sides of each ratio must come from the same window.
  return {
      {"users_total", scalar(s, "SELECT COUNT(*) AS n FROM auth_users")},
      {"users_7d", scalar(s, "SELECT COUNT(*) AS n FROM auth_users WHERE created_s >= ?", {week})},
      {"active_users_7d",
       scalar(s, "SELECT COUNT(DISTINCT sub) AS n FROM events WHERE at_s >= ? AND sub IS NOT NULL", {week})},
      {"active_users_7d_prev", scalar(s,
                                      "SELECT COUNT(DISTINCT sub) AS n FROM events WHERE at_s >= ? AND at_s < ?"
                                      " AND sub IS NOT NULL",
                                      {prev_week, week})},
      {"identified_sessions_7d", identified},
      {"anonymous_sessions_7d", sessions_7d - identified},
      {"sessions_today", sessions_between(s, today, end)},
      {"sessions_7d", sessions_7d},
      {"sessions_7d_prev", sessions_prev},
      {"messages_today", named_between(s, "message_sent", today, end)},
      {"messages_7d", messages_7d},
      {"messages_per_session", ratio(messages_7d, sessions_7d)},
      {"messages_per_session_prev", ratio(messages_prev, sessions_prev)},
      {"chat_started_today", named_between(s, "chat_started", today, end)},
      {"conversations_total", scalar(s, "SELECT COUNT(*) AS n FROM sync_turns")},
      {"documents_total", scalar(s, "SELECT COUNT(*) AS n FROM documents")},
      {"top_events_7d", list("SELECT name, COUNT(*) AS count FROM events WHERE at_s >= ? GROUP BY name"
                             " ORDER BY count DESC, name LIMIT 10",
                             {week})},
      {"tool_usage_7d", list("SELECT json_extract(properties, '$.tool') AS tool, COUNT(*) AS count FROM events"
                             " WHERE name = 'tool_used' AND at_s >= ? AND tool IS NOT NULL GROUP BY tool"
                             " ORDER BY count DESC, tool",
                             {week})},
      {"model_usage_7d", list("SELECT json_extract(properties, '$.provider') AS provider,"
                              " json_extract(properties, '$.model') AS model, COUNT(*) AS count FROM events"
                              " WHERE name = 'model_used' AND at_s >= ? AND model IS NOT NULL"
                              " GROUP BY provider, model ORDER BY count DESC, model",
                              {week})},
      {"web_to_app_funnel", funnel},
  };
}

// The handlers capture the server by reference, so it must outlive them.
void install_admin_routes(Server& server) {
  seed_shapes(server.store());

  server.get("/admin/users", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // Correlated subqueries keep users who have no events or turns, with zero counts and a null
    // last_seen. Joining events and turns directly would multiply the rows and inflate the message
    // count.
    auto rows = server.store().query(
        "SELECT u.sub AS id, NULLIF(u.email, '') AS email, " + iso("u.created_s") +
        " AS created_at, (SELECT COUNT(*) FROM events e WHERE e.sub = u.sub AND e.name = 'message_sent')"
        " AS message_count, (SELECT COUNT(DISTINCT e.session_id) FROM events e WHERE e.sub = u.sub)"
        " AS session_count, (SELECT " + iso("MAX(e.at_s)") + " FROM events e WHERE e.sub = u.sub)"
        " AS last_seen, (SELECT COUNT(DISTINCT t.device_id) FROM sync_turns t WHERE t.sub = u.sub)"
        " AS device_count FROM auth_users u ORDER BY u.created_s DESC, u.sub");
    reply_json(res, rows);
  });

  server.get("/admin/sessions", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // A comparison yields 0 or 1 in SQLite, so SUM counts the matching events and MAX tells
    // whether there was one. Because the filter runs before grouping, first_seen is the first
    // event inside the seven days, not necessarily the session's first ever.
    auto rows = server.store().query(
        "SELECT session_id, " + iso("MIN(at_s)") + " AS first_seen, " + iso("MAX(at_s)") +
            " AS last_seen, SUM(name = 'message_sent') AS message_count,"
            " MAX(name = 'chat_started') AS chat_started, MAX(sub IS NOT NULL) AS is_identified"
            " FROM events WHERE at_s >= ? AND session_id IS NOT NULL AND session_id != ''"
            " GROUP BY session_id ORDER BY MAX(at_s) DESC LIMIT 500",
        {now() - 7 * kDay});
    for (auto& row : rows) {
      // SQLite hands the flags back as integers; the reply carries real booleans.
      row["chat_started"] = row["chat_started"].get<int64_t>() != 0;
      row["is_identified"] = row["is_identified"].get<int64_t>() != 0;
    }
    reply_json(res, rows);
  });

  server.get("/admin/events", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // The id breaks ties between events stamped in the same second, which keeps the order stable
    // between calls.
    auto rows = server.store().query("SELECT id, " + iso("at_s") +
                                     " AS created_at, name, session_id, sub AS user_id, properties FROM events"
                                     " ORDER BY at_s DESC, id DESC LIMIT 200");
    for (auto& row : rows) {
      const auto text = row["properties"].is_string() ? row["properties"].get<std::string>() : "";
      // Properties are stored as text and sent as nested JSON. With exceptions turned off,
      // malformed text parses to a discarded value, which would not serialize as valid JSON, so
      // the next line turns it into null. One bad event therefore cannot fail the whole list.
      row["properties"] = text.empty() ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
      if (row["properties"].is_discarded()) row["properties"] = nullptr;
    }
    reply_json(res, rows);
  });

  server.get("/admin/ab", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // SQLite lets WHERE use the output aliases, so the null checks apply to the extracted values
    // and drop events that lack an experiment or a variant.
    auto rows = server.store().query(
        "SELECT json_extract(properties, '$.experiment') AS experiment,"
        " json_extract(properties, '$.variant') AS variant,"
        " SUM(name = 'ab_impression') AS impressions, SUM(name = 'ab_cta_click') AS clicks,"
        " MIN(id) AS first_id FROM events WHERE name IN ('ab_impression', 'ab_cta_click')"
        " AND experiment IS NOT NULL AND variant IS NOT NULL GROUP BY experiment, variant"
        " ORDER BY experiment, variant");
    nlohmann::json out = nlohmann::json::array();
    for (auto& row : rows) {
      const auto shown = row["impressions"].get<int64_t>(), clicks = row["clicks"].get<int64_t>();
      // The rate is a percentage: 3 clicks on 40 impressions give 7.5. Clicks without any
      // impression give 0.
      out.push_back({{"experiment", row["experiment"]},
                     {"variant", row["variant"]},
                     {"impressions", shown},
                     {"clicks", clicks},
                     {"ctr", ratio(clicks, shown) * 100.0}});
    }
    reply_json(res, out);
  });

  server.get("/admin/shapes/catalog", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // Both start as explicit arrays so that an empty group is sent as [] and not null.
    nlohmann::json globals = nlohmann::json::array(), user_only = nlohmann::json::array();
    for (auto& row : server.store().query("SELECT * FROM admin_shapes ORDER BY seq, name"))
      (row["is_global"].get<int64_t>() ? globals : user_only).push_back(shape_row(row));
    reply_json(res, {{"globals", globals}, {"user_only", user_only}});
  });

  // Test control: POST /__control/admin/shapes {name, ..., global?} adds or replaces a shape.
  if (server.options().test_control) {
    server.http().Post("/__control/admin/shapes", [&server](const httplib::Request& req, httplib::Response& res) {
      auto body = parse_body(req, res);
      if (!body) return;
      // This check must come before the lookups below: indexing a const object by a missing key is
      // undefined, and value() throws on anything but an object.
      if (!body->is_object() || !body->contains("name")) {
        reply_error(res, 400, "a shape needs a name");
        return;
      }
      const auto& b = *body;
      // A replacement is a fresh row, so fields left out fall back to their defaults instead of
      // keeping their old values. It also moves to the end: with only the two seeded shapes,
      // posting "sphere" again gives it seq 3, after "grid". The defaults cover missing keys only;
      // a field present with an incompatible type, such as a string count, makes value() throw.
      server.store().query(
          "INSERT OR REPLACE INTO admin_shapes (name, display_name, category, count, request_count, source,"
          " svg_front, svg_side, svg_top, is_global, seq) VALUES (?,?,?,?,?,?,?,?,?,?,"
          " (SELECT COALESCE(MAX(seq), 0) + 1 FROM admin_shapes))",
          {b["name"], b.value("display_name", ""), b.value("category", ""), b.value("count", 0),
           b.value("request_count", 0), b.value("source", ""), b.value("svg_front", ""), b.value("svg_side", ""),
           b.value("svg_top", ""), b.value("global", true) ? 1 : 0});
      reply_json(res, {{"ok", true}});
    });
  }
}

}  // namespace standin

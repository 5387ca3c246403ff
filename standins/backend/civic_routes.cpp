// Civic endpoints of the backend stand-in: the country dashboards' statistics and economic
// indicators, community missions and government programs with sign-ups and enrolments kept
// per user, civic feedback reports (the statistics are counted from them), and the network
// location guess.
//
// Fixtures: each of the nine civic countries has two community missions, two government
// programs and a few World Bank style indicators (fixed figures; the projection is the linear
// trend of the series). The location guess of a loopback caller is empty; tests script other
// answers through the control surface.

#include <algorithm>
#include <map>
#include <set>

#include "helpers.h"
#include "iso_time.h"
#include "server.h"

namespace standin {

namespace {

using nlohmann::json;

// Current time as text, stored in joined_at; /missions/mine sorts on that column as a string.
std::string iso_now() { return iso_of_ms(now_ms()); }

// The order matters: indicators_for scales its figures by a country's position here, so moving an
// entry changes the numbers of the countries it shifts. seed walks the same list, so a code added
// here gets its missions and programs the next time the routes are installed.
const std::vector<std::string> kCountries = {"USA", "JAM", "TTO", "BRB", "GUY",
                                             "ATG", "GRD", "LCA", "VCT"};

// The categories a feedback report may carry; /civic/feedback refuses others with 400. Each
// accepted value also becomes part of a ministry id in /civic/stats.
const std::set<std::string> kCategories = {
    "infrastructure", "transportation", "public_safety", "health",        "environment",
    "education",      "housing",        "utilities",     "recreation",    "social_services",
    "animal_control", "noise_nuisance", "government",    "veterans",      "mental_health",
    "labor",          "homelessness",   "civil_rights",  "disaster",      "aging"};

// Exact, case-sensitive match. The statistics and indicator routes answer 404 when it fails; the
// mission and program lists do not call it and give an empty list for an unlisted code.
bool is_country(const std::string& code3) {
  return std::find(kCountries.begin(), kCountries.end(), code3) != kCountries.end();
}

// One indicator with a linear-trend projection one year past its series.
json indicator(const std::string& code, const std::string& label, const std::string& unit,
               double base, double step, int first_year, int years) {
  // Needs years of at least 2: with a single point the divisor of the slope is zero, and with none
  // there is no last entry to read.
  json series = json::array();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < years; ++i) {
    // A straight line with a small zigzag: odd years sit 0.3 step above it and even ones 0.2 step
    // below. With base 1.5 and step 0.1 the series starts 1.48, 1.63, 1.68.
    const double v = base + step * i + (i % 2 ? step * 0.3 : -step * 0.2);
    series.push_back({{"year", first_year + i}, {"value", v}});
    // Running sums for a least-squares fit, with the index i as x rather than the year, which
    // keeps the numbers small.
    sx += i, sy += v, sxx += double(i) * i, sxy += i * v;
  }
  const double n = years;
  // For nine years sx is 36 and sxx is 204, so the divisor is 9 * 204 - 36 * 36 = 540.
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / n;
  const json& last = series.back();
  // The last index is n - 1, so evaluating the line at n gives the following year: a series for
  // 2015 to 2023 is projected to 2024. For base 1.5 and step 0.1 that is about 2.402.
  return {{"code", code},         {"label", label},
          {"unit", unit},         {"latest", last["value"]},
          {"latest_year", last["year"]}, {"series", series},
          {"projection", intercept + slope * n}};
}

// Expects a code that passed is_country; an unlisted one would get the index just past the table
// and still produce figures.
json indicators_for(const std::string& code3) {
  // Scale the figures by the country's place in the table so that countries differ.
  const auto index = double(std::find(kCountries.begin(), kCountries.end(), code3) - kCountries.begin());
  // The USA is first, with index 0, and has its own GDP base; the others grow by 4.0e9 per place,
  // so JAM at index 1 gets 8.0e9. The remaining indicators use the index alone: JAM's unemployment
  // starts from 4.0 + 1 = 5.0.
  const double gdp = code3 == "USA" ? 2.1e13 : (1.0 + index) * 4.0e9;
  return json::array({
      indicator("NY.GDP.MKTP.CD", "GDP", "US$", gdp, gdp * 0.03, 2015, 9),
      indicator("NY.GDP.MKTP.KD.ZG", "GDP growth", "% annual", 1.5 + index * 0.2, 0.1, 2015, 9),
      indicator("FP.CPI.TOTL.ZG", "Inflation", "% annual", 2.0 + index * 0.3, 0.15, 2015, 9),
      indicator("SL.UEM.TOTL.ZS", "Unemployment", "% of labor force", 4.0 + index, -0.1, 2015, 9),
  });
}

// Can run again on an existing database: tables are made only if absent and fixture rows are
// ignored when their id is present, so sign-ups and reports survive. For the same reason, editing
// a fixture's text here does not alter a row already stored.
void seed(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS civic_feedback (id INTEGER PRIMARY KEY, sub TEXT, country TEXT,"
      " state TEXT, city TEXT, category TEXT, subcategory TEXT, title TEXT, description TEXT,"
      " at_ms INTEGER);"
      "CREATE TABLE IF NOT EXISTS community_missions (id TEXT PRIMARY KEY, country TEXT,"
      " title TEXT, description TEXT, category TEXT, steps TEXT, completion_count INTEGER);"
      "CREATE TABLE IF NOT EXISTS mission_signups (sub TEXT, mission_id TEXT, status TEXT,"
      " joined_at TEXT, PRIMARY KEY (sub, mission_id));"
      "CREATE TABLE IF NOT EXISTS gov_programs (id TEXT PRIMARY KEY, country TEXT, title TEXT,"
      " description TEXT, category TEXT, difficulty TEXT, points TEXT);"
      "CREATE TABLE IF NOT EXISTS gov_enrolments (sub TEXT, program_id TEXT, joined_at TEXT,"
      " PRIMARY KEY (sub, program_id));");
  for (const auto& c : kCountries) {
    // Fixture ids use the lower-case code, so JAM yields cm-jam-1 and gp-jam-1. They are the
    // primary keys that INSERT OR IGNORE relies on, so they must stay the same between runs.
    const std::string lower = [&] {
      std::string s = c;
      // The cast matters because std::tolower is undefined for negative char values.
      for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    // No column list is given, so the values must follow the column order of CREATE TABLE. The
    // steps go in as JSON text, which community_mission parses back into a list.
    store.query(
        "INSERT OR IGNORE INTO community_missions VALUES (?, ?, ?, ?, ?, ?, 0)",
        {"cm-" + lower + "-1", c, "Map the potholes on your street",
         "Walk your street and log every pothole you find.", "infrastructure",
         json::array({"Walk your street", "Photograph each pothole", "Send one report"}).dump()});
    // NULL steps make community_mission leave the "steps" key out of the answer.
    store.query("INSERT OR IGNORE INTO community_missions VALUES (?, ?, ?, ?, ?, NULL, 0)",
                {"cm-" + lower + "-2", c, "Clean up a beach or park",
                 "Join neighbours for a morning clean-up.", "environment"});
    // Points are text, so clients receive "50" as a JSON string and not as a number.
    store.query("INSERT OR IGNORE INTO gov_programs VALUES (?, ?, ?, ?, ?, ?, ?)",
                {"gp-" + lower + "-1", c, "Youth apprenticeship scheme",
                 "Paid apprenticeships with public agencies.", "labor", "beginner", "50"});
    // With NULL difficulty and points, gov_program omits both keys, so the fixtures cover the full
    // and the sparse form of a program.
    store.query("INSERT OR IGNORE INTO gov_programs VALUES (?, ?, ?, ?, ?, NULL, NULL)",
                {"gp-" + lower + "-2", c, "Disaster preparedness volunteers",
                 "Train as a community emergency volunteer.", "disaster"});
  }
}

// Turns a full community_missions row into its JSON form. The sign-up count is not stored but
// queried for each mission on each call, so it reflects sign-ups made after the row was read.
json community_mission(Store& store, const json& row) {
  const auto counts = store.query("SELECT COUNT(*) AS n FROM mission_signups WHERE mission_id = ?",
                                  {row["id"]});
  json m = {{"id", row["id"]},
            {"title", row["title"]},
            {"description", row["description"]},
            {"category", row["category"]},
            {"signup_count", counts[0]["n"]},
            {"completion_count", row["completion_count"]},
            {"country", row["country"]}};
  if (row["steps"].is_string()) m["steps"] = json::parse(row["steps"].get<std::string>());
  return m;
}

// The optional fields are copied only when they hold text, so a NULL column becomes an absent key
// instead of a JSON null.
json gov_program(const json& row) {
  json p = {{"id", row["id"]},
            {"title", row["title"]},
            {"description", row["description"]},
            {"category", row["category"]}};
  if (row["difficulty"].is_string()) p["difficulty"] = row["difficulty"];
  if (row["points"].is_string()) p["points"] = row["points"];
  return p;
}

// A required text of at most `limit` characters (code points), trimmed of nothing.
bool text_within(const json& body, const char* key, std::size_t limit, bool required) {
  // The body must already be known to be an object. An absent key is fine for an optional field,
  // but a key that is present must hold a string, so an explicit null is refused even there.
  if (!body.contains(key)) return !required;
  if (!body[key].is_string()) return false;
  const auto& s = body[key].get_ref<const std::string&>();
  std::size_t points = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
  // once: "é" is the two bytes C3 A9 but adds 1.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++points;
  // A required text needs at least one character, though a single space is enough; an optional one
  // may be empty.
  return (!required || points > 0) && points <= limit;
}

}  // namespace

// Creates the tables before the routes that query them. The handlers keep a reference to the
// server, so it must outlive them.
void install_civic_routes(Server& server) {
  seed(server.store());

  // The pattern takes exactly three capital letters, so a lower-case code does not reach this
  // handler.
  server.get(R"(/civic/stats/([A-Z]{3}))", [&server](const httplib::Request& req, httplib::Response& res) {
    const std::string code3 = req.matches[1];
    if (!is_country(code3)) return reply_error(res, 404, "unknown country");
    auto& store = server.store();
    const auto total = store.query("SELECT COUNT(*) AS n FROM civic_feedback WHERE country = ?", {code3});
    // The second sort key puts categories with equal counts in a fixed order, so repeated calls
    // answer alike.
    const auto rows = store.query(
        "SELECT category, COUNT(*) AS count FROM civic_feedback WHERE country = ? GROUP BY category"
        " ORDER BY count DESC, category",
        {code3});
    json by_category = json::array(), by_ministry = json::array();
    for (const auto& r : rows) {
      by_category.push_back({{"category", r["category"]}, {"count", r["count"]}});
      const std::string cat = r["category"];
      // Ministries are derived one to one from categories, with the same counts and order:
      // "health" becomes "min-health", "Ministry of health".
      by_ministry.push_back({{"ministry_id", "min-" + cat}, {"name", "Ministry of " + cat}, {"count", r["count"]}});
    }
    reply_json(res, {{"total", total[0]["n"]}, {"by_category", by_category}, {"by_ministry", by_ministry}});
  });

  // Captures nothing because the figures are computed from the code alone, without the store.
  server.get(R"(/intel/macro/([A-Z]{3}))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string code3 = req.matches[1];
    if (!is_country(code3)) return reply_error(res, 404, "unknown country");
    reply_json(res, {{"country", code3}, {"indicators", indicators_for(code3)}});
  });

  server.get(R"(/missions/country/([A-Z]{3}))", [&server](const httplib::Request& req, httplib::Response& res) {
    auto& store = server.store();
    json list = json::array();
    for (const auto& row : store.query("SELECT * FROM community_missions WHERE country = ? ORDER BY id",
                                       {std::string(req.matches[1])}))
      list.push_back(community_mission(store, row));
    reply_json(res, {{"missions", list}});
  });

  server.get("/missions/mine", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    json list = json::array();
    // m.* supplies the columns community_mission reads, while the sign-up's status is renamed to
    // my_status. The inner join drops a sign-up whose mission row no longer exists.
    for (const auto& row : store.query(
             "SELECT m.*, s.status AS my_status, s.joined_at FROM mission_signups s JOIN"
             " community_missions m ON m.id = s.mission_id WHERE s.sub = ? ORDER BY s.joined_at",
             {*sub})) {
      json m = community_mission(store, row);
      m["my_status"] = row["my_status"];
      m["joined_at"] = row["joined_at"];
      list.push_back(m);
    }
    reply_json(res, {{"missions", list}});
  });

  server.post(R"(/missions/([^/]+)/signup)", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    const std::string id = req.matches[1];
    const auto rows = store.query("SELECT * FROM community_missions WHERE id = ?", {id});
    // Checked before the insert, so no sign-up is stored for an id without a mission.
    if (rows.empty()) return reply_error(res, 404, "unknown mission");
    // The primary key on user and mission turns a repeated sign-up into a no-op: the first
    // joined_at stays and the count does not rise.
    store.query("INSERT OR IGNORE INTO mission_signups VALUES (?, ?, 'joined', ?)", {*sub, id, iso_now()});
    // Built after the insert, so the signup_count in the reply already includes this user.
    reply_json(res, {{"mission", community_mission(store, rows[0])}});
  });

  server.get(R"(/missions/gov/([A-Z]{3}))", [&server](const httplib::Request& req, httplib::Response& res) {
    json list = json::array();
    for (const auto& row : server.store().query("SELECT * FROM gov_programs WHERE country = ? ORDER BY id",
                                                {std::string(req.matches[1])}))
      list.push_back(gov_program(row));
    reply_json(res, {{"missions", list}});
  });

  // Joining programs and the user's partner enrolments: missions_routes.cpp.

  server.post("/civic/feedback", [&server](const httplib::Request& req, httplib::Response& res) {
    // The session is checked before the body is read, so a caller who is not signed in gets 401
    // even with a malformed report.
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    const auto body = parse_body(req, res);
    if (!body) return;
    // The order matters: is_object guards the lookups in text_within, and the category must pass
    // as a string before it is read as one for the set lookup.
    if (!body->is_object() || !text_within(*body, "country", 3, true) ||
        !text_within(*body, "category", 40, true) || !kCategories.count((*body)["category"].get<std::string>()) ||
        !text_within(*body, "title", 200, true) || !text_within(*body, "description", 1000, true) ||
        !text_within(*body, "state", 200, false) || !text_within(*body, "city", 200, false) ||
        !text_within(*body, "subcategory", 200, false))
      return reply_error(res, 400, "invalid report");
    // The body is const here, and looking up a missing key on a const object is undefined in
    // nlohmann::json, hence the contains test. Absent optional fields become null.
    auto text = [&](const char* key) -> json { return body->contains(key) ? (*body)[key] : json(nullptr); };
    const int64_t id = server.store().insert("INSERT INTO civic_feedback (sub, country, state, city, category, subcategory,"
                         " title, description, at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {*sub, text("country"), text("state"), text("city"), text("category"),
                          text("subcategory"), text("title"), text("description"), now_ms()});
    reply_json(res, {{"id", id}, {"status", "submitted"}}, 201);
  });

  // A loopback caller has no known place.
  server.get("/geo/ip", [](const httplib::Request&, httplib::Response& res) { reply_json(res, json::object()); });
}

}  // namespace standin

// Mission endpoints of the backend stand-in: the partner missions (catalogue, the user's
// enrolments, recommendations, one by id) and joining or leaving through the government join
// path, which also enrols in the countries' government programs (civic_routes.cpp keeps those
// programs). Enrolments are kept per user; a mission's current participants are its seeded
// count plus its enrolments. Tests script failures and other answers through the control surface.

#include <cmath>

#include "helpers.h"
#include "iso_time.h"
#include "server.h"

namespace standin {

namespace {

using nlohmann::json;

std::string iso_now() { return iso_of_ms(now_ms()); }

// Can run at every start: existing tables and rows are left alone. For the same reason, an edit to
// a seed row below does not reach a database file that already holds its id.
void seed(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS partner_missions (id TEXT PRIMARY KEY, title TEXT, description"
      " TEXT, status TEXT, difficulty TEXT, base_participants INTEGER, max_participants INTEGER,"
      " duration REAL, location TEXT, mission_type TEXT, start_date TEXT, end_date TEXT,"
      " goal_name TEXT, tags TEXT);"
      "CREATE TABLE IF NOT EXISTS partner_enrolments (sub TEXT, mission_id TEXT, status TEXT,"
      " joined_at TEXT, completed_at TEXT, PRIMARY KEY (sub, mission_id));");
  // Only start, end and goal may be null here; the other strings go into the query as they are.
  struct Row {
    const char *id, *title, *description, *status, *difficulty;
    int base, max;
    double duration;
    const char *location, *type, *start, *end, *goal, *tags;
  };
  const Row rows[] = {
      {"pm-1", "Teach a neighbour to code", "Spend two evenings helping a neighbour write a first program.",
       "active", "beginner", 0, 20, 4, "Kingston, Jamaica", "volunteer", "2026-03-05T09:00:00Z",
       "2027-06-30T17:00:00Z", "Digital literacy", "education,technology"},
      {"pm-2", "Audit bus stop accessibility", "Check ramps, shelters and signs at the bus stops near you.",
       "active", "intermediate", 7, 30, 6, "Port of Spain, Trinidad", "field survey", "2026-04-01T09:00:00Z",
       nullptr, nullptr, "transportation,accessibility"},
      {"pm-3", "Record oral histories", "Interview elders about how the town has changed.",
       "completed", "advanced", 12, 12, 10, "Bridgetown, Barbados", "research", nullptr, nullptr,
       "Heritage archive", "culture,writing"},
      {"pm-4", "Storm shelter drill", "Help run the yearly storm shelter drill.", "cancelled", "expert", 3,
       15, 3, "St. George's, Grenada", "emergency", nullptr, nullptr, nullptr, "safety,disaster"},
  };
  // A JSON string cannot be built from a null pointer, so a null becomes JSON null.
  // partner_mission later leaves such a field out of the answer.
  auto text = [](const char* s) { return s ? json(s) : json(nullptr); };
  for (const auto& r : rows)
    store.query("INSERT OR IGNORE INTO partner_missions VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                {r.id, r.title, r.description, r.status, r.difficulty, r.base, r.max, r.duration,
                 r.location, r.type, text(r.start), text(r.end), text(r.goal), r.tags});
}

// The row must carry all the partner_missions columns under their own names, from SELECT * or p.*
// in a join. Enrolments are counted afresh on each call, so nothing has to be updated on joining
// or leaving: pm-2 is seeded with 7, and two enrolments make it 9.
json partner_mission(Store& store, const json& row) {
  const auto enrolled = store.query("SELECT COUNT(*) AS n FROM partner_enrolments WHERE mission_id = ?",
                                    {row["id"]});
  json m = {{"id", row["id"]},
            {"title", row["title"]},
            {"description", row["description"]},
            {"status", row["status"]},
            {"difficultyLevel", row["difficulty"]},
            {"currentParticipants", row["base_participants"].get<int64_t>() + enrolled[0]["n"].get<int64_t>()},
            {"maxParticipants", row["max_participants"]},
            {"estimatedDuration", row["duration"]},
            {"location", row["location"]},
            {"missionType", row["mission_type"]}};
  // These three columns can be NULL, and then the key is absent rather than null. For pm-2 the
  // answer has startDate but neither endDate nor goalName.
  for (const auto& [field, column] : {std::pair{"startDate", "start_date"}, {"endDate", "end_date"},
                                      {"goalName", "goal_name"}})
    if (row[column].is_string()) m[field] = row[column];
  return m;
}

// A government program in the shape of a partner mission (its enrolments are listed as the
// user's partner enrolments).
json program_mission(Store& store, const json& row) {
  const auto enrolled =
      store.query("SELECT COUNT(*) AS n FROM gov_enrolments WHERE program_id = ?", {row["id"]});
  return {{"id", row["id"]},
          {"title", row["title"]},
          {"description", row["description"]},
          {"status", "active"},
          {"difficultyLevel", row["difficulty"].is_string() ? row["difficulty"] : json("beginner")},
          {"currentParticipants", enrolled[0]["n"]},
          {"maxParticipants", 100},
          {"estimatedDuration", 4},
          {"location", row["country"]},
          {"missionType", "government"}};
}

}  // namespace

void install_missions_routes(Server& server) {
  // Seeding comes before the routes are registered, so the handlers can rely on both partner
  // tables.
  seed(server.store());

  server.get("/missions/vorame/list", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    json list = json::array();
    // No filter on status: cancelled and completed missions are listed too, each with its status.
    for (const auto& row : store.query("SELECT * FROM partner_missions ORDER BY id"))
      list.push_back(partner_mission(store, row));
    reply_json(res, {{"missions", list}});
  });

  // The user's enrolments: partner missions first, then government programs, oldest first.
  server.get("/missions/vorame/mine", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    json list = json::array();
    // Both tables have a status column. The enrolment's is renamed so that the row's plain status
    // stays the mission's, which partner_mission reads when it gets this same row.
    for (const auto& e : store.query(
             "SELECT e.status AS enrolment_status, e.joined_at, e.completed_at, p.* FROM"
             " partner_enrolments e JOIN partner_missions p ON p.id = e.mission_id WHERE e.sub = ?"
             " ORDER BY e.joined_at, p.id",
             {*sub})) {
      // The enrolment id is derived from the mission id, for example "enr-pm-1". It is stable
      // between calls and unique within one user's partner list, but two users in the same mission
      // get the same id.
      json item = {{"id", "enr-" + e["id"].get<std::string>()},
                   {"missionId", e["id"]},
                   {"status", e["enrolment_status"]},
                   {"joinedAt", e["joined_at"]},
                   {"mission", partner_mission(store, e)}};
      if (e["completed_at"].is_string()) item["completedAt"] = e["completed_at"];
      list.push_back(item);
    }
    // A government enrolment is reported as "active" with no completion date. The joined row has
    // the program's columns plus joined_at, so it can go straight to program_mission.
    for (const auto& row : store.query(
             "SELECT p.*, e.joined_at FROM gov_enrolments e JOIN gov_programs p ON p.id ="
             " e.program_id WHERE e.sub = ? ORDER BY e.joined_at",
             {*sub}))
      list.push_back({{"id", "enr-" + row["id"].get<std::string>()},
                      {"missionId", row["id"]},
                      {"status", "active"},
                      {"joinedAt", row["joined_at"]},
                      {"mission", program_mission(store, row)}});
    reply_json(res, {{"missions", list}});
  });

  // Recommendations: the open missions the user has not joined, scored by how many places are
  // left and how short they are.
  server.get("/missions/vorame/matches", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    json list = json::array();
    for (const auto& row : store.query(
             "SELECT * FROM partner_missions WHERE status = 'active' AND id NOT IN (SELECT mission_id"
             " FROM partner_enrolments WHERE sub = ?) ORDER BY id",
             {*sub})) {
      const json mission = partner_mission(store, row);
      // The share of places still free. The cast to double comes before the division, which would
      // otherwise be a whole-number one and lose the fraction; the max with 1 prevents a division
      // by zero when a mission has no capacity.
      const double left = double(mission["maxParticipants"].get<int64_t>() - mission["currentParticipants"].get<int64_t>()) /
                          std::max<int64_t>(1, mission["maxParticipants"].get<int64_t>());
      // An empty mission starts from 90 and a full one from 55, less one point per unit of
      // duration. With seeded counts only, pm-1 (0 of 20, duration 4) gets 55 + 35 - 4 = 86, and
      // pm-2 (7 of 30, duration 6) gets 55 + 26.83 - 6, rounded to 76.
      const int score = int(std::lround(55 + 35 * left - row["duration"].get<double>()));
      json reasons = json::array();
      const std::string tags = row["tags"].get<std::string>();
      // Splits the comma-separated tags, one reason for each. find gives npos after the last tag,
      // so min cuts it to the length and the next start lies past the end. "education,technology"
      // has commas at 9 and then 20 (its length), so start goes 0, 10, 21 and the loop stops.
      // Empty tags give no reason.
      for (size_t start = 0; start < tags.size();) {
        const size_t comma = std::min(tags.find(',', start), tags.size());
        reasons.push_back("Matches your interest in " + tags.substr(start, comma - start));
        start = comma + 1;
      }
      reasons.push_back("Places are still open");
      list.push_back({{"mission", mission}, {"matchScore", score}, {"reasons", reasons}});
    }
    reply_json(res, {{"matches", list}});
  });

  // One mission by id: a partner mission in `mission`, a government program as the bare record.
  server.get(R"(/missions/vorame/detail/([^/]+))", [&server](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) return reply_error(res, 401, "not signed in");
    auto& store = server.store();
    const std::string id = req.matches[1];
    // Partner missions are looked up first, so an id present in both tables answers as the partner
    // mission.
    const auto rows = store.query("SELECT * FROM partner_missions WHERE id = ?", {id});
    if (!rows.empty()) return reply_json(res, {{"mission", partner_mission(store, rows[0])}});
    const auto programs = store.query("SELECT * FROM gov_programs WHERE id = ?", {id});
    if (!programs.empty()) return reply_json(res, program_mission(store, programs[0]));
    reply_json(res, {{"message", "Mission not found"}}, 404);
  });

  // Joining (POST) or leaving (DELETE) a partner mission or a government program.
  auto enrolment = [&server](bool join) {
    return [&server, join](const httplib::Request& req, httplib::Response& res) {
      const auto sub = authenticated_subject(req);
      if (!sub) return reply_error(res, 401, "not signed in");
      auto& store = server.store();
      const std::string id = req.matches[1];
      const auto partner = store.query("SELECT status FROM partner_missions WHERE id = ?", {id});
      // The id decides which table is changed. Every partner branch returns inside this block, so
      // the code below it deals with government programs only.
      if (!partner.empty()) {
        if (join) {
          const std::string status = partner[0]["status"];
          // Only joining depends on the status; a user can still leave a mission that has been
          // cancelled or completed. The text is sent under both message and error.
          if (status == "cancelled" || status == "completed")
            return reply_json(res, {{"message", "This mission is not open for new members"},
                                    {"error", "This mission is not open for new members"}}, 409);
          // The primary key (sub, mission_id) turns a second join into a no-op that keeps the
          // first joined_at and still answers ok.
          store.query("INSERT OR IGNORE INTO partner_enrolments VALUES (?, ?, 'active', ?, NULL)",
                      {*sub, id, iso_now()});
        } else {
          // Deleting a row that is not there is no error, so leaving twice, or without having
          // joined, also answers ok.
          store.query("DELETE FROM partner_enrolments WHERE sub = ? AND mission_id = ?", {*sub, id});
        }
        return reply_json(res, {{"ok", true}});
      }
      // Checked for both directions, so leaving an unknown program is a 404 too.
      if (store.query("SELECT id FROM gov_programs WHERE id = ?", {id}).empty())
        return reply_json(res, {{"message", "Program not found"}, {"error", "Program not found"}}, 404);
      if (join)
        store.query("INSERT OR IGNORE INTO gov_enrolments VALUES (?, ?, ?)", {*sub, id, iso_now()});
      else
        store.query("DELETE FROM gov_enrolments WHERE sub = ? AND program_id = ?", {*sub, id});
      reply_json(res, {{"ok", true}});
    };
  };
  // Both directions share one path, and the HTTP method alone picks the handler. The pattern takes
  // a single path segment as the id.
  server.post(R"(/missions/gov/([^/]+)/join)", enrolment(true));
  server.del(R"(/missions/gov/([^/]+)/join)", enrolment(false));
}

}  // namespace standin

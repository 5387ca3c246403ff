// Personal-tools endpoints of the backend stand-in: the daily brief, document generation, and
// the insights, recommendations, skill gaps and activity the insights page shows. Everything
// is worked out from what the signed-in user has stored here (documents, usage events and the
// context their devices synchronised), so two users never see each other's data.
//
// Scripting, for tests and demos: a generation topic holding "#markdown " answers the rest of
// the topic, as it stands, as the document.

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

// localtime_r fills the caller's struct, where localtime would share one buffer between the
// threads that serve requests.
std::tm local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The stand-in's calendar day, "YYYY-MM-DD" in its local time.
std::string local_day() {
  // The text needs 10 characters and its terminator, which fits the 16-byte buffer.
  std::tm tm = local_now();
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Takes seconds since the epoch, not milliseconds: 86400 gives "1970-01-02T00:00:00Z". The
// trailing Z is true only because gmtime_r is used here, not the local time of local_now.
std::string iso_utc(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Sends the 401 itself, so a handler only has to return when the result is empty; a second reply
// there would overwrite this one.
std::optional<std::string> require_user(const httplib::Request& req, httplib::Response& res) {
  auto sub = authenticated_subject(req);
  if (!sub) reply_error(res, 401, "not signed in");
  return sub;
}

// Gives an empty string when the value is no object, the key is absent or its value is no text, so
// callers test one case only. The key is checked before the lookup because a const lookup of a
// missing key is not allowed.
std::string text_of(const nlohmann::json& value, const char* key) {
  return value.is_object() && value.contains(key) && value[key].is_string()
             ? value[key].get<std::string>()
             : std::string();
}

// 1 gives "1 document", while 0 and 3 give "0 documents" and "3 documents".
std::string plural(int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The newest synchronised value of each context key of the user, parsed as JSON (a value that
// is no JSON is left out).
std::map<std::string, nlohmann::json> context_of(Server& server, const std::string& sub) {
  std::map<std::string, nlohmann::json> out;
  // Oldest first, so that each later row of a key overwrites the earlier one in the map; seq
  // settles rows with the same time. Reversing the order would bring back the oldest values.
  const auto rows = server.store().query(
      "SELECT key, value FROM sync_context WHERE sub = ? ORDER BY updated_ms, seq", {sub});
  for (const auto& row : rows) {
    // The last argument turns exceptions off, so one bad row is skipped instead of failing the
    // request. If the newest row of a key is bad, the value before it stays in the map.
    auto parsed = nlohmann::json::parse(row["value"].get<std::string>(), nullptr, false);
    if (!parsed.is_discarded()) out[row["key"].get<std::string>()] = std::move(parsed);
  }
  return out;
}

// The objects of a context list (empty when the key is absent or holds no list).
std::vector<nlohmann::json> list_of(const std::map<std::string, nlohmann::json>& context,
                                    const std::string& key) {
  // Returns copies, so the result does not depend on the context map. Items that are no objects
  // are dropped, and the size can therefore be smaller than that of the stored list.
  std::vector<nlohmann::json> out;
  auto it = context.find(key);
  if (it == context.end() || !it->second.is_array()) return out;
  for (const auto& item : it->second)
    if (item.is_object()) out.push_back(item);
  return out;
}

// A goal's words: the health page's name, the profile's description, or a career title.
std::string goal_text(const nlohmann::json& goal) {
  // The first key with a non-empty text wins, in this order: {"name": "", "title": "Lead a team"}
  // gives "Lead a team". A goal with none of them gives an empty string, which callers must check
  // before showing it.
  for (const char* key : {"name", "title", "description"}) {
    std::string t = text_of(goal, key);
    if (!t.empty()) return t;
  }
  return {};
}

// How many documents a user has and the title of the newest. The title means something only when
// count is above 0.
struct Documents {
  int64_t count = 0;
  std::string newest_title;
};

// Reads all titles in one query, newest first, so the number of rows is the count and the first
// row is the newest document.
Documents documents_of(Server& server, const std::string& sub) {
  Documents d;
  const auto rows = server.store().query(
      "SELECT title FROM documents WHERE sub = ? ORDER BY seq DESC", {sub});
  d.count = static_cast<int64_t>(rows.size());
  if (!rows.empty()) d.newest_title = rows[0]["title"].get<std::string>();
  return d;
}

// Counts the user's events from since_s on, that second included. The time is in seconds, so a
// caller with milliseconds must divide first. The default pattern matches any name.
int64_t events_since(Server& server, const std::string& sub, int64_t since_s,
                     const std::string& like = "%") {
  const auto rows = server.store().query(
      "SELECT count(*) AS n FROM events WHERE sub = ? AND at_s >= ? AND name LIKE ?",
      {sub, since_s, like});
  // An aggregate without GROUP BY returns one row even when nothing matches, so rows[0] exists and
  // holds 0.
  return rows[0]["n"].get<int64_t>();
}

// Midnight local time on the first of the current month, as epoch seconds: on 17 March at 15:20 it
// is 1 March, 00:00:00.
int64_t month_start_s() {
  std::tm tm = local_now();
  tm.tm_mday = 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Lets mktime work out whether daylight saving applied on the first. Keeping today's flag would
  // shift the result by an hour in a month where the clocks change.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// Local hours 0 to 11 are morning, 12 to 17 afternoon and 18 to 23 evening.
std::string greeting() {
  const int hour = local_now().tm_hour;
  return hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
}

// Builds the brief from the synchronised goals and the stored documents and writes nothing; the
// caller stores it. At most two career and two health goals become highlights, while the summary
// counts the full lists. Three career goals, one health goal and no documents, all goals with
// text, give three highlights and "You have 3 career goals, 1 health goal and 0 documents."
nlohmann::json compose_brief(Server& server, const std::string& sub) {
  const auto context = context_of(server, sub);
  const auto docs = documents_of(server, sub);
  const auto health = list_of(context, "profile_health_goals");
  const auto career = list_of(context, "profile_career_goals");
  nlohmann::json highlights = nlohmann::json::array();
  for (size_t i = 0; i < career.size() && i < 2; ++i) {
    const std::string t = goal_text(career[i]);
    // A goal without words is left out, but it still used one of the two places and still counts
    // in the summary.
    if (!t.empty())
      highlights.push_back({{"type", "mission"}, {"title", t}, {"body", text_of(career[i], "timeline")}});
  }
  for (size_t i = 0; i < health.size() && i < 2; ++i) {
    const std::string t = goal_text(health[i]);
    if (!t.empty())
      highlights.push_back({{"type", "health"}, {"title", t}, {"body", text_of(health[i], "target")}});
  }
  if (docs.count > 0)
    highlights.push_back({{"type", "news"},
                          {"title", plural(docs.count, "document")},
                          {"body", "Latest: " + docs.newest_title}});
  // The choice depends on the highlights, not on the counts, so a user whose goals all lack words
  // gets the quiet-day text.
  std::string summary =
      highlights.empty()
          ? "A quiet day ahead. Tell Vora about your goals to get more from your brief."
          : "You have " + plural(static_cast<int64_t>(career.size()), "career goal") + ", " +
                plural(static_cast<int64_t>(health.size()), "health goal") + " and " +
                plural(docs.count, "document") + ".";
  return {{"date", local_day()}, {"greeting", greeting()}, {"summary", summary},
          {"highlights", highlights}};
}

// Raises the first letter of each word and leaves the rest alone: "plan a trip to NYC" becomes
// "Plan A Trip To NYC".
std::string title_case(std::string s) {
  bool start = true;
  for (char& c : s) {
    // The cast is needed because isalpha, toupper and isspace are undefined for negative char
    // values, which the bytes of UTF-8 text can be.
    if (start && std::isalpha(static_cast<unsigned char>(c)))
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only white space starts a new word, so "3d well-known" becomes "3d Well-known".
    start = std::isspace(static_cast<unsigned char>(c)) != 0;
  }
  return s;
}

// A Markdown document on the topic, shaped by its type.
std::string generate_markdown(const std::string& topic, const std::string& type) {
  // Checked before the type, so a scripted topic gives the same document for each type. The marker
  // is 10 characters long, and whatever stands before it is dropped: "x #markdown # Hi" gives "#
  // Hi".
  const auto scripted = topic.find("#markdown ");
  if (scripted != std::string::npos) return topic.substr(scripted + 10);
  const std::string title = title_case(topic);
  if (type == "bullet_summary")
    return "# " + title + "\n\n- What it is: " + topic + "\n- Why it matters\n- Next steps\n";
  if (type == "action_plan")
    return "# " + title + "\n\n## Steps\n\n- [ ] Define the goal\n- [ ] Plan the work\n- [ ] Review progress\n";
  if (type == "meeting" || type == "meeting_transcript")
    return "# " + title + "\n\n## Notes\n\n- Discussed " + topic +
           "\n\n---TRANSCRIPT---\n\nYou: Let us talk about " + topic + ".\nThem: Agreed.";
  // Any other type lands here and is named in the text as it came; an empty type reads as
  // "document".
  return "# " + title + "\n\n## Overview\n\n" + topic + ".\n\n## Details\n\nA " +
         (type.empty() ? std::string("document") : type) + " about " + topic + ".\n";
}

// Beginner, intermediate and unknown levels all lead to "advanced", and only "advanced" leads to
// "expert". The caller leaves out experts beforehand, so "expert" does not arrive here.
const char* level_after(const std::string& level) {
  if (level == "advanced") return "expert";
  return "advanced";
}

}  // namespace

// Creates the briefs table and registers the routes. The handlers keep a reference to the server,
// which must outlive them. They also read documents, events, sync_context and talk_sessions, which
// have to exist in the same store when a request comes in.
void install_tools_routes(Server& server) {
  // The user alone is the key, so there is one brief per user, and the day is a plain column that
  // tells whether it is still current.
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS briefs (sub TEXT PRIMARY KEY, day TEXT NOT NULL,"
      " brief TEXT NOT NULL);");

  // GET /brief/today: the user's brief of the stand-in's day; 404 when none was made today.
  server.get("/brief/today", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    // Yesterday's row is still in the table but does not match the day, so a user gets a 404 after
    // midnight until a new brief is generated.
    const auto rows = server.store().query("SELECT brief FROM briefs WHERE sub = ? AND day = ?",
                                           {*sub, local_day()});
    if (rows.empty()) {
      reply_error(res, 404, "no brief today");
      return;
    }
    // Parsed without a guard because /brief/generate wrote the text with dump().
    reply_json(res, nlohmann::json::parse(rows[0]["brief"].get<std::string>()));
  });

  // POST /brief/generate: a new brief of the day from the user's goals and documents.
  server.post("/brief/generate", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto brief = compose_brief(server, *sub);
    // Replaces the user's row whatever its day, so generating twice on one day keeps the second
    // brief.
    server.store().query("INSERT OR REPLACE INTO briefs (sub, day, brief) VALUES (?,?,?)",
                         {*sub, local_day(), brief.dump()});
    reply_json(res, {{"brief", brief}});
  });

  // POST /generate-document {topic, type}: {markdown}; 400 without a topic.
  server.post("/generate-document", [](const httplib::Request& req, httplib::Response& res) {
    // The document does not depend on who asks; the sign-in is only required.
    if (!require_user(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    // text_of also copes with a body that is no object, so such a request ends in the 400 below.
    const std::string topic = text_of(*body, "topic");
    if (topic.empty()) {
      reply_error(res, 400, "a document needs a topic");
      return;
    }
    reply_json(res, {{"markdown", generate_markdown(topic, text_of(*body, "type"))}});
  });

  // GET /insights: observations about what the user stored.
  server.get("/insights", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto context = context_of(server, *sub);
    const auto docs = documents_of(server, *sub);
    // Read once, so all insights of one answer carry the same time.
    const int64_t at = now_ms();
    nlohmann::json list = nlohmann::json::array();
    // Appends one insight. Insights are worked out anew for each request and not stored, which is
    // why "read" is always false and the ids are fixed. An empty action leaves the key out
    // altogether.
    auto add = [&](const char* id, const char* category, const char* priority,
                   const std::string& title, const std::string& body, const std::string& action) {
      nlohmann::json i = {{"id", id},       {"category", category}, {"priority", priority},
                          {"read", false},  {"generatedAt", at},    {"title", title},
                          {"body", body}};
      if (!action.empty()) i["action"] = action;
      list.push_back(std::move(i));
    };
    // Each insight below needs data behind it, so a user who stored nothing gets an empty list and
    // a normal answer.
    if (docs.count > 0)
      add("ins-documents", "career", "medium", "You have written " + plural(docs.count, "document"),
          "Your newest is \"" + docs.newest_title + "\".", "Turn it into an action plan");
    const auto health = list_of(context, "profile_health_goals");
    // The list has at least one item here, so health[0] exists.
    if (!health.empty())
      add("ins-health", "health", "high", plural(static_cast<int64_t>(health.size()), "health goal") + " on your profile",
          "First: " + goal_text(health[0]) + ".", "Check in on your progress this week");
    const auto skills = list_of(context, "profile_skills");
    if (!skills.empty())
      add("ins-skills", "education", "low", plural(static_cast<int64_t>(skills.size()), "skill") + " to build on",
          "Practice keeps skills fresh.", "");
    // A rolling window of 7 * 86400 = 604800 seconds back from now, not a calendar week. The
    // division turns milliseconds into the seconds events_since expects.
    const int64_t week = events_since(server, *sub, now_ms() / 1000 - 7 * 86400);
    if (week > 0)
      add("ins-activity", "wellness", "low", plural(week, "activity") + " this week",
          "You have been active with Vora.", "");
    reply_json(res, {{"insights", list}});
  });

  // GET /recommendations: actions from the user's career and health goals and skills.
  server.get("/recommendations", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto context = context_of(server, *sub);
    nlohmann::json list = nlohmann::json::array();
    // Counts only the entries really added, across all three lists, so ids have no gaps: one
    // career goal with words, one without and one named skill give "rec-1" and "rec-2". The ids
    // are positions and can shift when the user's goals change.
    int n = 0;
    auto add = [&](const char* type, int confidence, const std::string& title,
                   const std::string& description, const std::string& reasoning) {
      list.push_back({{"id", "rec-" + std::to_string(++n)}, {"type", type},
                      {"confidence", confidence}, {"title", title},
                      {"description", description}, {"reasoning", reasoning}});
    };
    // Career goals first, then health goals, then skills, which also puts the list in falling
    // order of confidence: 80, 70, 65.
    for (const auto& goal : list_of(context, "profile_career_goals")) {
      const std::string t = goal_text(goal);
      if (!t.empty()) add("career", 80, "Take a step towards " + t, "Set one small task for this week.", "From your career goals.");
    }
    for (const auto& goal : list_of(context, "profile_health_goals")) {
      const std::string t = goal_text(goal);
      if (!t.empty()) add("health", 70, "Keep up: " + t, "Log your progress on the health page.", "From your health goals.");
    }
    for (const auto& skill : list_of(context, "profile_skills")) {
      const std::string name = text_of(skill, "name");
      if (!name.empty()) add("skill", 65, "Practise " + name, "Spend 20 minutes on it.", "");
    }
    reply_json(res, {{"recommendations", list}});
  });

  // GET /skill-gaps: for each skill below expert, the way to the next level up.
  server.get("/skill-gaps", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto context = context_of(server, *sub);
    nlohmann::json list = nlohmann::json::array();
    int n = 0;
    for (const auto& skill : list_of(context, "profile_skills")) {
      const std::string name = text_of(skill, "name");
      std::string level = text_of(skill, "proficiency");
      // Skipped before the id is counted up, so the gap ids stay consecutive. The level is
      // compared exactly, in lower case.
      if (name.empty() || level == "expert") continue;
      // A skill without a level is treated as intermediate, which gives priority "medium", target
      // "advanced" and "6 weeks". This must follow the test above and precede the choices below,
      // which all read the level.
      if (level.empty()) level = "intermediate";
      // A beginner gets "high" and "3 months", and an advanced skill gets "low" and "6 weeks". A
      // level not known here also falls through to "low".
      const char* priority = level == "beginner" ? "high" : level == "intermediate" ? "medium" : "low";
      list.push_back({{"id", "gap-" + std::to_string(++n)},
                      {"skillName", name},
                      {"priority", priority},
                      {"currentLevel", level},
                      {"targetLevel", level_after(level)},
                      {"estimatedTime", level == "beginner" ? "3 months" : "6 weeks"},
                      {"learningPath", {"Review the basics of " + name, "Practise " + name + " weekly",
                                        "Build something with " + name}}});
    }
    reply_json(res, {{"skillGaps", list}});
  });

  // GET /events?limit=N: the user's newest usage events (limit 1..100, default 10).
  server.get("/events", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    // Used when the parameter is absent; a value that is present but not a number is an error
    // instead.
    int limit = 10;
    if (req.has_param("limit")) {
      try {
        // Out-of-range numbers are pulled in, not refused: 0 becomes 1 and 500 becomes 100. stoi
        // throws both for text without a leading number and for a number too big for an int, and
        // the catch below turns either into a 400.
        limit = std::clamp(std::stoi(req.get_param_value("limit")), 1, 100);
      } catch (const std::exception&) {
        reply_error(res, 400, "limit must be a number");
        return;
      }
    }
    // at_s holds whole seconds, so several events can share one; the id then decides, and the
    // order stays the same between requests.
    const auto rows = server.store().query(
        "SELECT id, name, at_s FROM events WHERE sub = ? ORDER BY at_s DESC, id DESC LIMIT ?",
        {*sub, limit});
    nlohmann::json events = nlohmann::json::array();
    for (const auto& row : rows)
      events.push_back({{"id", "ev-" + std::to_string(row["id"].get<int64_t>())},
                        {"event_type", row["name"]},
                        {"created_at", iso_utc(row["at_s"].get<int64_t>())}});
    reply_json(res, {{"events", events}});
  });

  // GET /events/stats: this month's conversations (each chat session the user talked in,
  // whatever number of turns it held, and "conversation_started" events) and tool uses.
  server.get("/events/stats", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    // Worked out once, so that all the counts in the answer cover the same period.
    const int64_t since = month_start_s();
    // at_s is the time of a session's first turn, so a session counts in the month it began. The
    // chat routes create and fill this table.
    const auto chats = server.store().query(
        "SELECT count(*) AS n FROM talk_sessions WHERE sub = ? AND at_s >= ?", {*sub, since});
    // The two sources are added without matching them against each other: 4 sessions and 2 events
    // make 6.
    const int64_t conversations =
        chats[0]["n"].get<int64_t>() + events_since(server, *sub, since, "conversation_started");
    reply_json(res, {{"conversations", conversations},
                     {"tools_used", events_since(server, *sub, since, "tool_used")}});
  });
}

}  // namespace standin

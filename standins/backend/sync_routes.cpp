// Memory and synchronisation endpoints of the backend stand-in: memory extraction and
// reflection (scripted from the text they are given), the conversation and context sync that
// keeps what each user's devices upload, and the user's documents. Every endpoint needs a
// signed-in user; what one user uploads is never served to another.
//
// Scripting, for tests and demos:
// - extraction: a user message holding "#memory " followed by a JSON object is answered with
//   that object as it stands; otherwise every capitalised word that does not open a sentence
//   becomes a "topic" entity (id "topic-" + the word in lower case, confidence 0.7), neighbours
//   are related by "mentioned_with" (no weight given), and "forget <Word>" deletes that topic;
// - reflection: the newest turn holding "#persona " gives the rest of its line as the persona
//   addendum; otherwise the addendum names up to three recurring capitalised words, or is empty.

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "helpers.h"
#include "iso_time.h"
#include "server.h"

namespace standin {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Milliseconds of "YYYY-MM-DDTHH:MM:SS[.fff]Z" (UTC), or nullopt.
std::optional<int64_t> parse_iso_ms(const std::string& text) {
  static const std::regex kIso(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3})\d*)?Z)");
  std::smatch m;
  if (!std::regex_match(text, m, kIso)) return std::nullopt;
  const int64_t year = std::stoll(m[1]);
  const unsigned month = static_cast<unsigned>(std::stoul(m[2]));
  const unsigned day = static_cast<unsigned>(std::stoul(m[3]));
  const int hour = std::stoi(m[4]), minute = std::stoi(m[5]), second = std::stoi(m[6]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  int64_t ms = 0;
  if (m[7].matched) {
    std::string frac = m[7];
    while (frac.size() < 3) frac += '0';
    ms = std::stoll(frac);
  }
  return ((days_from_civil(year, month, day) * 24 + hour) * 60 + minute) * 60000 +
         second * 1000 + ms;
}

bool is_text(const nlohmann::json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string();
}

std::string text_of(const nlohmann::json& body, const char* key) {
  return is_text(body, key) ? body[key].get<std::string>() : std::string();
}

// Signed-in user or a 401 answer.
std::optional<std::string> require_user(const httplib::Request& req, httplib::Response& res) {
  auto sub = authenticated_subject(req);
  if (!sub) reply_error(res, 401, "not signed in");
  return sub;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Capitalised words that do not open a sentence, in order of first appearance.
std::vector<std::string> capitalised_words(const std::string& text) {
  static const std::regex kWord(R"([A-Za-z][A-Za-z'-]*|[.!?])");
  std::vector<std::string> words;
  std::set<std::string> seen;
  bool sentence_start = true;
  for (std::sregex_iterator it(text.begin(), text.end(), kWord), end; it != end; ++it) {
    const std::string word = it->str();
    if (word == "." || word == "!" || word == "?") {
      sentence_start = true;
      continue;
    }
    const bool capital = std::isupper(static_cast<unsigned char>(word[0])) && word.size() > 1;
    if (capital && !sentence_start && seen.insert(word).second) words.push_back(word);
    sentence_start = false;
  }
  return words;
}

nlohmann::json scripted_extraction(const std::string& user_message,
                                   const std::string& assistant_message) {
  const auto marker = user_message.find("#memory ");
  if (marker != std::string::npos) {
    auto scripted = nlohmann::json::parse(user_message.substr(marker + 8), nullptr, false);
    if (scripted.is_object()) return scripted;
  }
  nlohmann::json entities = nlohmann::json::array();
  nlohmann::json relationships = nlohmann::json::array();
  nlohmann::json deletions = nlohmann::json::array();
  static const std::regex kForget(R"(\b[Ff]orget (?:about )?([A-Z][A-Za-z'-]+))");
  std::set<std::string> forgotten;
  for (std::sregex_iterator it(user_message.begin(), user_message.end(), kForget), end; it != end;
       ++it) {
    forgotten.insert((*it)[1]);
    deletions.push_back("topic-" + lower((*it)[1]));
  }
  std::string previous;
  for (const auto& word : capitalised_words(user_message + ". " + assistant_message)) {
    if (forgotten.count(word) || word == "Vora") continue;
    const std::string id = "topic-" + lower(word);
    entities.push_back({{"id", id}, {"type", "topic"}, {"name", word}, {"confidence", 0.7}});
    if (!previous.empty())
      relationships.push_back({{"fromId", previous}, {"toId", id}, {"type", "mentioned_with"}});
    previous = id;
  }
  nlohmann::json answer = {{"entities", entities}, {"relationships", relationships}};
  if (!deletions.empty()) answer["deletions"] = deletions;
  return answer;
}

std::string scripted_addendum(const nlohmann::json& turns) {
  std::map<std::string, int> counts;
  for (const auto& turn : turns) {
    const std::string text = text_of(turn, "userMessage");
    const auto marker = text.find("#persona ");
    if (marker != std::string::npos) {
      const auto start = marker + 9;
      return text.substr(start, text.find('\n', start) - start);
    }
    for (const auto& word : capitalised_words(text)) ++counts[word];
  }
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [word, count] : counts)
    if (count > 1) ranked.emplace_back(-count, word);
  std::sort(ranked.begin(), ranked.end());
  if (ranked.empty()) return "";
  std::string names;
  for (size_t i = 0; i < ranked.size() && i < 3; ++i) names += (i ? ", " : "") + ranked[i].second;
  return "Lately the user keeps coming back to " + names + ".";
}

void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS sync_turns ("
      " seq INTEGER PRIMARY KEY, sub TEXT NOT NULL, device_id TEXT NOT NULL,"
      " turn_at TEXT NOT NULL, turn_at_ms INTEGER NOT NULL, user_message TEXT NOT NULL,"
      " assistant_message TEXT NOT NULL, UNIQUE (sub, device_id, turn_at));"
      "CREATE INDEX IF NOT EXISTS sync_turns_by_time ON sync_turns (sub, turn_at_ms, seq);"
      "CREATE TABLE IF NOT EXISTS sync_context ("
      " sub TEXT NOT NULL, device_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
      " updated_ms INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (sub, device_id, key));"
      "CREATE TABLE IF NOT EXISTS documents ("
      " seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, sub TEXT NOT NULL, title TEXT NOT NULL,"
      " doc_type TEXT, content TEXT NOT NULL, metadata TEXT, created_ms INTEGER NOT NULL);");
}

constexpr int kDefaultTurnLimit = 200;
constexpr int kMaxTurnLimit = 1000;
constexpr size_t kMaxContextValue = 8 * 1024 * 1024;

void install_memory_routes(Server& server) {
  // POST /memory/extract {userMessage, assistantMessage} -> {entities, relationships, deletions?}
  server.post("/memory/extract", [](const httplib::Request& req, httplib::Response& res) {
    if (!require_user(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (!is_text(*body, "userMessage") || !is_text(*body, "assistantMessage")) {
      reply_error(res, 400, "userMessage and assistantMessage are required texts");
      return;
    }
    reply_json(res, scripted_extraction(text_of(*body, "userMessage"),
                                        text_of(*body, "assistantMessage")));
  });

  // POST /memory/reflect {turns: [...]} -> {personaAddendum}
  server.post("/memory/reflect", [](const httplib::Request& req, httplib::Response& res) {
    if (!require_user(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !body->contains("turns") || !(*body)["turns"].is_array()) {
      reply_error(res, 400, "a reflection needs a \"turns\" list");
      return;
    }
    reply_json(res, {{"personaAddendum", scripted_addendum((*body)["turns"])}});
  });
}

void install_conversation_routes(Server& server) {
  // GET /sync/conversations?after_seq=&since=&limit= : the user's turns, at most `limit`
  // (default 200), each with its `arrival_seq`: a stamp that grows with every turn stored (the
  // table's integer key; no route deletes turns, so no stamp is ever given twice), and
  // `highest_seq`, the highest stamp of the user's turns (0 without any): a device whose cursor
  // is above it holds a stamp of data this backend no longer has (restored or moved). With
  // `after_seq` the turns come in the order they arrived, after that stamp, and `since` is not
  // read: a turn that arrives late with an old `turn_at` still comes after what a device has
  // seen. Without it they come by `turn_at` after `since` (exclusive), and a full page takes the
  // rest of the run of turns that share its last millisecond, so paging by time never stops
  // inside one millisecond.
  server.get("/sync/conversations", [&server](const httplib::Request& req,
                                              httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    std::optional<int64_t> after_seq;
    if (req.has_param("after_seq")) {
      static const std::regex kStamp(R"(\d{1,18})");
      const std::string text = req.get_param_value("after_seq");
      if (!std::regex_match(text, kStamp)) {
        reply_error(res, 400, "after_seq must be a whole number from 0 up");
        return;
      }
      after_seq = std::stoll(text);
    }
    int64_t since = std::numeric_limits<int64_t>::min();
    if (!after_seq && req.has_param("since")) {
      const auto parsed = parse_iso_ms(req.get_param_value("since"));
      if (!parsed) {
        reply_error(res, 400, "since must be an ISO 8601 time in UTC");
        return;
      }
      since = *parsed;
    }
    int limit = kDefaultTurnLimit;
    if (req.has_param("limit")) {
      try {
        limit = std::stoi(req.get_param_value("limit"));
      } catch (const std::exception&) {
        limit = -1;
      }
      if (limit < 1 || limit > kMaxTurnLimit) {
        reply_error(res, 400, "limit must be 1 to 1000");
        return;
      }
    }
    static const std::string kColumns =
        "SELECT seq AS arrival_seq, device_id, turn_at, user_message, assistant_message,"
        " turn_at_ms FROM sync_turns WHERE sub = ?";
    nlohmann::json rows;
    if (after_seq) {
      rows = server.store().query(kColumns + " AND seq > ? ORDER BY seq LIMIT ?",
                                  {*sub, *after_seq, limit});
    } else {
      rows = server.store().query(kColumns + " AND turn_at_ms > ? ORDER BY turn_at_ms, seq LIMIT ?",
                                  {*sub, since, limit});
      if (static_cast<int>(rows.size()) == limit) {
        const auto& last = rows.back();
        auto rest = server.store().query(
            kColumns + " AND turn_at_ms = ? AND seq > ? ORDER BY seq",
            {*sub, last["turn_at_ms"], last["arrival_seq"]});
        for (auto& row : rest) rows.push_back(std::move(row));
      }
    }
    for (auto& row : rows) row.erase("turn_at_ms");
    // Read after the page, so it is never below a stamp the page holds.
    const auto highest = server.store().query(
        "SELECT COALESCE(MAX(seq), 0) AS highest FROM sync_turns WHERE sub = ?", {*sub});
    reply_json(res, {{"turns", rows}, {"highest_seq", highest.at(0)["highest"]}});
  });

  // POST /sync/conversations {turns: [SyncTurn]}: keeps every usable turn once per device and
  // time; answers how many were new.
  server.post("/sync/conversations", [&server](const httplib::Request& req,
                                               httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !body->contains("turns") || !(*body)["turns"].is_array()) {
      reply_error(res, 400, "an upload needs a \"turns\" list");
      return;
    }
    int stored = 0, skipped = 0;
    for (const auto& turn : (*body)["turns"]) {
      const auto at = parse_iso_ms(text_of(turn, "turn_at"));
      if (!at || text_of(turn, "device_id").empty() || !is_text(turn, "user_message") ||
          !is_text(turn, "assistant_message")) {
        ++skipped;
        continue;
      }
      const auto inserted = server.store().query(
          "INSERT INTO sync_turns (sub, device_id, turn_at, turn_at_ms, user_message,"
          " assistant_message) VALUES (?,?,?,?,?,?) ON CONFLICT DO NOTHING RETURNING seq",
          {*sub, turn["device_id"], turn["turn_at"], *at, turn["user_message"],
           turn["assistant_message"]});
      stored += static_cast<int>(inserted.size());
    }
    reply_json(res, {{"stored", stored}, {"skipped", skipped}});
  });
}

void install_context_routes(Server& server) {
  // GET /sync/context: the newest entry of every device and key of the user, in the order they
  // were uploaded: {entries: [{key, value, updated_at, device_id}]}.
  server.get("/sync/context", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    auto rows = server.store().query(
        "SELECT key, value, updated_ms, device_id FROM sync_context WHERE sub = ?"
        " ORDER BY seq",
        {*sub});
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& row : rows) {
      entries.push_back({{"key", row["key"]},
                         {"value", row["value"]},
                         {"updated_at", iso_of_ms(row["updated_ms"].get<int64_t>())},
                         {"device_id", row["device_id"]}});
    }
    reply_json(res, {{"entries", entries}});
  });

  // POST /sync/context {device_id, entries: [{key, value}]}: replaces that device's entries of
  // those keys.
  server.post("/sync/context", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string device = text_of(*body, "device_id");
    if (device.empty() || !body->contains("entries") || !(*body)["entries"].is_array()) {
      reply_error(res, 400, "an upload needs a \"device_id\" and an \"entries\" list");
      return;
    }
    for (const auto& entry : (*body)["entries"]) {
      if (text_of(entry, "key").empty() || !is_text(entry, "value") ||
          entry["value"].get_ref<const std::string&>().size() > kMaxContextValue) {
        reply_error(res, 400, "every entry needs a \"key\" and a text \"value\"");
        return;
      }
    }
    const int64_t at = now_ms();
    for (const auto& entry : (*body)["entries"]) {
      server.store().query(
          "INSERT INTO sync_context (sub, device_id, key, value, updated_ms, seq) VALUES"
          " (?,?,?,?,?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM sync_context))"
          " ON CONFLICT (sub, device_id, key) DO UPDATE SET value = excluded.value,"
          " updated_ms = excluded.updated_ms, seq = excluded.seq",
          {*sub, device, entry["key"], entry["value"], at});
    }
    reply_json(res, {{"stored", (*body)["entries"].size()}});
  });
}

nlohmann::json document_of(const nlohmann::json& row, bool with_content) {
  nlohmann::json doc = {{"id", row["id"]},
                        {"title", row["title"]},
                        {"doc_type", row["doc_type"]},
                        {"created_at", iso_of_ms(row["created_ms"].get<int64_t>())}};
  if (with_content) {
    doc["content"] = row["content"];
    doc["metadata"] = row["metadata"].is_string()
                          ? nlohmann::json::parse(row["metadata"].get<std::string>(), nullptr,
                                                  false)
                          : nlohmann::json();
  }
  return doc;
}

void install_document_routes(Server& server) {
  // GET /documents: the user's documents, newest first, without their contents.
  server.get("/documents", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto rows = server.store().query(
        "SELECT id, title, doc_type, created_ms FROM documents WHERE sub = ? ORDER BY seq DESC",
        {*sub});
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : rows) list.push_back(document_of(row, false));
    reply_json(res, list);
  });

  // GET /documents/titles: the newest 50 documents' ids, titles and types ({id, title, type},
  // with the type also as doc_type). Registered before the id route, which would otherwise take
  // "titles" for an id.
  server.get("/documents/titles", [&server](const httplib::Request& req,
                                            httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto rows = server.store().query(
        "SELECT id, title, doc_type AS type, doc_type FROM documents WHERE sub = ?"
        " ORDER BY seq DESC LIMIT 50",
        {*sub});
    reply_json(res, rows);
  });

  // GET /documents/{id}: one of the user's documents with its content; 404 for any other id.
  server.get(R"(/documents/([^/]+))", [&server](const httplib::Request& req,
                                                httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const auto rows = server.store().query(
        "SELECT id, title, doc_type, content, metadata, created_ms FROM documents"
        " WHERE id = ? AND sub = ?",
        {req.matches[1].str(), *sub});
    if (rows.empty()) {
      reply_error(res, 404, "no such document");
      return;
    }
    reply_json(res, document_of(rows[0], true));
  });

  // POST /documents {title, doc_type?, content, metadata?}: stores a new document under a new
  // backend id and answers it.
  server.post("/documents", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (!is_text(*body, "title") || !is_text(*body, "content")) {
      reply_error(res, 400, "a document needs a text \"title\" and \"content\"");
      return;
    }
    const nlohmann::json doc_type =
        is_text(*body, "doc_type") ? (*body)["doc_type"] : nlohmann::json("document");
    const nlohmann::json metadata =
        body->contains("metadata") ? nlohmann::json((*body)["metadata"].dump()) : nlohmann::json();
    const int64_t at = now_ms();
    const auto seq = server.store().query(
        "INSERT INTO documents (id, sub, title, doc_type, content, metadata, created_ms)"
        " VALUES ('pending-' || hex(randomblob(8)), ?,?,?,?,?,?) RETURNING seq",
        {*sub, (*body)["title"], doc_type, (*body)["content"], metadata, at});
    const std::string id = "d" + std::to_string(seq[0]["seq"].get<int64_t>());
    server.store().query("UPDATE documents SET id = ? WHERE seq = ?", {id, seq[0]["seq"]});
    const auto rows = server.store().query(
        "SELECT id, title, doc_type, content, metadata, created_ms FROM documents WHERE id = ?",
        {id});
    reply_json(res, document_of(rows[0], true), 201);
  });
}

}  // namespace

void install_sync_routes(Server& server) {
  ensure_schema(server.store());
  install_memory_routes(server);
  install_conversation_routes(server);
  install_context_routes(server);
  install_document_routes(server);
}

}  // namespace standin

// Learning endpoints of the backend stand-in: the community deck library (every signed-in user
// publishes and removes their own decks; anyone may list and install), the deck generator
// (a deck scripted from the topic) and mastery credentials.
//
// Scripting, for tests and demos:
// - generator: a topic holding "#deck " followed by a JSON object is answered with that object
//   as it stands; a topic with fewer than three letters is refused (400), as a real generator
//   refuses what it cannot build from;
// - credentials: the switched-off, missing-identity and failure answers come from the control
//   surface's rules on "/credentials/issue"; otherwise a signed-in user gets a credential.

#include <algorithm>
#include <cctype>
#include <string>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

// Writes the 401 itself when nobody is signed in; handlers only have to return on an empty result.
std::optional<std::string> require_user(const httplib::Request& req, httplib::Response& res) {
  auto sub = authenticated_subject(req);
  if (!sub) reply_error(res, 401, "not signed in");
  return sub;
}

// Blank text returns early, because substr from npos would throw. For " a b " the first kept index
// is 1 and the last 3, so three characters, "a b", remain.
std::string trimmed(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// A missing key, a value that is not a string and blank text all come back as "", so callers need
// only test for empty. The key is checked before indexing because a const JSON object must not be
// indexed by a missing key.
std::string text_field(const nlohmann::json& body, const char* key) {
  return body.is_object() && body.contains(key) && body[key].is_string()
             ? trimmed(body[key].get<std::string>())
             : std::string();
}

// A LIKE pattern matching `text` anywhere, with the pattern characters escaped by "\".
std::string like_anywhere(const std::string& text) {
  // "50%_a" becomes "%50\%\_a%", so the user's own "%" and "_" match only themselves. This works
  // only in a query that says ESCAPE '\'.
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// Compared with std::string::size(), so this counts bytes: a letter of two UTF-8 bytes uses two.
// It also bounds the skill name of a credential.
constexpr size_t kMaxTitle = 200;
constexpr size_t kMaxDescription = 2000;
constexpr size_t kMaxQuestions = 500;
// Applies to the raw request body, before it is parsed.
constexpr size_t kMaxDeckBytes = 1024 * 1024;
constexpr int kDefaultListLimit = 50;
constexpr int kMaxListLimit = 100;

// `seq` is left out on insert, so SQLite numbers the rows itself, and the listing sorts by it for
// newest first. `tag` and `description` may be NULL, and `questions` holds the list as JSON text.
void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS community_decks ("
      " seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, owner TEXT NOT NULL,"
      " title TEXT NOT NULL, tag TEXT, description TEXT, questions TEXT NOT NULL,"
      " install_count INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS credentials ("
      " id TEXT PRIMARY KEY, sub TEXT NOT NULL, skill TEXT NOT NULL, level TEXT NOT NULL,"
      " score REAL NOT NULL, attestation TEXT NOT NULL, issued_ms INTEGER NOT NULL);");
}

// Expects a row with all five columns the listing selects. A NULL tag or description is not a
// string, so its key is left out of the answer rather than sent as null.
nlohmann::json summary_of(const nlohmann::json& row) {
  nlohmann::json out = {{"id", row["id"]}, {"title", row["title"]}, {"install_count", row["install_count"]}};
  if (row["tag"].is_string()) out["tag"] = row["tag"];
  if (row["description"].is_string()) out["description"] = row["description"];
  return out;
}

// Questions of a generated deck on `topic`: short, choice and number cards in turn.
nlohmann::json generated_questions(const std::string& topic, int count, const std::string& level) {
  nlohmann::json questions = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    const std::string id = "gen-" + n;
    // The remainder picks the kind, so a count of 4 gives short, mcq, numeric, short. Nothing is
    // random: the same topic, count and level give the same deck, which lets tests know the
    // answers.
    switch (i % 3) {
      case 1:
        questions.push_back({{"id", id},
                             {"kind", "short"},
                             {"prompt", "Key term " + n + " of " + topic + " (" + level + ")?"},
                             {"answer", "term " + n},
                             {"topic", topic}});
        break;
      case 2:
        questions.push_back({{"id", id},
                             {"kind", "mcq"},
                             {"prompt", "Which statement " + n + " about " + topic + " is true?"},
                             {"options", {"statement " + n + "a", "statement " + n + "b", "statement " + n + "c"}},
                             {"answer", 1},
                             {"topic", topic}});
        break;
      default:
        questions.push_back({{"id", id},
                             {"kind", "numeric"},
                             {"prompt", "How many parts has idea " + n + " of " + topic + "?"},
                             {"answer", i},
                             {"tolerance", 0},
                             {"topic", topic}});
    }
  }
  return questions;
}

int letters_in(const std::string& text) {
  // Bytes of ASCII letters and every byte of a multi-byte character (letters of other scripts).
  int letters = 0;
  // The mask matches bytes of the form 11xxxxxx, which only start a UTF-8 character, so a
  // character of several bytes counts once. In the default C locale "Go 日本" gives 4: two ASCII
  // letters and two lead bytes.
  for (unsigned char c : text)
    if (std::isalpha(c) || (c & 0xC0) == 0xC0) ++letters;
  return letters;
}

}  // namespace

// The tables are made before any route can query them. The handlers hold the server by reference,
// so it must outlive them.
void install_learn_routes(Server& server) {
  ensure_schema(server.store());

  // GET /marketplace/decks?q=&tag=&limit= : newest first; q matches title, tag or description.
  server.get("/marketplace/decks", [&server](const httplib::Request& req, httplib::Response& res) {
    const std::string q = trimmed(req.get_param_value("q"));
    const std::string tag = trimmed(req.get_param_value("tag"));
    int limit = kDefaultListLimit;
    if (req.has_param("limit")) {
      try {
        // std::stoi throws on text with no leading number, and the catch turns that into 0, which
        // the check below refuses. It stops at the first non-digit, so "20abc" reads as 20.
        limit = std::stoi(req.get_param_value("limit"));
      } catch (...) {
        limit = 0;
      }
      if (limit < 1) {
        reply_error(res, 400, "limit must be a positive number");
        return;
      }
    }
    // The values must follow the order of the placeholders: q for the empty test, its pattern
    // three times, tag twice, then the limit. An empty q or tag switches its condition off. The
    // tag filter wants the whole tag, while q matches any part. A limit of 500 is lowered to 100
    // rather than refused.
    const auto rows = server.store().query(
        "SELECT id, title, tag, description, install_count FROM community_decks"
        " WHERE (? = '' OR title LIKE ? ESCAPE '\\' OR tag LIKE ? ESCAPE '\\'"
        "        OR description LIKE ? ESCAPE '\\')"
        "   AND (? = '' OR tag = ?)"
        " ORDER BY seq DESC LIMIT ?",
        {q, like_anywhere(q), like_anywhere(q), like_anywhere(q), tag, tag, std::min(limit, kMaxListLimit)});
    // Starts as an array so that a search without hits answers [] and not null.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& row : rows) out.push_back(summary_of(row));
    reply_json(res, out);
  });

  // GET /marketplace/decks/{id}: the deck in full; each fetch counts as an install.
  server.get(R"(/marketplace/decks/([^/]+))", [&server](const httplib::Request& req,
                                                        httplib::Response& res) {
    const std::string id = req.matches[1].str();
    const auto rows = server.store().query(
        "SELECT title, tag, questions FROM community_decks WHERE id = ?", {id});
    if (rows.empty()) {
      reply_error(res, 404, "no such deck");
      return;
    }
    // Runs only once the deck has been found, so a 404 counts nothing.
    server.store().query("UPDATE community_decks SET install_count = install_count + 1 WHERE id = ?", {id});
    // The stored text is parsed back so that the client gets a list and not a string. parse would
    // throw on broken text, so this relies on the publish route storing the output of dump().
    nlohmann::json out = {{"title", rows[0]["title"]},
                          {"questions", nlohmann::json::parse(rows[0]["questions"].get<std::string>())}};
    if (rows[0]["tag"].is_string()) out["tag"] = rows[0]["tag"];
    reply_json(res, out);
  });

  // POST /marketplace/decks {title, questions, description?, tag?} -> {id}
  server.post("/marketplace/decks", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    if (req.body.size() > kMaxDeckBytes) {
      reply_error(res, 413, "deck too large");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string title = text_field(*body, "title");
    const std::string description = text_field(*body, "description");
    // A description or tag of the wrong type reads as empty and is treated as not given; only the
    // title has to be there.
    const std::string tag = text_field(*body, "tag");
    if (title.empty() || title.size() > kMaxTitle) {
      reply_error(res, 400, "title must be a text of 1 to 200 characters");
      return;
    }
    if (description.size() > kMaxDescription) {
      reply_error(res, 400, "description too long");
      return;
    }
    const auto& questions = (*body)["questions"];
    // A missing key reads as null and fails the is_array test, which has to come before the
    // others. Only the outer shape is checked: what each question object holds is stored as sent.
    if (!questions.is_array() || questions.empty() || questions.size() > kMaxQuestions ||
        !std::all_of(questions.begin(), questions.end(), [](const auto& q) { return q.is_object(); })) {
      reply_error(res, 400, "questions must be a list of 1 to 500 objects");
      return;
    }
    const std::string id = "cd-" + random_hex(8);
    // An empty tag or description is bound as null, which is what later makes the listing leave
    // its key out.
    server.store().query(
        "INSERT INTO community_decks (id, owner, title, tag, description, questions, created_ms)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, *sub, title, tag.empty() ? nlohmann::json() : nlohmann::json(tag),
         description.empty() ? nlohmann::json() : nlohmann::json(description), questions.dump(),
         now_ms()});
    reply_json(res, {{"id", id}}, 201);
  });

  // DELETE /marketplace/decks/{id}: only its publisher may remove it.
  server.del(R"(/marketplace/decks/([^/]+))", [&server](const httplib::Request& req,
                                                        httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const std::string id = req.matches[1].str();
    // The owner is read first to tell an unknown deck (404) from someone else's (403). The DELETE
    // itself names only the id, so it must stay behind both checks.
    const auto rows = server.store().query("SELECT owner FROM community_decks WHERE id = ?", {id});
    if (rows.empty()) {
      reply_error(res, 404, "no such deck");
      return;
    }
    if (rows[0]["owner"] != *sub) {
      reply_error(res, 403, "only its publisher can remove a deck");
      return;
    }
    server.store().query("DELETE FROM community_decks WHERE id = ?", {id});
    res.status = 204;
  });

  // POST /learn/generate-deck {topic, count, level} -> {title, questions}
  server.post("/learn/generate-deck", [](const httplib::Request& req, httplib::Response& res) {
    if (!require_user(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string topic = text_field(*body, "topic");
    const std::string level = text_field(*body, "level");
    const auto marker = topic.find("#deck ");
    if (marker != std::string::npos) {
      // The 6 skips the marker "#deck " with its space. A scripted object is sent before count and
      // level are looked at, so tests can have any answer they like; text that does not parse to
      // an object goes on as an ordinary topic.
      auto scripted = nlohmann::json::parse(topic.substr(marker + 6), nullptr, false);
      if (scripted.is_object()) {
        reply_json(res, scripted);
        return;
      }
    }
    const auto& count = (*body)["count"];
    // The type test guards the conversions after it and refuses 5.0 and "5" as well as a missing
    // count.
    if (!count.is_number_integer() || count.get<int>() < 1 || count.get<int>() > 50) {
      reply_error(res, 400, "count must be a whole number from 1 to 50");
      return;
    }
    if (level != "beginner" && level != "intermediate" && level != "advanced") {
      reply_error(res, 400, "level must be beginner, intermediate or advanced");
      return;
    }
    // "C++" holds one letter and is refused. Passing this check also means the topic is not empty,
    // which the use of title[0] below depends on.
    if (letters_in(topic) < 3) {
      reply_error(res, 400, "cannot build a deck from that topic");
      return;
    }
    std::string title = topic;
    // Only the first byte is raised, and only in the title: "cell biology" for beginner gives
    // "Cell biology — beginner", while the questions keep the topic as typed.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    reply_json(res, {{"title", title + " — " + level},
                     {"questions", generated_questions(topic, count.get<int>(), level)}});
  });

  // POST /credentials/issue {skill, level, score, evidence?, attestation?} -> {vc}
  server.post("/credentials/issue", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string skill = text_field(*body, "skill");
    const std::string level = text_field(*body, "level");
    const auto& score = (*body)["score"];
    // is_number must precede the conversions, which throw on other types. Both 0 and 1 are
    // accepted, and the level may be any text that is not blank.
    if (skill.empty() || skill.size() > kMaxTitle || level.empty() || !score.is_number() ||
        score.get<double>() < 0 || score.get<double>() > 1) {
      reply_error(res, 400, "skill, level and a score from 0 to 1 are required");
      return;
    }
    // Nothing here saw the practice, so a claim the client does not call self-attested is
    // recorded as unverified, never as checked.
    const std::string attestation = text_field(*body, "attestation") == "self" ? "self" : "unverified";
    const std::string id = "urn:uuid:" + random_hex(16);
    // Read once, so that the stored row and the answer carry the same time.
    const int64_t at = now_ms();
    server.store().query(
        "INSERT INTO credentials (id, sub, skill, level, score, attestation, issued_ms)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, *sub, skill, level, score.get<double>(), attestation, at});
    nlohmann::json subject = {{"id", "did:standin:" + *sub},
                              {"skill", skill},
                              {"level", level},
                              {"score", score},
                              {"attestation", attestation}};
    // Evidence goes only into the answer; the credentials table has no column for it.
    if (!text_field(*body, "evidence").empty()) subject["evidence"] = text_field(*body, "evidence");
    reply_json(res, {{"vc",
                      {{"id", id},
                       {"type", {"VerifiableCredential", "SelfAttestedSkillCredential"}},
                       {"issuer", "did:standin:issuer"},
                       {"issuedAtMs", at},
                       {"credentialSubject", subject}}}});
  });
}

}  // namespace standin

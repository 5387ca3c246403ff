#include <sstream>

#include "helpers.h"
#include "server.h"

// What the talk page calls besides its turns: the web-push subscription of a signed-in user's
// browser, and meeting notes made from a meeting's transcript. The notes are a plain digest of
// the transcript (who spoke how much, the first lines), followed by the transcript itself after
// the separator line every meeting document carries.

namespace standin {

namespace {

constexpr const char* kTranscriptSeparator = "\n\n---TRANSCRIPT---\n\n";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The first `count` words of a line, for a title.
std::string first_words(const std::string& line, int count) {
  std::istringstream in(line);
  std::string word, out;
  for (int i = 0; i < count && in >> word; ++i) out += (out.empty() ? "" : " ") + word;
  return out;
}

struct Digest {
  std::string notes;
  std::string title;
};

Digest digest_of(const std::string& transcript) {
  std::istringstream in(transcript);
  int yours = 0, theirs = 0;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty()) continue;
    if (line.rfind("You:", 0) == 0) ++yours;
    if (line.rfind("Them:", 0) == 0) ++theirs;
    lines.push_back(line);
  }
  std::ostringstream notes;
  notes << "## Summary\n\n"
        << lines.size() << " lines: " << yours << " from you, " << theirs
        << " from the others.\n\n## Highlights\n";
  for (size_t i = 0; i < lines.size() && i < 3; ++i) notes << "\n- " << lines[i];
  std::string opening = lines.empty() ? "" : lines.front();
  if (auto colon = opening.find(": "); colon != std::string::npos)
    opening = opening.substr(colon + 2);
  std::string title = first_words(opening, 6);
  return {notes.str(), title.empty() ? "Meeting notes" : "Meeting: " + title};
}

}  // namespace

void install_talk_page_routes(Server& server) {
  // POST /push/subscribe {subscription: {endpoint, expirationTime, keys}, userId}: keeps the
  // signed-in user's subscription (a second one for the same endpoint replaces the first).
  server.post("/push/subscribe", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    const nlohmann::json* subscription =
        body->is_object() && body->contains("subscription") ? &(*body)["subscription"] : nullptr;
    // Keys are looked up with find: a const operator[] on a missing key is undefined.
    const nlohmann::json* endpoint = nullptr;
    if (subscription && subscription->is_object())
      if (auto at = subscription->find("endpoint"); at != subscription->end()) endpoint = &*at;
    if (!endpoint || !endpoint->is_string() || endpoint->get<std::string>().empty()) {
      reply_error(res, 400, "a subscription needs an \"endpoint\"");
      return;
    }
    server.store().query(
        "INSERT OR REPLACE INTO push_subscriptions (endpoint, sub, subscription, created_s)"
        " VALUES (?,?,?,?)",
        {*endpoint, *sub, subscription->dump(), now_s()});
    reply_json(res, {{"ok", true}}, 201);
  });

  // POST /meeting-notes {transcript}: {combined: notes, separator, transcript; title}.
  server.post("/meeting-notes", [](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) {
      reply_error(res, 401, "not signed in");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !(*body)["transcript"].is_string() ||
        trimmed((*body)["transcript"].get<std::string>()).empty()) {
      reply_error(res, 400, "meeting notes need a \"transcript\" text");
      return;
    }
    const std::string transcript = trimmed((*body)["transcript"].get<std::string>());
    const Digest digest = digest_of(transcript);
    reply_json(res, {{"combined", digest.notes + kTranscriptSeparator + transcript},
                     {"title", digest.title}});
  });
}

}  // namespace standin

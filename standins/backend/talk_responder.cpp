/*
 * Builds canned replies for a talk turn and a point cloud for a named shape, with no state kept
 * between calls. Keywords in the user's text select an ordered list of JSON events, in which
 * spoken text is cut into short pieces and actions are objects of their own. A second step turns
 * that list into event-stream lines, optionally with noise around the events, and closes it with a
 * done marker. The point cloud is computed separately, from nothing but the name and the number of
 * points.
 */
#include "talk_responder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace standin {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool has(const std::string& haystack, const char* word) {
  return haystack.find(word) != std::string::npos;
}

// The first `n` characters of a UTF-8 text.
std::string utf8_prefix(const std::string& s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, std::min(i, s.size()));
}

void add_text(std::vector<nlohmann::json>& events, const std::string& text) {
  for (const auto& piece : split_text(text, 9)) events.push_back({{"text", piece}});
}

}  // namespace

// Cuts by characters, not bytes, taking each length from the lead byte: the 22 characters of "Here
// is your document." at size 9 give pieces of 9, 9 and 4. A cut inside a character would leave
// invalid UTF-8, on which the JSON dump in sse_lines throws.
std::vector<std::string> split_text(const std::string& text, size_t size) {
  std::vector<std::string> out;
  std::string cur;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cur.append(text, i, len);
    i += len;
    if (++chars == size) {
      out.push_back(cur);
      cur.clear();
      chars = 0;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<nlohmann::json> talk_reply_events(const std::string& user_text) {
  const std::string said = lower(user_text);
  std::vector<nlohmann::json> events;
  if (has(said, "document")) {
    add_text(events, "Here is your document.");
    // Order matters here: only this event's place separates the spoken opening from the document's
    // text.
    events.push_back({{"action", "document_mode"}, {"title", "Notes"}, {"doc_type", "note"}});
    add_text(events,
             "# Notes\n\n- first point\n    - a detail  kept as written\n- second point "
             "[emotion:focused]\n");
    return events;
  }
  if (has(said, "heart")) {
    add_text(events, "Sure! [emotion:warm]Here is a [shape:heart] heart for you.");
  } else if (has(said, "rocket")) {
    add_text(events, "Three, two, one: [shape:rocket] lift-off!");
  } else if (has(said, "chart")) {
    add_text(events, "Here are your numbers. [anim:pulse]");
  } else if (has(said, "link")) {
    add_text(events, "Opening the page for you.");
  } else if (has(said, "copy")) {
    add_text(events, "I put it on your clipboard.");
  } else {
    add_text(events, "I hear you — “" + utf8_prefix(user_text, 80) +
                         "”. [emotion:calm]Tell me more, café style ☕.");
  }
  // These checks stand apart from the chain above, so a message with both "chart" and "link" gets
  // the chart sentence but both actions, after the text.
  if (has(said, "chart"))
    events.push_back(
        {{"action", "render_orb"}, {"spec", {{"kind", "bars"}, {"values", {3, 1, 4, 1, 5}}}}});
  if (has(said, "link"))
    events.push_back({{"action", "open_url"}, {"url", "https://example.org/vora"}});
  if (has(said, "copy"))
    events.push_back({{"action", "copy_to_clipboard"}, {"content", "Copied by Vora"}});
  const auto name_at = said.find("my name is ");
  if (name_at != std::string::npos) {
    // The offset found in the lowered copy fits the original because lowering works byte by byte
    // and keeps the length; 11 is the length of "my name is ". "My name is Ana." gives "Ana" with
    // its capital kept.
    std::string name = user_text.substr(name_at + 11);
    name = name.substr(0, name.find_first_of(" .,!?"));
    if (!name.empty())
      events.push_back({{"profile_updates", {{{"key", "name"}, {"value", name}}}}});
  }
  return events;
}

std::vector<std::string> sse_lines(const std::vector<nlohmann::json>& events,
                                   const TalkScript& script) {
  const std::string eol = script.crlf ? "\r\n" : "\n";
  std::vector<std::string> out;
  if (script.junk) out.push_back(": keep-alive" + eol + "event: message" + eol + eol);
  for (size_t i = 0; i < events.size(); ++i) {
    out.push_back("data: " + events[i].dump() + eol);
    // Malformed JSON, a non-object and a retry field follow the first event only, so real events
    // still come after them.
    if (script.junk && i == 0)
      out.push_back("data: {not json" + eol + "data: [1,2]" + eol + "retry: 10" + eol);
  }
  out.push_back("data: [DONE]" + eol);
  return out;
}

std::vector<double> generated_positions(const std::string& name, int points) {
  // A seeded torus-knot-like curve: the name picks the winding numbers and the thickness.
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // Ranges: p is 2 to 5, q is 3 to 7, and thick runs from 0.15 to 0.3975.
  const int p = 2 + static_cast<int>(h % 4), q = 3 + static_cast<int>((h >> 4) % 5);
  const double thick = 0.15 + static_cast<double>((h >> 8) % 100) / 400.0;
  std::vector<double> out;
  out.reserve(static_cast<size_t>(points) * 3);
  for (int i = 0; i < points; ++i) {
    const double t = 2 * M_PI * i / points;
    const double w = 2 * M_PI * std::fmod(i * 0.6180339887, 1.0);
    // Stays positive: at least 1.2 - 0.5 - 0.3975 = 0.3025, so the curve never reaches the z axis.
    const double r = 1.2 + 0.5 * std::cos(q * t) + thick * std::cos(w);
    out.push_back(r * std::cos(p * t));
    out.push_back(r * std::sin(p * t));
    out.push_back(0.5 * std::sin(q * t) + thick * std::sin(w));
  }
  return out;
}

}  // namespace standin

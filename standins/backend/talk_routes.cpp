/*
 * Answers chat requests with a paced event stream, serves shape positions, and keeps push and
 * feedback requests as rows in the store. A chat request is checked first and then takes a script
 * from the shared TalkControl, which decides whether its events come from a scripted list, a
 * scripted text or the responder. sse_lines turns the events into wire lines, and stream_reply
 * hands them to the HTTP library, which sends them after the handler has returned. Handlers run on
 * several threads, so the script queue is touched only under its mutex. The push_subscriptions
 * table is read but not created here, so it must exist by the time a push arrives.
 */
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "helpers.h"
#include "server.h"
#include "talk_responder.h"

// The companion's chat endpoints, streamed as server-sent events over a chunked answer, the
// shape catalog and generator, and the push request of a finished reply. With the test control
// on, POST /__control/talk scripts how the next replies go over the wire (see TalkScript).

namespace standin {

namespace {

// The queue of scripts, shared by the chat handlers and the control handlers through a shared_ptr.
// Only the front script is ever used; the ones behind it wait until it is used up or the queue is
// cleared.
struct TalkControl {
  std::mutex mutex;
  std::vector<TalkScript> scripts;

  // Hands out a copy, so a reply keeps its script even if the queue changes while it streams. With
  // times = 2 the first call lowers the stored count to 1 and the second lowers it to 0 and erases
  // the script. With times = 0 nothing is lowered, and the script stays in front until a DELETE.
  // An empty queue gives the default script.
  TalkScript next() {
    std::lock_guard lock(mutex);
    if (scripts.empty()) return {};
    TalkScript s = scripts.front();
    if (s.times > 0 && --scripts.front().times == 0) scripts.erase(scripts.begin());
    return s;
  }
};

// Searches from the end, so the newest user message with a text content wins. The caller must have
// checked that "messages" is a list, since a const lookup cannot add a missing key.
std::string last_user_text(const nlohmann::json& body) {
  const auto& messages = body["messages"];
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->is_object() && it->value("role", "") == "user" && (*it)["content"].is_string())
      return (*it)["content"].get<std::string>();
  }
  return "";
}

// Sleeps in short steps; false once the peer is gone.
bool pause(httplib::DataSink& sink, int ms) {
  // A wait of 25 ms sleeps 20 and then 5, so a long stall notices a closed connection within about
  // 20 ms. With ms = 0 it does not sleep, but the final check still reports a peer that has gone.
  for (int waited = 0; waited < ms; waited += 20) {
    if (!sink.is_writable()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - waited)));
  }
  return sink.is_writable();
}

// `events` is the number of reply events, without the closing "[DONE]" line. The provider runs
// after the handler has returned, so it owns its lines and script and refers to nothing on the
// handler's stack.
void stream_reply(httplib::Response& res, std::vector<std::string> lines, TalkScript script,
                  size_t events) {
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  // Asks an nginx proxy in front not to buffer the answer, which would hide the pauses between
  // writes.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider("text/event-stream", [lines = std::move(lines), script, events](
                                                            size_t, httplib::DataSink& sink) {
    // The whole reply goes out in one call of the provider, so the offset argument is not needed
    // and this count can be a local.
    size_t sent_events = 0;
    for (const auto& line : lines) {
      // The stall comes before a line, once the count has reached stall_after. With 5 events and
      // stall_after = 2 the silence falls between the second and the third. Once all events are
      // out there is no stall, so stall_after = 5 changes nothing here.
      if (script.stall_after >= 0 && sent_events == static_cast<size_t>(script.stall_after) &&
          sent_events < events && !pause(sink, script.stall_ms))
        return false;
      if (script.chunk_bytes > 0) {
        // Cuts by bytes, so a write may end inside a UTF-8 character or a field name, which makes
        // the client reassemble the stream. A 10-byte line with chunk_bytes = 4 goes out as 4, 4
        // and 2 bytes. A write never joins two lines.
        for (size_t at = 0; at < line.size(); at += static_cast<size_t>(script.chunk_bytes)) {
          const auto n = std::min(line.size() - at, static_cast<size_t>(script.chunk_bytes));
          if (!sink.write(line.data() + at, n)) return false;
          if (!pause(sink, script.piece_delay_ms)) return false;
        }
      } else {
        if (!sink.write(line.data(), line.size())) return false;
        if (!pause(sink, script.piece_delay_ms)) return false;
      }
      // Lines that do not start with "data: " do not move the stall point.
      if (line.rfind("data: ", 0) == 0) ++sent_events;
    }
    if (script.hold_open_ms > 0 && !pause(sink, script.hold_open_ms)) return false;
    // Ends the chunked answer. Without it the library would call the provider again, and the reply
    // would start over from its first line.
    sink.done();
    return true;
  });
}

// Absent fields keep their defaults. The clamps bound how long one request can occupy a server
// thread per pause. Any negative stall_after turns the stall off, and a negative `times` becomes
// 0, which means until cleared.
TalkScript script_from(const nlohmann::json& j) {
  TalkScript s;
  s.reply = j.value("reply", "");
  // An empty list counts too: it replaces the reply with no events at all.
  if (j.contains("events") && j["events"].is_array()) s.events = j["events"];
  s.piece_delay_ms = std::clamp(j.value("piece_delay_ms", s.piece_delay_ms), 0, 5000);
  s.chunk_bytes = std::clamp(j.value("chunk_bytes", 0), 0, 1 << 16);
  s.crlf = j.value("crlf", false);
  s.junk = j.value("junk", false);
  s.stall_after = j.value("stall_after", -1);
  s.stall_ms = std::clamp(j.value("stall_ms", s.stall_ms), 0, 120000);
  s.hold_open_ms = std::clamp(j.value("hold_open_ms", 0), 0, 120000);
  s.times = std::max(0, j.value("times", 0));
  return s;
}

// Only lower-case letters pass: "pine tree" is accepted, "Pine" and an empty name are not. The
// expression is compiled once, on the first call.
bool valid_shape_name(const std::string& name) {
  static const std::regex re("^[a-z0-9_ ]{1,64}$");
  return std::regex_match(name, re);
}

// Built once and returned by reference, so callers can loop over it without a copy.
const nlohmann::json& catalog() {
  static const nlohmann::json shapes =
      nlohmann::json::array({{{"name", "cat"}, {"description", "a sitting cat"}},
                             {{"name", "rocket"}, {"description", "a rocket at lift-off"}},
                             {{"name", "tree"}, {"description", "a pine tree"}}});
  return shapes;
}

}  // namespace

void install_talk_routes(Server& server) {
  // The handlers hold copies of this pointer, which keep the queue alive after this function
  // returns. The server is captured by reference and must outlive its routes.
  auto control = std::make_shared<TalkControl>();

  // Each signed-in user's chat sessions (the page's session id) with the time of their first
  // turn: the month's conversations of GET /events/stats.
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS talk_sessions (sub TEXT NOT NULL, session_id TEXT NOT NULL,"
      " at_s INTEGER NOT NULL, PRIMARY KEY (sub, session_id));");
  // Builds the same handler for both chat routes; only the sign-in rule differs. A signed-in user
  // of the free route still has the session recorded.
  auto talk = [control, &server](bool signed_in_only) {
    return [control, signed_in_only, &server](const httplib::Request& req, httplib::Response& res) {
      const auto sub = authenticated_subject(req);
      if (signed_in_only && !sub) {
        reply_error(res, 401, "not signed in");
        return;
      }
      auto body = parse_body(req, res);
      if (!body) return;
      // The object test must come first, because looking up a key by name throws on a list or a
      // plain value. A missing "messages" reads as null and fails the list test.
      if (!body->is_object() || !(*body)["messages"].is_array()) {
        reply_error(res, 400, "a chat request needs \"messages\"");
        return;
      }
      if (sub) {
        const auto session = body->find("session_id");
        // The primary key makes later turns of a session no-ops, so at_s stays the time of the
        // first turn. Turns without a text session_id share one row per user.
        server.store().query(
            "INSERT OR IGNORE INTO talk_sessions (sub, session_id, at_s) VALUES (?,?,?)",
            {*sub, session != body->end() && session->is_string() ? *session : nlohmann::json(""),
             now_s()});
      }
      // Taken only after the checks above, so a rejected request does not use up one of a script's
      // `times`.
      const TalkScript script = control->next();
      std::vector<nlohmann::json> events;
      // A scripted event list wins over a scripted text, and the responder is asked only when
      // neither is set.
      if (script.events.is_array()) {
        for (const auto& e : script.events) events.push_back(e);
      } else if (!script.reply.empty()) {
        for (const auto& piece : split_text(script.reply, 9)) events.push_back({{"text", piece}});
      } else {
        events = talk_reply_events(last_user_text(*body));
      }
      stream_reply(res, sse_lines(events, script), script, events.size());
    };
  };
  server.post("/talk", talk(true));
  server.post("/talk-free", talk(false));

  // GET /shapes/catalog: the catalog list (signed in); with ?name= the positions of one entry.
  server.get("/shapes/catalog", [](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) {
      reply_error(res, 401, "not signed in");
      return;
    }
    if (!req.has_param("name")) {
      reply_json(res, {{"shapes", catalog()}});
      return;
    }
    const std::string name = req.get_param_value("name");
    // Only names in the catalog reach the generator here, and the match is exact.
    for (const auto& entry : catalog()) {
      if (entry["name"] == name) {
        reply_json(res, {{"positions", generated_positions(name)}});
        return;
      }
    }
    reply_error(res, 404, "no such shape");
  });

  // GET /shapes/generate?name=: positions made for any plain shape name, signed in or not.
  server.get("/shapes/generate", [](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.get_param_value("name");
    // A missing parameter reads as an empty name and is refused here too.
    if (!valid_shape_name(name)) {
      reply_error(res, 400, "a shape name is 1 to 64 letters, digits, spaces or underscores");
      return;
    }
    reply_json(res, {{"positions", generated_positions(name)}});
  });

  // POST /push/notify {body}: a push of the signed-in user's reply to each of that user's own
  // subscriptions (the page names no target); sending is not simulated, the pushes are kept.
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS push_notifications (id INTEGER PRIMARY KEY, sub TEXT, body TEXT,"
      " endpoint TEXT);");
  server.post("/push/notify", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !(*body)["body"].is_string()) {
      reply_error(res, 400, "a push needs a \"body\" text");
      return;
    }
    const auto targets =
        server.store().query("SELECT endpoint FROM push_subscriptions WHERE sub = ?", {*sub});
    // One row per subscription. A user without subscriptions gets a 202 with "queued" 0, not an
    // error.
    for (const auto& target : targets)
      server.store().query("INSERT INTO push_notifications (sub, body, endpoint) VALUES (?,?,?)",
                           {*sub, (*body)["body"], target["endpoint"]});
    reply_json(res, {{"queued", targets.size()}}, 202);
  });

  // POST /feedback {type, message, context?, voice_state}: kept as sent, signed in or not; the
  // answer is not read by the page.
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY, sub TEXT, type TEXT,"
      " message TEXT, body TEXT);");
  server.post("/feedback", [&server](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !(*body)["type"].is_string() || !(*body)["message"].is_string()) {
      reply_error(res, 400, "feedback needs \"type\" and \"message\" texts");
      return;
    }
    const auto sub = authenticated_subject(req);
    // The full body is stored beside its two main texts, so optional fields such as the context
    // are kept without columns of their own. A signed-out sender is stored with a null sub.
    server.store().query("INSERT INTO feedback (sub, type, message, body) VALUES (?,?,?,?)",
                         {sub ? nlohmann::json(*sub) : nlohmann::json(), (*body)["type"],
                          (*body)["message"], body->dump()});
    reply_json(res, {{"received", true}}, 201);
  });

  // These routes exist only when the option is set at start-up; otherwise the queue stays empty
  // and replies use the default script.
  if (server.options().test_control) {
    // POST /__control/talk {reply?, events?, piece_delay_ms?, chunk_bytes?, crlf?, junk?,
    // stall_after?, stall_ms?, hold_open_ms?, times?} queues a script; DELETE clears them.
    server.http().Post("/__control/talk",
                       [control](const httplib::Request& req, httplib::Response& res) {
                         auto body = parse_body(req, res);
                         if (!body) return;
                         if (!body->is_object()) {
                           reply_error(res, 400, "a talk script is an object");
                           return;
                         }
                         std::lock_guard lock(control->mutex);
                         // Goes to the back of the queue, so it has no effect while a script with
                         // times = 0 is in front.
                         control->scripts.push_back(script_from(*body));
                         reply_json(res, {{"scripts", control->scripts.size()}});
                       });
    server.http().Delete("/__control/talk",
                         [control](const httplib::Request&, httplib::Response& res) {
                           std::lock_guard lock(control->mutex);
                           // Replies already under way finish with their own copy of the script.
                           control->scripts.clear();
                           reply_json(res, {{"scripts", 0}});
                         });
  }
}

}  // namespace standin

#pragma once

// The scripted companion of the backend stand-in: a reply that depends on the user's words
// (control tags, actions and document mode on cue), laid out as server-sent events and cut
// into the writes a streamed HTTP answer trickles out.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace standin {

// How the reply goes over the wire; the test control surface sets these.
struct TalkScript {
  std::string reply;        // replaces the responder's text when not empty
  nlohmann::json events;    // replaces every event when it is a list
  int piece_delay_ms = 25;  // pause between writes
  int chunk_bytes = 0;      // > 0: the wire bytes go out in writes of this size
  bool crlf = false;        // lines end in "\r\n"
  bool junk = false;        // comments, event names, blank and non-JSON lines mixed in
  int stall_after = -1;     // >= 0: after this many events, no bytes for stall_ms
  int stall_ms = 10000;
  int hold_open_ms = 0;  // the connection stays open this long after "[DONE]"
  int times = 0;         // requests it applies to; 0 is until cleared
};

// The reply events for the user's last words: text pieces first, then any action.
std::vector<nlohmann::json> talk_reply_events(const std::string& user_text);

// Splits a text into pieces of about `size` characters, never inside a UTF-8 character.
std::vector<std::string> split_text(const std::string& text, size_t size);

// The wire lines for the events: one data line each, then "data: [DONE]"; with `junk`,
// ignorable lines are mixed in. Each element is one event's bytes (line ending included).
std::vector<std::string> sse_lines(const std::vector<nlohmann::json>& events,
                                   const TalkScript& script);

// Positions of a generated figure for a shape name: 3 numbers per point, the same for the same
// name.
std::vector<double> generated_positions(const std::string& name, int points = 1200);

}  // namespace standin

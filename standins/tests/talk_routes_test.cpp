/*
 * Tests the scripted chat answers at two levels: first the functions that compose and split a
 * reply, called directly, then the HTTP routes that stream it. A streaming helper records the size
 * of each read as well as the text, since the way an answer is cut up matters as much as its
 * words. Control requests change the wire format or the timing for a set number of answers, so
 * they are sent just before the stream they apply to. The last test covers shapes and push
 * notices.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "running_server.h"
#include "server.h"
#include "talk_responder.h"

namespace {

using TalkServer = standin::testing::RunningServer;
using nlohmann::json;

const std::string kAsk = R"({"messages":[{"role":"user","content":"draw a heart"}]})";

// Streams a chat answer and keeps the size of every read, so trickling is visible.
struct Streamed {
  // Becomes -1 when no response arrives at all, so it can't be mistaken for an HTTP status.
  int status = 0;
  std::string body;
  std::vector<size_t> reads;
};

Streamed stream(TalkServer& server, const std::string& path, const std::string& body,
                const httplib::Headers& headers = {}) {
  Streamed out;
  httplib::Client c = server.client();
  httplib::Request req;
  req.method = "POST";
  req.path = path;
  // The headers are assigned whole, so this must come before the content type is added or it would
  // wipe it out.
  req.headers = headers;
  req.body = body;
  req.set_header("Content-Type", "application/json");
  // Runs once for each piece that arrives. Returning true keeps the transfer going; false would
  // cancel it.
  req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
    out.body.append(data, n);
    out.reads.push_back(n);
    return true;
  };
  auto res = c.send(req);
  out.status = res ? res->status : -1;
  // With nothing received in pieces, the body is taken from the response itself.
  if (res && out.reads.empty()) out.body = res->body;
  return out;
}

TEST(TalkResponder, RepliesDependOnTheWordsAndCarryTagsAndActions) {
  struct Case {
    const char* said;
    const char* contains;  // in the joined text, or in an event's dump
  };
  for (const Case& c : std::vector<Case>{{"draw a heart", "[shape:heart]"},
                                         {"show me a chart", "render_orb"},
                                         {"open the link", "https://example.org/vora"},
                                         {"copy this", "copy_to_clipboard"},
                                         {"write a document", "document_mode"},
                                         {"my name is Ana.", R"("value":"Ana")"},
                                         {"hello", "Tell me more"}}) {
    // A tag may be split over several text events, so the pieces are joined before the search;
    // actions appear only in the dumps of their events.
    std::string text, dumps;
    for (const auto& e : standin::talk_reply_events(c.said)) {
      dumps += e.dump();
      if (e.contains("text")) text += e["text"].get<std::string>();
    }
    EXPECT_TRUE(text.find(c.contains) != std::string::npos ||
                dumps.find(c.contains) != std::string::npos)
        << c.said;
  }
}

TEST(TalkResponder, SplitsTextWithoutBreakingCharacters) {
  // The limit counts characters, not bytes: "café" is four characters in five bytes and stays
  // whole. Nine characters with a limit of 4 give pieces of 4, 4 and 1.
  const auto pieces = standin::split_text("café ☕ ok", 4);
  EXPECT_EQ(pieces, (std::vector<std::string>{"café", " ☕ o", "k"}));
  // Ten points with three coordinates each make 30 numbers.
  EXPECT_EQ(standin::generated_positions("rocket", 10).size(), 30u);
  // The same name must give the same points on each call.
  EXPECT_EQ(standin::generated_positions("rocket"), standin::generated_positions("rocket"));
}

TEST(TalkRoutes, SignedInEndpointRefusesWithoutTokenAndFreeOneStreams) {
  TalkServer server;
  EXPECT_EQ(stream(server, "/talk", kAsk).status, 401);
  // The free route needs no token but still checks the body.
  EXPECT_EQ(stream(server, "/talk-free", "not json").status, 400);

  const auto free = stream(server, "/talk-free", kAsk);
  ASSERT_EQ(free.status, 200);
  EXPECT_GT(free.reads.size(), 3u) << "the reply trickles in several writes";
  // The first piece ends in the middle of a tag, so a client has to join pieces before it looks
  // for tags.
  EXPECT_NE(free.body.find("data: {\"text\":\"Sure! [em\"}\n"), std::string::npos);
  // The end marker is 13 characters long with its line break and must be the last thing sent.
  EXPECT_EQ(free.body.substr(free.body.size() - 13), "data: [DONE]\n");

  const httplib::Headers auth = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  EXPECT_EQ(stream(server, "/talk", kAsk, auth).status, 200);
}

TEST(TalkRoutes, ScriptsShapeTheWire) {
  TalkServer server;
  auto c = server.client();
  // Turns on carriage returns, junk lines and one-byte writes together, for one answer. The euro
  // sign takes three bytes in UTF-8, so each one is spread over three writes.
  ASSERT_EQ(
      c.Post(
           "/__control/talk",
           R"({"reply":"€€","crlf":true,"junk":true,"chunk_bytes":1,"piece_delay_ms":0,"times":1})",
           "application/json")
          ->status,
      200);
  const auto scripted = stream(server, "/talk-free", kAsk);
  EXPECT_NE(scripted.body.find("data: {not json\r\n"), std::string::npos);
  EXPECT_NE(scripted.body.find("data: {\"text\":\"€€\"}\r\n"), std::string::npos);
  EXPECT_NE(scripted.body.find(": keep-alive\r\n"), std::string::npos);
  EXPECT_GT(scripted.reads.size(), 20u) << "one byte per write splits characters";

  // The script applied once; a stall then holds the stream back for its time.
  ASSERT_EQ(
      c.Post("/__control/talk", R"({"stall_after":1,"stall_ms":600,"times":1})", "application/json")
          ->status,
      200);
  // Read before the request is sent, so the measured time covers the whole stall.
  const auto start = std::chrono::steady_clock::now();
  const auto stalled = stream(server, "/talk-free", kAsk);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_EQ(stalled.status, 200);
  // Both scripts are used up by now, so the euro reply must not return.
  EXPECT_EQ(stream(server, "/talk-free", kAsk).body.find("€€"), std::string::npos);
}

TEST(TalkRoutes, ShapesAndPush) {
  TalkServer server;
  auto c = server.client();
  EXPECT_EQ(c.Get("/shapes/catalog")->status, 401);
  const httplib::Headers auth = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  auto list = json::parse(c.Get("/shapes/catalog", auth)->body);
  EXPECT_EQ(list["shapes"][0]["name"], "cat");
  auto cat = json::parse(c.Get("/shapes/catalog?name=cat", auth)->body);
  // Positions are a flat list of x, y, z, so the length must divide by three.
  EXPECT_EQ(cat["positions"].size() % 3, 0u);
  EXPECT_EQ(c.Get("/shapes/catalog?name=dog", auth)->status, 404);
  // Generating a shape works without a token, unlike the catalog. The 3600 numbers checked below
  // are 1200 points.
  auto gen = c.Get("/shapes/generate?name=paper%20plane");
  ASSERT_EQ(gen->status, 200);
  EXPECT_EQ(json::parse(gen->body)["positions"].size(), 3600u);
  // The name decodes to a script tag, and its angle brackets make it unacceptable as a shape name.
  EXPECT_EQ(c.Get("/shapes/generate?name=%3Cscript%3E")->status, 400);

  EXPECT_EQ(c.Post("/push/notify", R"({"body":"hi"})", "application/json")->status, 401);
  EXPECT_EQ(c.Post("/push/notify", auth, R"({"body":"hi"})", "application/json")->status, 202);
  // The text of a notice must be a string; a number is refused even with a valid token.
  EXPECT_EQ(c.Post("/push/notify", auth, R"({"body":1})", "application/json")->status, 400);
}

}  // namespace

// recognize_speech against a scripted local server: the exact request (key in a header, never
// in the address), the answers of each status, the warning line and the time limits.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/core/log.h"
#include "stt/recognize_speech.h"

namespace {

using namespace vora::stt;
using namespace std::chrono_literals;

// Runs recognize_speech over real loopback HTTP and checks both ends: the request that reached the
// server, and the text, failure message and log line that came out. A test starts the local
// server, builds a client from its settings, scripts an answer and then makes the call. The
// handler runs on the server's side and leaves a copy of the request under a mutex, which the test
// reads once the call has returned. The log capture points the logger at a private directory for
// as long as it lives.
struct Seen {
  std::string method, path, query, key_header, content_type, body;
};

class FakeService {
 public:
  FakeService() {
    m_server.Post("/v1/speech:recognize",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    {
                      std::lock_guard lock(m_mutex);
                      // The query is reduced to a marker: a parameter of whatever name shows up as
                      // "has-query", so the test need not know how a key would be spelled there.
                      m_seen = {req.method,
                                req.path,
                                req.params.empty() ? "" : "has-query",
                                req.get_header_value("X-Goog-Api-Key"),
                                req.get_header_value("Content-Type"),
                                req.body};
                    }
                    // The lock's scope has already closed, so seen() does not wait for a stalled
                    // answer.
                    if (m_stall > 0ms) std::this_thread::sleep_for(m_stall);
                    res.status = m_status;
                    res.set_content(m_body, m_content_type);
                  });
    // The system picks a free port, so test runs side by side do not collide. It must be bound
    // before the listening starts, since settings() builds the address from it.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until stop(), hence the thread. The constructor then waits for
    // is_running(), so no test can send a request before the server listens.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop() makes the listening return; only then can the join end. Destroying a thread that is
  // still joinable would terminate the process.
  ~FakeService() {
    m_server.stop();
    m_thread.join();
  }
  void answer(int status, std::string body, std::string type = "application/json") {
    m_status = status;
    m_body = std::move(body);
    m_content_type = std::move(type);
  }
  void stall(std::chrono::milliseconds d) { m_stall = d; }
  Seen seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  // Returns a fresh copy on each call, so a test can change a limit or the address for one client
  // without touching the others.
  SpeechSettings settings() {
    SpeechSettings s;
    s.endpoint_base = "http://127.0.0.1:" + std::to_string(m_port);
    s.key = "test-key-123";
    s.allow_plain_http = true;
    s.connect_timeout = 2s;
    s.total_timeout = 3s;
    return s;
  }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_mutex;
  Seen m_seen;
  int m_status = 200;
  std::string m_body = "{}";
  std::string m_content_type = "application/json";
  std::chrono::milliseconds m_stall{0};
};

class LogCapture {
 public:
  LogCapture() {
    // The process id keeps test processes that run at the same time out of each other's logs.
    m_dir = std::filesystem::temp_directory_path() / ("vora-stt-log-" + std::to_string(::getpid()));
    // Process ids are reused: a log left by an earlier run would otherwise be read as this test's
    // output.
    std::filesystem::remove_all(m_dir);
    host::log::Settings settings;
    settings.to_stdout = false;
    settings.file_dir = m_dir;
    host::log::configure(settings);
  }
  ~LogCapture() {
    // The logger is shut down before its directory is removed from under it.
    host::log::shutdown();
    std::filesystem::remove_all(m_dir);
  }
  std::string text() {
    std::ifstream in(m_dir / "vora.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path m_dir;
};

// One sample keeps the body short: 0.5 becomes the bytes FF 3F, "/z8=" in base64.
const std::vector<float> kPiece{0.5f};

TEST(RecognizeSpeech, SendsTheExactRequestWithTheKeyInAHeader) {
  FakeService service;
  service.answer(200, R"({"results":[{"alternatives":[{"transcript":"hello there"}]}]})");
  SpeechClient client(service.settings());
  EXPECT_EQ(recognize_speech(client, kPiece, {16000, 1}), "hello there");
  Seen seen = service.seen();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1/speech:recognize");
  EXPECT_EQ(seen.query, "") << "the key must not travel in the address";
  EXPECT_EQ(seen.key_header, "test-key-123");
  EXPECT_EQ(seen.content_type, "application/json");
  // Shows only that the builder's output is sent unchanged; its exact text is pinned in
  // stt_request_test.cpp.
  EXPECT_EQ(seen.body, stt_request_body(kPiece, {16000, 1}));
  // The client is reused for the next call.
  EXPECT_EQ(recognize_speech(client, kPiece, {16000, 1}), "hello there");
}

TEST(RecognizeSpeech, ErrorStatusesLogOneWarningWithoutTheKey) {
  // Declared first and so destroyed last: the logger stays configured until the client and the
  // server are gone.
  LogCapture log;
  FakeService service;
  SpeechClient client(service.settings());
  service.answer(403, R"({"error":{"code":403,"message":"denied"}})");
  EXPECT_EQ(recognize_speech(client, kPiece, {48000, 2}), std::nullopt);
  // 599 has no standard reason phrase, and the lone byte E9 is é only in ISO-8859-1. The log line
  // below must hold it as UTF-8, C3 A9.
  service.answer(599, "caf\xE9", "text/plain; charset=ISO-8859-1");
  EXPECT_EQ(recognize_speech(client, kPiece, {48000, 2}), std::nullopt);
  // Successful answers that give no text log nothing.
  service.answer(200, "<html>ok</html>", "text/html");
  EXPECT_EQ(recognize_speech(client, kPiece, {48000, 2}), std::nullopt);
  service.answer(200, "{}");
  EXPECT_EQ(recognize_speech(client, kPiece, {48000, 2}), std::nullopt);
  std::string text = log.text();
  EXPECT_NE(text.find("[WARN] [app_lib::stt] [stt] Google STT error 403 Forbidden: "
                      R"({"error":{"code":403,"message":"denied"}})"
                      "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[stt] Google STT error 599 <unknown status code>: caf\xC3\xA9\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("test-key-123"), std::string::npos);
  // The unreadable 200 answer is the only one with "html" in it, so its absence shows that this
  // body was not logged.
  EXPECT_EQ(text.find("html"), std::string::npos);
}

// A request that failed is told apart from an answer that holds no speech.
TEST(RecognizeSpeech, FailedRequestsSayWhyAndAnswersWithoutSpeechDoNot) {
  FakeService service;
  SpeechClient client(service.settings());
  struct Row {
    int status;
    std::string body, type, failure;
  };
  // An empty failure means that none may be reported. The last row is an unreadable 200: it logs
  // nothing, as the test above shows, yet the caller is told of it.
  const Row rows[] = {
      {200, R"({"results":[{"alternatives":[{"transcript":"hi"}]}]})", "application/json", ""},
      {200, "{}", "application/json", ""},
      {200, R"({"results":[]})", "application/json", ""},
      {500, "boom", "text/plain", "Speech recognition failed: 500 Internal Server Error"},
      {403, "{}", "application/json", "Speech recognition failed: 403 Forbidden"},
      {200, "<html>ok</html>", "text/html",
       "Speech recognition failed: the answer could not be read"},
  };
  for (const auto& row : rows) {
    service.answer(row.status, row.body, row.type);
    // Fresh for each row, so a message from the row before cannot pass for this one's.
    std::string failure;
    recognize_speech(client, kPiece, {48000, 2}, &failure);
    EXPECT_EQ(failure, row.failure) << row.status << " " << row.body;
  }
  SpeechSettings settings = service.settings();
  // Nothing is expected to listen on port 1, so the connection is refused at once instead of
  // running into a time limit.
  settings.endpoint_base = "http://127.0.0.1:1";
  SpeechClient refused(settings);
  std::string failure;
  EXPECT_EQ(recognize_speech(refused, kPiece, {48000, 2}, &failure), std::nullopt);
  EXPECT_EQ(failure, "Speech recognition failed: Couldn't connect to server");
}

TEST(RecognizeSpeech, AStalledOrUnreachableServiceAnswersNothingWithinTheLimit) {
  FakeService service;
  service.answer(200, R"({"results":[{"alternatives":[{"transcript":"late"}]}]})");
  // Longer than the 300ms limit but shorter than the 3s of settings(): if the limit were ignored,
  // "late" would arrive after 2s and the call would return it.
  service.stall(2s);
  SpeechSettings settings = service.settings();
  settings.total_timeout = 300ms;
  SpeechClient client(settings);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(recognize_speech(client, kPiece, {48000, 2}), std::nullopt);
  // The bound lies just under the 2s stall, which leaves a slow machine some 1.6s beyond the limit
  // before the test fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms) << "the limit was not applied";

  settings.endpoint_base = "http://127.0.0.1:1";
  SpeechClient refused(settings);
  EXPECT_EQ(recognize_speech(refused, kPiece, {48000, 2}), std::nullopt);
  // Plain http is refused unless allowed.
  SpeechSettings strict = service.settings();
  strict.allow_plain_http = false;
  // With the stall gone and the 3s limit back, the server would answer "late" in time, so an empty
  // result here comes from the refusal of plain http.
  service.stall(0ms);
  SpeechClient https_only(strict);
  EXPECT_EQ(recognize_speech(https_only, kPiece, {48000, 2}), std::nullopt);
}

}  // namespace

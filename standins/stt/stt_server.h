#pragma once

// The speech-to-text stand-in: the v1 "speech:recognize" method of the speech service, which
// meeting capture calls. It checks the API key (X-Goog-Api-Key header or "key" in the query),
// decodes the LINEAR16 audio at the rate and channel count the request declares, mixes it to
// mono, resamples it to 16 kHz and recognises it with pocketsphinx. With the test control on,
// tests can set a latency per request, script error answers and read what every request held.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin::speech {
class Recognizer;
}

namespace standin::stt {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string key;   // the one API key accepted
  int delay_ms = 0;  // every answer leaves this long after its request arrived
  bool test_control = false;
};

// What one recognise request carried, as decoded.
struct RecordedRequest {
  int status = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;
  std::string transcript;
  bool key_in_query = false;
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  int bind();
  void serve();
  void stop();
  int port() const { return m_port; }

 private:
  void recognize(const httplib::Request&, httplib::Response&);
  void install_control_routes();

  Options m_options;
  httplib::Server m_http;
  std::unique_ptr<speech::Recognizer> m_recognizer;
  int m_port = 0;
  std::atomic<int> m_delay_ms{0};
  std::atomic<std::uint64_t> m_request_id{1};
  std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  // Scripted error answers, used once each, oldest first.
  struct Fault {
    int status;
    std::string body;
    std::string content_type;
  };
  std::vector<Fault> m_faults;
};

// LINEAR16 frames, mixed to mono and resampled to 16 kHz (linear interpolation).
std::vector<std::int16_t> to_recognizer_input(const std::string& pcm, std::uint32_t sample_rate,
                                              std::uint32_t channels);

}  // namespace standin::stt

/*
 * Answers speech requests over HTTP with words recognised from the audio they carry. A request
 * passes the scripted faults, the key check and the format checks; then its base64 audio is
 * decoded, brought to 16 kHz mono and given to the recogniser. Handlers may run on several
 * threads, so the request record and the fault queue share one mutex, while the delay and the
 * request number are atomic. bind must come before serve, which blocks until stop is called. The
 * control routes, which exist only when the options ask for them, change the delay, queue faults
 * and read the record.
 */
#include "stt_server.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "recognizer.h"

namespace standin::stt {

namespace {

using nlohmann::json;

std::string error_body(int code, const std::string& message, const std::string& status) {
  return json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

// Standard base64 with padding; nothing on any other character.
std::optional<std::string> base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Padding makes the length a multiple of four. Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the last two places of the last group: "TQ==" is accepted, while
      // "T===" fails because its second character is looked up as a digit.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once padding has begun nothing else may follow, so "TQ=A" is refused.
      if (pad) return std::nullopt;
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values form 24 bits, or three bytes. "TWFu" gives 19, 22, 5 and 46, which make
    // 0x4D616E, "Man". Each padding character drops one byte from the end.
    std::uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace

// channels must not be 0, since it divides below; recognize lets only 1 to 8 through.
std::vector<std::int16_t> to_recognizer_input(const std::string& pcm, std::uint32_t sample_rate,
                                              std::uint32_t channels) {
  std::size_t frames = pcm.size() / 2 / channels;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      std::size_t at = (f * channels + c) * 2;
      // Low byte first. The unsigned casts stop a byte of 0x80 or more from being sign-extended
      // and overwriting the other half.
      auto v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[at]) |
                                         static_cast<unsigned char>(pcm[at + 1]) << 8);
      sum += v;
    }
    // The average, unlike the sum, stays within the 16-bit range, and so does a value interpolated
    // between two averages.
    mono[f] = sum / static_cast<float>(channels);
  }
  // Input frames per output frame: 3 for 48 kHz, 0.5 for 8 kHz.
  const double step = static_cast<double>(sample_rate) / speech::Recognizer::kSampleRate;
  std::size_t out_frames = frames == 0 ? 0 : static_cast<std::size_t>(frames / step);
  std::vector<std::int16_t> out(out_frames);
  for (std::size_t i = 0; i < out_frames; ++i) {
    double at = i * step;
    auto j = static_cast<std::size_t>(at);
    double t = at - j;
    // At 44.1 kHz output 1 lies at 2.75625, so it blends frames 2 and 3 with t = 0.75625. Past the
    // last frame there is no right neighbour, so that frame is repeated.
    float a = mono[j], b = j + 1 < frames ? mono[j + 1] : a;
    out[i] = static_cast<std::int16_t>(a + (b - a) * t);
  }
  return out;
}

Server::Server(Options options) : m_options(std::move(options)) {
  m_delay_ms = m_options.delay_ms;
  m_recognizer = std::make_unique<speech::Recognizer>();
  m_http.Post("/v1/speech:recognize",
              [this](const httplib::Request& req, httplib::Response& res) { recognize(req, res); });
  m_http.set_payload_max_length(64u << 20);
  if (m_options.test_control) install_control_routes();
}

Server::~Server() { stop(); }

int Server::bind() {
  if (m_options.port == 0)
    m_port = m_http.bind_to_any_port(m_options.host);
  else
    m_port = m_http.bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
  return m_port;
}

void Server::serve() { m_http.listen_after_bind(); }
void Server::stop() { m_http.stop(); }

void Server::recognize(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest record;
  record.key_in_query = req.has_param("key");
  // The latency counts from the request's arrival, recognition included, like a service that
  // answers every request after the same time.
  const auto answer_at =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_delay_ms.load());
  // Only the rest of the delay is slept: with 500 ms set and 200 ms spent recognising, 300 ms
  // remain. The sleep is outside the lock so that other requests are not held up. The record is
  // stored before the answer leaves, so a client that has its answer can already find it.
  auto finish = [&](int status, std::string body) {
    std::this_thread::sleep_until(answer_at);
    record.status = status;
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(record);
    }
    res.status = status;
    res.set_content(body, "application/json; charset=UTF-8");
  };
  {
    std::lock_guard lock(m_mutex);
    if (!m_faults.empty()) {
      // Taken before the key check, so it meets a request with a wrong key too. It cannot go
      // through finish, which would lock m_mutex a second time.
      Fault fault = m_faults.front();
      m_faults.erase(m_faults.begin());
      record.status = fault.status;
      m_requests.push_back(record);
      res.status = fault.status;
      res.set_content(fault.body, fault.content_type);
      return;
    }
  }
  // The header wins when both are present.
  std::string key = req.has_header("X-Goog-Api-Key") ? req.get_header_value("X-Goog-Api-Key")
                                                     : req.get_param_value("key");
  if (key.empty() || m_options.key.empty() || key != m_options.key)
    return finish(403,
                  error_body(403, "The request is missing a valid API key.", "PERMISSION_DENIED"));
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
  // the 400 below.
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("config") || !body["config"].is_object() ||
      !body.contains("audio") || !body["audio"].is_object())
    return finish(400, error_body(400, "Invalid JSON payload received.", "INVALID_ARGUMENT"));
  const json& config = body["config"];
  if (config.value("encoding", "") != "LINEAR16")
    return finish(400,
                  error_body(400, "Only LINEAR16 audio is accepted here.", "INVALID_ARGUMENT"));
  // A missing rate becomes 0 and fails the range check, while a missing channel count means mono.
  record.sample_rate = config.value("sampleRateHertz", 0u);
  record.channels = config.value("audioChannelCount", 1u);
  if (record.sample_rate < 8000 || record.sample_rate > 48000 || record.channels < 1 ||
      record.channels > 8)
    return finish(400, error_body(400, "sample_rate_hertz or audio_channel_count is out of range.",
                                  "INVALID_ARGUMENT"));
  auto pcm = base64_decode(body["audio"].value("content", ""));
  // Only whole frames are accepted, so stereo needs a multiple of 4 bytes.
  if (!pcm || pcm->size() % (2 * record.channels) != 0)
    return finish(400, error_body(400, "Invalid audio content.", "INVALID_ARGUMENT"));
  record.frames = pcm->size() / 2 / record.channels;
  auto input = to_recognizer_input(*pcm, record.sample_rate, record.channels);
  pcm.reset();
  record.transcript = m_recognizer->recognize(input);
  double seconds = static_cast<double>(record.frames) / record.sample_rate;
  // Rounds up to whole seconds: 2.1 s is billed as "3s", exactly 2 s as "2s".
  json answer = {{"totalBilledTime", std::to_string(static_cast<int>(seconds + 0.999)) + "s"},
                 {"requestId", std::to_string(m_request_id++)}};
  // When no words were heard the answer is still 200, but has no "results" key.
  if (!record.transcript.empty())
    answer["results"] = json::array(
        {{{"alternatives", json::array({{{"transcript", record.transcript}, {"confidence", 0.9}}})},
          {"resultEndTime", std::to_string(seconds) + "s"},
          {"languageCode", "en-us"}}});
  finish(200, answer.dump());
}

void Server::install_control_routes() {
  // POST /__control/delay {"ms": N}: latency added before every answer.
  m_http.Post("/__control/delay", [this](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // Indexing a missing key inserts null, which is no integer, so it gets the 400 as well.
    if (!body.is_object() || !body["ms"].is_number_integer()) {
      res.status = 400;
      return;
    }
    // Requests already under way keep their old delay, as their answer time was fixed on arrival.
    m_delay_ms = body["ms"].get<int>();
    res.set_content("{}", "application/json");
  });
  // POST /__control/faults {"status", "body", "content_type"?}: the next request gets it.
  m_http.Post("/__control/faults", [this](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["status"].is_number_integer()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(m_mutex);
    m_faults.push_back({body["status"].get<int>(), body.value("body", ""),
                        body.value("content_type", "application/json")});
    res.set_content("{}", "application/json");
  });
  // GET /__control/requests: every recognise request, oldest first.
  m_http.Get("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    // Held while the list is built, because other requests may be adding records.
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_requests)
      list.push_back({{"status", r.status},
                      {"sampleRateHertz", r.sample_rate},
                      {"audioChannelCount", r.channels},
                      {"frames", r.frames},
                      {"transcript", r.transcript},
                      {"keyInQuery", r.key_in_query}});
    res.set_content(list.dump(), "application/json");
  });
}

}  // namespace standin::stt

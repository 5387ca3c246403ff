/*
 * Sends one piece of audio as a blocking HTTPS POST through libcurl and turns the answer into a
 * transcript or a reason for failure. A client holds one curl handle for its lifetime, and each
 * call resets the handle's options, performs the request and then sorts the outcome: transport
 * error, success status or error status. Building the body and reading the answer are left to the
 * helpers of stt_request.h.
 */
#include "stt/recognize_speech.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "host/core/log.h"

#ifndef VORA_SPEECH_ENDPOINT
#define VORA_SPEECH_ENDPOINT "https://speech.googleapis.com"
#endif

namespace vora::stt {

namespace {

// Largest answer body read; anything longer is abandoned like a transport failure.
constexpr std::size_t kMaxAnswerBytes = 16u << 20;

struct Received {
  std::string body;
  bool overflow = false;
};

// libcurl calls this for each block of the answer, so the body grows piece by piece. Returning
// fewer bytes than were offered makes libcurl abort the transfer with a write error; the overflow
// flag lets the caller tell that apart from a network fault.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  std::size_t n = size * count;
  if (received->body.size() + n > kMaxAnswerBytes) {
    received->overflow = true;
    return 0;
  }
  received->body.append(data, n);
  return n;
}

// libcurl's global setup has to come before the first handle; the once flag makes it run a single
// time however many clients are built.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A line break inside the key would end the header line and begin another, so control characters
// are refused, as is an empty key. Bytes from 0x80 up pass.
bool header_safe(const std::string& key) {
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7F) return false;
  return !key.empty();
}

}  // namespace

SpeechSettings speech_settings_of_build() {
  SpeechSettings settings;
  settings.endpoint_base = VORA_SPEECH_ENDPOINT;
#ifdef VORA_TEST_HOOKS
  if (const char* endpoint = std::getenv("VORA_TEST_SPEECH_ENDPOINT")) {
    settings.endpoint_base = endpoint;
    settings.allow_plain_http = true;
  }
  if (const char* limit = std::getenv("VORA_TEST_SPEECH_TIMEOUT_MS"))
    settings.total_timeout = std::chrono::milliseconds(std::atol(limit));
#endif
  return settings;
}

SpeechClient::SpeechClient(SpeechSettings settings) : m_settings(std::move(settings)) {
  global_init();
  m_curl = curl_easy_init();
}

SpeechClient::~SpeechClient() {
  if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

std::optional<std::string> recognize_speech(SpeechClient& client, std::span<const float> samples,
                                            AudioFormat format, std::string* failure) {
  auto failed = [failure](const std::string& why) -> std::optional<std::string> {
    if (failure) *failure = "Speech recognition failed: " + why;
    return std::nullopt;
  };
  if (!client.m_curl) return failed("no HTTP client");
  if (!header_safe(client.m_settings.key)) return failed("the key cannot be sent");
  CURL* curl = static_cast<CURL*>(client.m_curl);
  const SpeechSettings& settings = client.m_settings;

  std::string body = stt_request_body(samples, format);
  std::string url = settings.endpoint_base + "/v1/speech:recognize";
  std::string key_header = "X-Goog-Api-Key: " + settings.key;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, key_header.c_str());
  // No "Expect: 100-continue" round trip before the large body.
  headers = curl_slist_append(headers, "Expect:");
  Received received;

  // Clears the options of the previous call, including pointers to its dead local variables, but
  // keeps open connections for reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, settings.allow_plain_http ? "https,http" : "https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy this buffer, so body must stay alive and unchanged until the perform
  // call returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which matters because requests run off the
  // main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

  CURLcode code = curl_easy_perform(curl);
  // The request is over, so the header list can go; the body, which may be large, is released
  // before the answer is parsed.
  curl_slist_free_all(headers);
  body.clear();
  body.shrink_to_fit();
  // Stays 0 when no status line arrived, for example after a failed connection.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    // An error answer whose body could not be read still logs its status, with an empty body.
    if (status >= 100 && (status < 200 || status > 299)) {
      host::log::warn("[stt] Google STT error " + status_line(status) + ": ", kLogTarget);
      return failed(status_line(status));
    }
    return failed(received.overflow ? "the answer is too long" : curl_easy_strerror(code));
  }
  if (status >= 200 && status <= 299) {
    auto response = read_stt_response(received.body);
    if (!response) return failed("the answer could not be read");
    // May be empty for an answer without speech; failure is then left untouched.
    return transcript_text(*response);
  }
  // The string belongs to the curl handle and is null when the answer had no Content-Type.
  // Redirects are not followed, so a 3xx answer also ends up here as an error.
  const char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  host::log::warn("[stt] Google STT error " + status_line(status) + ": " +
                      decode_body_text(received.body, content_type ? content_type : ""),
                  kLogTarget);
  return failed(status_line(status));
}

}  // namespace vora::stt

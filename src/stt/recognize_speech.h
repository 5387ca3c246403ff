// One piece of meeting audio to text through the speech-to-text service's v1 "recognize"
// method. The key travels in the X-Goog-Api-Key header (never in the address) and every
// request has a connect and a total time limit; a request that runs out answers nothing.
//
// Threads: a SpeechClient belongs to one thread at a time (the transcription task's
// recognition thread); its connections are reused across that task's calls.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "stt/stt_request.h"

namespace vora::stt {

struct SpeechSettings {
  // The service's base address; plain http only where allow_plain_http is set.
  std::string endpoint_base = "https://speech.googleapis.com";
  std::string key;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{120'000};
  bool allow_plain_http = false;
};

// The settings of this build: the endpoint from the build setting (VORA_SPEECH_ENDPOINT), and
// in builds with test hooks VORA_TEST_SPEECH_ENDPOINT and VORA_TEST_SPEECH_TIMEOUT_MS from the
// environment, with plain http allowed. The key is not filled in.
SpeechSettings speech_settings_of_build();

class SpeechClient {
 public:
  explicit SpeechClient(SpeechSettings settings);
  ~SpeechClient();
  SpeechClient(const SpeechClient&) = delete;
  SpeechClient& operator=(const SpeechClient&) = delete;

  // False when the HTTP client could not be created; every call then answers nothing.
  bool usable() const { return m_curl != nullptr; }
  const SpeechSettings& settings() const { return m_settings; }

 private:
  friend std::optional<std::string> recognize_speech(SpeechClient&, std::span<const float>,
                                                     AudioFormat, std::string*);
  SpeechSettings m_settings;
  void* m_curl = nullptr;
};

// A non-empty text, or nothing (transport failure, time limit, error status, unreadable or
// empty answer). An error status writes the Warn line
// "[stt] Google STT error <code> <reason>: <body>" (target app_lib::stt); the key is never
// logged. `failure`, when given, receives why a request failed ("Speech recognition failed:
// ..."); it stays empty for an answer that simply holds no speech.
std::optional<std::string> recognize_speech(SpeechClient& client, std::span<const float> samples,
                                            AudioFormat format, std::string* failure = nullptr);

}  // namespace vora::stt

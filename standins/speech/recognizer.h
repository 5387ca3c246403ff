#pragma once

// Offline English speech recognition for the stand-ins: pocketsphinx with its US English model
// (Debian packages pocketsphinx-en-us and libpocketsphinx-dev). Input is 16 kHz mono signed
// 16-bit samples; output is the recognised words in lower case, separated by single spaces.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace standin::speech {

struct RecognizerOptions {
  // Folder holding "en-us/" (acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
  // Empty: $VORA_POCKETSPHINX_MODEL_DIR, else /usr/share/pocketsphinx/model/en-us.
  std::string model_dir;
};

class Recognizer {
 public:
  static constexpr int kSampleRate = 16000;

  // Loads the model (about a second); throws std::runtime_error when it cannot be loaded.
  explicit Recognizer(RecognizerOptions options = {});
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Recognises one utterance. Silence, noise or an empty span give "". The same samples give
  // the same words whatever was recognised before. Safe to call from several threads (calls
  // are serialised; one decoder is shared).
  std::string recognize(std::span<const int16_t> samples);

  // Converts float samples (nominal range -1..1, clipped) to 16-bit.
  static void to_int16(std::span<const float> in, std::span<int16_t> out);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::mutex m_mutex;
};

}  // namespace standin::speech

#pragma once

// Real speech for the stand-in: espeak-ng turns a text into 16-bit mono PCM in a WAV file.

#include <string>
#include <variant>

namespace standin {

struct SynthError {
  int status;           // the HTTP status the route answers with
  std::string message;  // a sentence for the client
};

constexpr int kDefaultSpeechRate = 175;  // words per minute, espeak-ng's own default

// Sets the speaking rate of later syntheses (clamped to 80..450 words per minute).
void set_speech_rate(int words_per_minute);

// The espeak-ng language of a BCP 47 tag ("en-US" → "en-us", "de-DE" → "de"), or "" when no
// installed voice speaks it.
std::string espeak_language_for(const std::string& language_tag);

// The WAV bytes of `text` spoken in the language of `language_tag`, leading and trailing
// silence trimmed. Serialised: espeak-ng keeps global state.
std::variant<std::string, SynthError> synthesize_wav(const std::string& text,
                                                     const std::string& language_tag);

}  // namespace standin

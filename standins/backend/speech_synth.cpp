/*
 * Turns text into a WAV file in memory with espeak-ng and resolves language tags to the languages
 * its voices list. synthesize_wav checks the text, takes the mutex, starts the library if needed
 * and picks a voice; collect then gathers the samples into a vector that trimmed and wav_of turn
 * into bytes. The library's state and the globals here are shared between callers, so the public
 * functions lock g_espeak_mutex and the helpers that touch the library expect it to be held.
 */
#include "speech_synth.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace standin {

namespace {

constexpr std::size_t kMaxTextBytes = 10'000;
constexpr int kSilenceLevel = 200;  // of 32767
constexpr int kPadMs = 20;

std::mutex g_espeak_mutex;
// 0 before the first attempt, -1 after a failed one, otherwise the sample rate in Hz. A failure is
// therefore remembered and not tried again.
int g_sample_rate = 0;
int g_words_per_minute = kDefaultSpeechRate;  // 0 until initialised, -1 when initialising failed

// Under g_espeak_mutex.
bool ensure_initialised() {
  if (g_sample_rate == 0) {
    g_sample_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (g_sample_rate <= 0) g_sample_rate = -1;
  }
  return g_sample_rate > 0;
}

std::string normalised_tag(const std::string& tag) {
  std::string out;
  for (char c : tag) out += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool valid_tag(const std::string& tag) {
  if (tag.empty() || tag.size() > 35) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Under g_espeak_mutex. The best-priority voice language equal to `wanted`, or "".
std::string find_language(const std::string& wanted) {
  const espeak_VOICE** voices = espeak_ListVoices(nullptr);
  // Above any value a char can hold, so the first match is taken whatever its priority. A lower
  // number is a better priority, and a tie keeps the earlier voice.
  int best = 1000;
  std::string found;
  for (int i = 0; voices && voices[i]; ++i) {
    // languages: (priority byte, NUL-terminated name) pairs, ended by a zero priority.
    for (const char* l = voices[i]->languages; l && *l; l += std::strlen(l + 1) + 2) {
      if (wanted == l + 1 && static_cast<int>(*l) < best) {
        best = *l;
        found = l + 1;
      }
    }
  }
  return found;
}

std::string language_locked(const std::string& language_tag) {
  const std::string tag = normalised_tag(language_tag);
  if (!valid_tag(tag) || !ensure_initialised()) return "";
  std::string found = find_language(tag);
  if (found.empty()) {
    // The fallback cuts at the first dash: with no voice for "de-at" the search goes on with "de",
    // and "zh-hant-tw" goes straight to "zh".
    const auto dash = tag.find('-');
    if (dash != std::string::npos) found = find_language(tag.substr(0, dash));
  }
  return found;
}

// espeak-ng calls this with each block of sound; the closing call has a null `wav`, which adds
// nothing. Returning 0 lets synthesis go on.
int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav && count > 0 && events) {
    auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
    out->insert(out->end(), wav, wav + count);
  }
  return 0;
}

void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

std::string wav_of(const std::vector<int16_t>& samples, int rate) {
  std::string out;
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The size of all that follows this field: 36 header bytes and the samples. 100 samples make 200
  // data bytes, so 236 here and 244 for the file.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, static_cast<uint32_t>(rate));
  put_u32(out, static_cast<uint32_t>(rate) * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  for (int16_t s : samples) put_u16(out, static_cast<uint16_t>(s));
  return out;
}

std::vector<int16_t> trimmed(const std::vector<int16_t>& samples, int rate) {
  auto loud = [](int16_t s) { return std::abs(static_cast<int>(s)) > kSilenceLevel; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  // A wholly quiet recording is returned as it is, not as an empty one.
  if (first == samples.end()) return samples;
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  // At 22050 Hz the pad is 22050 * 20 / 1000 = 441 samples; the clamps below keep both ends inside
  // the recording.
  const std::ptrdiff_t pad = rate * kPadMs / 1000;
  first = samples.begin() + std::max<std::ptrdiff_t>(0, (first - samples.begin()) - pad);
  last = samples.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(samples.size()),
                                                    (last - samples.begin()) + pad);
  return {first, last};
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

void set_speech_rate(int words_per_minute) {
  std::lock_guard lock(g_espeak_mutex);
  g_words_per_minute = std::clamp(words_per_minute, 80, 450);
}

std::string espeak_language_for(const std::string& language_tag) {
  std::lock_guard lock(g_espeak_mutex);
  return language_locked(language_tag);
}

std::variant<std::string, SynthError> synthesize_wav(const std::string& text,
                                                     const std::string& language_tag) {
  if (blank(text)) return SynthError{400, "there is no text to speak"};
  if (text.size() > kMaxTextBytes) return SynthError{413, "the text is too long to speak"};
  std::lock_guard lock(g_espeak_mutex);
  if (!ensure_initialised()) return SynthError{503, "speech synthesis is not available"};
  // The locked helper has to be used here: espeak_language_for would lock the same mutex a second
  // time on this thread.
  const std::string language = language_locked(language_tag);
  if (language.empty()) return SynthError{400, "no voice speaks the language \"" + language_tag + "\""};

  espeak_VOICE wanted{};
  wanted.languages = language.c_str();
  if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
    return SynthError{400, "no voice speaks the language \"" + language_tag + "\""};
  espeak_SetParameter(espeakRATE, g_words_per_minute, 0);
  // Its address goes to espeak_Synth as user data. In synchronous mode that call returns only
  // after the last callback, so a local vector lives long enough.
  std::vector<int16_t> samples;
  espeak_SetSynthCallback(collect);
  // Plain text: markup in the text is read, never interpreted.
  const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8, nullptr, &samples);
  if (result != EE_OK) return SynthError{500, "speech synthesis failed"};
  if (samples.empty()) return SynthError{422, "the text gave no speech"};
  return wav_of(trimmed(samples, g_sample_rate), g_sample_rate);
}

}  // namespace standin

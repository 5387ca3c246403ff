// The speech-to-text request of one piece of meeting audio, as data: LINEAR16 bytes, base64,
// the request body in its fixed key order, the strict reading of the answer and the texts of
// an error answer. No I/O here; recognize_speech sends it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio_capture/audio_chunk.h"

namespace vora::stt {

using audio_capture::AudioFormat;

inline constexpr std::string_view kLogTarget = "app_lib::stt";

// Clamp to [-1, 1], times 32767, truncated toward zero (NaN gives 0), little-endian.
std::string to_linear16(std::span<const float> samples);
// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::string_view bytes);

// The compact JSON body:
// {"config":{"encoding":"LINEAR16","sampleRateHertz":R,"audioChannelCount":C,
//  "languageCode":"en-US","enableAutomaticPunctuation":true,"model":"latest_long"},
//  "audio":{"content":"<base64>"}}
// R and C are those of the audio the piece carries.
std::string stt_request_body(std::span<const float> samples, AudioFormat format);

// The three answer records, every field optional.
struct SttAlternative {
  std::optional<std::string> transcript;
};
struct SttResult {
  std::optional<std::vector<SttAlternative>> alternatives;
};
struct SttResponse {
  std::optional<std::vector<SttResult>> results;
};

// Reads the body of a successful answer: one JSON value; unknown keys skipped; null as absent;
// a record may be a one-element array of its field; a duplicate key, another JSON type or
// malformed JSON fails (nothing).
std::optional<SttResponse> read_stt_response(std::string_view body);
// The first alternative's transcript of each result, joined with one space; nothing when
// `results` is absent or the joined text is empty.
std::optional<std::string> transcript_text(const SttResponse& response);

// "403 Forbidden"; "<code> <unknown status code>" for a code without a standard phrase.
std::string status_line(long code);
// The body as text: a byte-order mark first, else the Content-Type's charset, else UTF-8;
// sequences that do not decode become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace vora::stt

#pragma once

// Turns an uploaded voice clip into 16 kHz mono 16-bit samples for the recogniser.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace standin {

struct DecodedClip {
  std::vector<int16_t> samples;  // 16 kHz mono
};

struct DecodeError {
  std::string message;
};

// `content_type` "application/octet-stream" means headerless little-endian 32-bit floats at
// 16 kHz mono; anything else is probed as a media container (WebM, Ogg, ...) and its first
// audio stream decoded, downmixed and resampled. Never throws on bad input.
std::variant<DecodedClip, DecodeError> decode_clip(std::string_view body,
                                                   std::string_view content_type);

}  // namespace standin

// The tray's image, stored in the program, and its decoding to 8-bit RGBA.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vora::shell {

std::span<const std::uint8_t> tray_png();

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// Decodes a PNG (its format recognised from its bytes) to 8-bit RGBA; throws
// std::runtime_error with the decoder's text when it cannot.
DecodedImage decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace vora::shell

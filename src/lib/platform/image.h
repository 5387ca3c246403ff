// The screenshot's image steps: the size a capture is sent at, the triangle-filter resize and
// PNG encoding in memory.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vora::platform {

// 8-bit RGBA, rows top to bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

struct ImageSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const ImageSize&) const = default;
};

inline constexpr std::uint32_t kMaxScreenshotWidth = 1280;

// At most 1280 wide: wider images go to 1280 x floor(h * 1280 / w), in 32-bit unsigned
// arithmetic; narrower ones keep their size.
ImageSize screenshot_size(std::uint32_t width, std::uint32_t height);

// Resamples `image` to `size` with a triangle (linear) filter whose support widens with the
// scale, so a downscale averages every source pixel it covers.
RgbaImage resize_triangle(const RgbaImage& image, ImageSize size);

struct EncodeError {
  std::string message;
};

// PNG, 8-bit RGBA, fastest compression level, adaptive row filtering.
std::variant<std::string, EncodeError> encode_png(const RgbaImage& image);

}  // namespace vora::platform

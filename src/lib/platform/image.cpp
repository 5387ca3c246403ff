/*
 * Scales RGBA images down or up with a triangle filter and encodes them as PNG in memory. Pixels
 * are four bytes each, in rows without padding; resize_triangle relies on a buffer of exactly that
 * size, while encode_png checks it. Resizing computes the weights of each axis once, then filters
 * horizontally and vertically. During encoding, libpng's callbacks share one PngSink, which
 * collects the bytes and carries the error text back to encode_png.
 */
#include "platform/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vora::platform {

namespace {

// The source pixels that make up one output pixel. Weights add up to 1 apart from float rounding,
// so an area of one colour keeps its value.
struct Tap {
  std::uint32_t first = 0;     // first source index
  std::vector<float> weights;  // normalised, one per source index from `first`
};

// The filter taps of every output index along one axis.
std::vector<Tap> triangle_taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> taps(target);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // When shrinking, the triangle widens with the ratio so that no source pixel is passed over;
  // when enlarging it stays one pixel wide and blends neighbours.
  const float scale = std::max(ratio, 1.0f);
  const float support = scale;  // the triangle reaches one (scaled) pixel either side
  for (std::uint32_t out = 0; out < target; ++out) {
    // Pixel centres lie at half positions. Shrinking 4 pixels to 2 gives output 0 the centre 1 and
    // support 2, so it reads sources 0 to 2 with weights 0.75, 0.75 and 0.25, each then divided by
    // 1.75.
    const float center = (static_cast<float>(out) + 0.5f) * ratio;
    auto left = static_cast<std::int64_t>(std::floor(center - support));
    auto right = static_cast<std::int64_t>(std::ceil(center + support));
    // The range is cut at the image edges but keeps at least one pixel, so weights[0] below
    // exists. source must not be 0, which resize_triangle rules out first.
    left = std::clamp<std::int64_t>(left, 0, source - 1);
    right = std::clamp<std::int64_t>(right, left + 1, source);
    Tap& tap = taps[out];
    tap.first = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      float t = std::abs((static_cast<float>(i) - center + 0.5f) / scale);
      float w = std::max(0.0f, 1.0f - t);
      tap.weights.push_back(w);
      sum += w;
    }
    // A zero sum cannot be divided by, so the first pixel then takes the whole weight.
    if (sum <= 0) {
      tap.weights.assign(tap.weights.size(), 0.0f);
      tap.weights[0] = 1.0f;
    } else {
      for (float& w : tap.weights) w /= sum;
    }
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Serves as both the write and the error pointer of libpng. The string belongs to encode_png; the
// message is a fixed array, so a longer text is cut.
struct PngSink {
  std::string* bytes;
  char message[256];
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->append(reinterpret_cast<const char*>(data), length);
}

void png_flush_nothing(png_structp) {}

// libpng requires an error handler not to return. The text is stored before the jump, which lands
// at the setjmp in encode_png_into.
void png_fail(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "PNG encoding failed: %s", message);
  png_longjmp(png, 1);
}

void png_warn_nothing(png_structp, png_const_charp) {}

// Only trivially destructible objects live in this frame, so libpng's longjmp is safe.
bool encode_png_into(const RgbaImage& image, png_bytepp rows, PngSink& sink) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn_nothing);
  if (!png) {
    std::snprintf(sink.message, sizeof sink.message, "PNG encoding failed: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first and non-zero when png_fail jumps back, so a later libpng failure
  // runs this same cleanup. In that case the message is already written.
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info)
      std::snprintf(sink.message, sizeof sink.message, "PNG encoding failed: out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_write_bytes, png_flush_nothing);
  // Level 1 favours speed over size; with all filters allowed, libpng picks one for each row.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ImageSize screenshot_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kMaxScreenshotWidth) return {width, height};
  // Multiplying before dividing keeps the proportion, rounded down. A single-row image wider than
  // the limit therefore gets height 0, for which resize_triangle returns no pixels.
  return {kMaxScreenshotWidth, static_cast<std::uint32_t>(height * kMaxScreenshotWidth) / width};
}

RgbaImage resize_triangle(const RgbaImage& image, ImageSize size) {
  RgbaImage out{size.width, size.height, {}};
  out.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  // An empty source leaves the output zero-filled, and the early return keeps triangle_taps from
  // dividing by a zero target.
  if (size.width == 0 || size.height == 0 || image.width == 0 || image.height == 0) return out;
  const auto columns = triangle_taps(image.width, size.width);
  const auto rows = triangle_taps(image.height, size.height);

  // Horizontal pass into floats (target width x source height), then the vertical pass.
  std::vector<float> wide(static_cast<std::size_t>(size.width) * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    float* dst = wide.data() + static_cast<std::size_t>(y) * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Tap& tap = columns[x];
      float acc[4] = {0, 0, 0, 0};
      const std::uint8_t* p = src + static_cast<std::size_t>(tap.first) * 4;
      for (float w : tap.weights) {
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
        p += 4;
      }
      std::memcpy(dst + static_cast<std::size_t>(x) * 4, acc, sizeof acc);
    }
  }
  const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const Tap& tap = rows[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    // Adds whole weighted rows rather than walking each column, so memory is read in order.
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const float w = tap.weights[k];
      const float* src = wide.data() + (tap.first + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w * src[i];
    }
    std::uint8_t* dst = out.pixels.data() + y * stride;
    // Rounding to bytes happens only here; the horizontal pass keeps its fractions, so the error
    // is not made twice.
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
  return out;
}

std::variant<std::string, EncodeError> encode_png(const RgbaImage& image) {
  // libpng reads through bare row pointers, so a short buffer would be read past its end.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return EncodeError{"PNG encoding failed: pixel buffer does not match the image size"};
  std::string bytes;
  PngSink sink{&bytes, {}};
  // The row table is owned here because encode_png_into may hold no object with a destructor that
  // a jump would skip.
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] =
        const_cast<png_bytep>(image.pixels.data()) + static_cast<std::size_t>(y) * image.width * 4;
  if (!encode_png_into(image, rows.data(), sink)) return EncodeError{sink.message};
  return bytes;
}

}  // namespace vora::platform

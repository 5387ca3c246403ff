/*
 * Checks the screenshot helpers: the size rule, the triangle resize and the PNG encoder. Small
 * images are built in memory as four bytes per pixel, row after row, and passed straight to the
 * function under test. Encoded output is read back through libpng's simplified API, so the encoder
 * is judged by an independent reader rather than by its own code.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "platform/image.h"

namespace vora::platform {
namespace {

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
  return image;
}

RgbaImage decode(const std::string& png_bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png_bytes.data(), png_bytes.size()))
      << image.message;
  // Set between the two calls: the first fills in the file's own format, and PNG_IMAGE_SIZE below
  // depends on this one.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
  return out;
}

TEST(ScreenshotSize, WiderThan1280IsScaledToExactly1280) {
  struct Case {
    ImageSize in, out;
  } cases[] = {
      {{1280, 1024}, {1280, 1024}}, {{1920, 1080}, {1280, 720}}, {{1281, 1000}, {1280, 999}},
      {{2560, 1440}, {1280, 720}},  {{3440, 1440}, {1280, 535}}, {{800, 600}, {800, 600}},
  };
  // Heights round down: 3440x1440 gives 1440 * 1280 / 3440 = 535.8, expected as 535.
  for (const auto& c : cases) EXPECT_EQ(screenshot_size(c.in.width, c.in.height), c.out);
}

TEST(Resize, KeepsAUniformColourAndAveragesStripes) {
  auto out = resize_triangle(solid(1920, 1080, 10, 200, 30), {1280, 720});
  ASSERT_EQ(out.pixels.size(), 1280u * 720 * 4);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i], 10);
    ASSERT_EQ(out.pixels[i + 1], 200);
    ASSERT_EQ(out.pixels[i + 2], 30);
    ASSERT_EQ(out.pixels[i + 3], 255);
  }
  // Alternating black and white columns, halved: every output column is mid grey.
  RgbaImage stripes{8, 1, {}};
  for (int x = 0; x < 8; ++x) {
    std::uint8_t v = x % 2 ? 255 : 0;
    stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
  }
  auto halved = resize_triangle(stripes, {4, 1});
  // The end columns are left out: there the filter has neighbours on one side only, so black and
  // white need not balance.
  for (int x = 1; x < 3; ++x) EXPECT_NEAR(halved.pixels[x * 4], 128, 2) << x;
}

TEST(Png, EncodesEightBitRgbaThatDecodesToTheSamePixels) {
  RgbaImage image = solid(3, 2, 0, 0, 0);
  // The largest value is 23 * 11 = 253, so no byte wraps or repeats, and alpha varies too.
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 11);
  auto encoded = encode_png(image);
  ASSERT_TRUE(std::holds_alternative<std::string>(encoded));
  const std::string& bytes = std::get<std::string>(encoded);
  // The 8-byte signature and 25-byte IHDR chunk make 33, which keeps the fixed offsets below in
  // range.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<int>(bytes[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<int>(bytes[25]), 6);  // colour type RGBA
  auto back = decode(bytes);
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(Png, ReportsAnImageItCannotEncode) {
  auto zero_height = encode_png(RgbaImage{1280, 0, {}});
  ASSERT_TRUE(std::holds_alternative<EncodeError>(zero_height));
  EXPECT_NE(std::get<EncodeError>(zero_height).message.find("PNG encoding failed"),
            std::string::npos);
  // Three bytes where 2 * 2 * 4 = 16 are needed.
  auto short_buffer = encode_png(RgbaImage{2, 2, {1, 2, 3}});
  ASSERT_TRUE(std::holds_alternative<EncodeError>(short_buffer));
}

}  // namespace
}  // namespace vora::platform

// Frame analysis of the backend stand-in: POST /vision/analyze {image (base64 JPEG),
// media_type, prompt} decodes the frame for real and describes what a test can check: its
// size and its mean colour, with the question it was asked. An image that is too large, or
// that is no JPEG, is refused with 400.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <sodium.h>

#include "server.h"

namespace standin {

namespace {

// Largest decoded frame body accepted; the page sends at most 1024 pixels on the long side.
constexpr size_t kMaxImageBytes = 4 * 1024 * 1024;
constexpr unsigned kMaxEdge = 4096;

struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void on_jpeg_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

struct FrameFacts {
  unsigned width = 0, height = 0;
  unsigned red = 0, green = 0, blue = 0;
};

// Decodes a JPEG; nullopt when it is none (or larger than kMaxEdge on a side).
std::optional<FrameFacts> read_jpeg(const std::string& bytes) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = on_jpeg_error;
  error.base.output_message = [](j_common_ptr) {};
  std::vector<unsigned char> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width > kMaxEdge ||
      info.image_height > kMaxEdge) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  FrameFacts facts{info.output_width, info.output_height};
  row.resize(static_cast<size_t>(info.output_width) * 3);
  unsigned long long sums[3] = {0, 0, 0};
  while (info.output_scanline < info.output_height) {
    unsigned char* rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (size_t x = 0; x < row.size(); x += 3)
      for (int c = 0; c < 3; ++c) sums[c] += row[x + c];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  const unsigned long long pixels = static_cast<unsigned long long>(facts.width) * facts.height;
  facts.red = static_cast<unsigned>(sums[0] / pixels);
  facts.green = static_cast<unsigned>(sums[1] / pixels);
  facts.blue = static_cast<unsigned>(sums[2] / pixels);
  return facts;
}

std::optional<std::string> from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace

void install_vision_routes(Server& server) {
  server.post("/vision/analyze", [](const httplib::Request& req, httplib::Response& res) {
    if (!authenticated_subject(req)) {
      reply_error(res, 401, "not signed in");
      return;
    }
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !(*body)["image"].is_string()) {
      reply_error(res, 400, "an analysis needs an \"image\"");
      return;
    }
    const std::string& image = (*body)["image"].get_ref<const std::string&>();
    if (image.size() > kMaxImageBytes / 3 * 4 + 4) {
      reply_error(res, 400, "image too large");
      return;
    }
    auto bytes = from_base64(image);
    auto facts = bytes ? read_jpeg(*bytes) : std::nullopt;
    if (!facts) {
      reply_error(res, 400, "the image is no JPEG this service can read");
      return;
    }
    const std::string prompt = body->value("prompt", "");
    char text[256];
    std::snprintf(text, sizeof text, "A %ux%u picture, mean colour rgb(%u, %u, %u).", facts->width,
                  facts->height, facts->red, facts->green, facts->blue);
    reply_json(res, {{"text", std::string(text) + "\nAsked: " + prompt},
                     {"width", facts->width},
                     {"height", facts->height},
                     {"mean", {facts->red, facts->green, facts->blue}}});
  });
}

}  // namespace standin

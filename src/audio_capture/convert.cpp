/*
 * Turns one captured buffer into 32-bit floats, scaling by sample format and keeping the
 * interleaved order.
 */
#include <chrono>
#include <cstring>

#include "audio_capture/capture.h"

namespace vora::audio_capture {

std::vector<float> convert_samples_to_f32(std::span<const std::uint8_t> bytes,
                                          SampleFormat format) {
  std::vector<float> out;
  switch (format) {
    case SampleFormat::I16: {
      // Integer division drops a trailing partial sample: 5 bytes give 2 samples.
      out.resize(bytes.size() / 2);
      for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t x;
        // Copied because the byte span may not be aligned for 16-bit reads.
        std::memcpy(&x, bytes.data() + 2 * i, 2);
        // -32768 gives about -1.00003, slightly outside [-1, 1].
        out[i] = static_cast<float>(x) / 32767.0f;
      }
      break;
    }
    case SampleFormat::U16: {
      out.resize(bytes.size() / 2);
      for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint16_t x;
        std::memcpy(&x, bytes.data() + 2 * i, 2);
        // 0 maps to -1, 65535 to 1.
        out[i] = (static_cast<float>(x) / 65535.0f) * 2.0f - 1.0f;
      }
      break;
    }
    case SampleFormat::F32:
      out.resize(bytes.size() / 4);
      std::memcpy(out.data(), bytes.data(), out.size() * 4);
      break;
    // The empty result makes on_read send no chunk.
    case SampleFormat::Other:
      break;
  }
  return out;
}

}  // namespace vora::audio_capture

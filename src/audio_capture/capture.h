// Meeting audio capture: one input stream on the default source ("mic") and one on the
// system-audio source ("system"), each converting its buffers to 32-bit floats and offering
// them to the chunk channel.
//
// Threads: start_capture runs on the caller's thread (a command worker holding the capture
// lock); each stream reads on an audio thread of its own, which calls the data path and, when
// the stream fails, the failure hook. CaptureHandle::stop joins those threads; neither waits
// on the sound server without a limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio_capture/audio_chunk.h"

namespace vora::audio_capture {

inline constexpr std::string_view kLogTarget = "app_lib::audio_capture::windows_impl";
inline constexpr std::string_view kNoDefaultInput = "No default input device";
inline constexpr std::string_view kNoLoopbackWarning =
    "[audio_capture/windows] no WASAPI loopback device found; system audio will not be "
    "captured";
inline constexpr std::string_view kBackendError = "A backend-specific error has occurred: ";
inline constexpr std::string_view kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
// A start that the sound server did not answer within its time limit.
inline constexpr std::string_view kServerNotAnswering =
    "The sound server is not answering; the meeting capture could not start";
inline constexpr std::string_view kServerSilent =
    "The sound server stopped answering; the capture ended with the audio recorded until then";

enum class SampleFormat { I16, U16, F32, Other };

// One captured buffer in the stream's format, as 32-bit floats: i16 x/32767, u16
// (x/65535)*2-1, f32 unchanged; any other format gives nothing.
std::vector<float> convert_samples_to_f32(std::span<const std::uint8_t> bytes, SampleFormat format);

// The running streams of one capture.
class CaptureHandle {
 public:
  virtual ~CaptureHandle() = default;
  // Sets the capture flag, then stops and releases the mic stream and then the system
  // stream, waiting for their audio threads, within a few seconds whatever the sound server
  // does. Nothing, or the error text when the server stopped answering (the streams end all
  // the same). Safe to call twice.
  virtual std::optional<std::string> stop() = 0;
  // The sources that run ("mic", and "system" when one was found).
  virtual std::vector<std::string> sources() const = 0;
};

struct CaptureRequest {
  ChunkSender sender;
  // While set, the streams drop what they capture: paused audio never enters the channel.
  std::shared_ptr<std::atomic<bool>> paused;
  // Called on the audio thread once when a running stream fails and ends, with the source
  // and the error's text. Must not block.
  std::function<void(std::string_view source, std::string_view error)> on_stream_failed;
};

using CaptureResult = std::variant<std::unique_ptr<CaptureHandle>, std::string>;
// Starts the capture; the request's sender is taken over (each stream holds a copy, and the
// one handed in is released before this returns). On failure nothing keeps running.
using CaptureStarter = std::function<CaptureResult(CaptureRequest)>;

// The capture on the PulseAudio server (also PipeWire's pulse server): the default source,
// then the first source whose name or description contains "loopback" (any letter case) that
// opens; where none does, the monitor of the default sink.
CaptureResult start_pulse_capture(CaptureRequest request);

}  // namespace vora::audio_capture

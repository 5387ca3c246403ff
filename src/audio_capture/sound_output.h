// Whether the sound server offers any output device (a sink), asked once within a time limit.
#pragma once

#include <chrono>

namespace vora::audio_capture {

enum class SoundOutput {
  // The server answered and has at least one sink.
  Present,
  // The server answered and has no sink at all: nothing can be played.
  Missing,
  // No server, or none that answered in time: nothing is known.
  Unknown,
};

// Asks the PulseAudio server (also PipeWire's pulse server) for its sinks, waiting at most
// `limit`; never starts a server.
SoundOutput pulse_sound_output(std::chrono::milliseconds limit);

}  // namespace vora::audio_capture

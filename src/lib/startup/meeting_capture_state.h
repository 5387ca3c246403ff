// The managed record of meeting capture: one lock around the capture status and what a
// running capture holds, plus the paused flag the transcription task reads and the capture
// flag the audio callbacks read. `run` puts a fresh one (Idle, no capture) into managed state;
// the meeting commands own what goes inside.
//
// Threads: any, under `mutex`; the flags are read without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace vora {

enum class CaptureStatus { Idle, Capturing, Paused };

struct MeetingCaptureState {
  std::mutex mutex;
  CaptureStatus status = CaptureStatus::Idle;
  // Set when an operation failed abnormally while holding the lock.
  bool poisoned = false;
  // Replaced by a fresh flag at every successful start.
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  // Cleared by stop just before the streams are released.
  std::shared_ptr<std::atomic<bool>> capturing;
  // The running capture (streams, channel sender, task handle), owned by the meeting code.
  std::shared_ptr<void> capture;
};

}  // namespace vora

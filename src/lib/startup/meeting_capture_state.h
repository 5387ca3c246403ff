// The managed record of meeting capture: one lock around the capture status and what a
// running capture holds (its streams, the record's sender of the chunk channel, the
// transcription task), plus the paused flag that the streams and the task read. `run` puts a
// fresh one (Idle, no capture) into managed state; the meeting commands own what goes inside.
//
// Threads: any, under `mutex`; the paused flag and the published status are read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio_capture/audio_chunk.h"
#include "audio_capture/capture.h"
#include "stt/transcription.h"

namespace vora {

enum class CaptureStatus { Idle, Capturing, Paused };

struct MeetingCaptureState {
  std::mutex mutex;
  CaptureStatus status = CaptureStatus::Idle;
  // Set when an operation failed abnormally while holding the lock; it stays set.
  bool poisoned = false;
  // Replaced by a fresh flag at every successful start.
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<audio_capture::CaptureHandle> capture;
  audio_capture::ChunkSender sender;
  std::shared_ptr<stt::TranscriptionTask> stt_task;
  // The id of the running capture, carried by its events.
  std::uint64_t capture_id = 0;
  // The status as the last command left it, read without the lock: the status query answers
  // at once even while a command holds the lock for a device opening or a stop.
  std::atomic<CaptureStatus> published{CaptureStatus::Idle};
};

}  // namespace vora

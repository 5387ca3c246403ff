// The transcription task of one meeting capture. A receiving thread drains the chunk channel
// into one piece per source and cuts a piece once it holds 30 seconds of its format's audio; a
// recognition thread sends the pieces, one at a time and in the order they were cut, while the
// receiving goes on. However far the recognition falls behind, every piece waits its turn:
// with a piece store (the meeting's encrypted file on the device) the audio goes to the store
// about every second as it is received, and only the piece being filled and the one being
// recognised are in memory, so the memory stays the same whatever the backlog; each answer is
// recorded in the store too. Without a store (or once writing to it failed) the pieces wait in
// memory. Each piece that yields text becomes a segment, emitted at once as
// "meeting_segment". When the channel closes the rest of the mic piece and then of the system
// piece are sent as last pieces (no event of their own); the segments, sorted by time, are
// emitted once as "meeting_transcript_ready". A text that is blank (nothing but white space,
// ASCII or Unicode) makes no segment. The first recognition that fails (the recogniser throws
// RecognitionFailed) is told as "meeting_capture_error" with the piece's source, so a meeting
// that cannot be transcribed does not end in silence. Every event carries the capture's id.
//
// A task can be abandoned (the program quits while the service is slow): it then emits nothing
// more and hands over what it holds, the segments recognised so far and the audio not yet
// recognised that the store does not hold (the piece under way first, then those waiting,
// then the rests), so that it can be kept and transcribed later. A task given a deadline (the
// quit's) starts no recognition that would not be answered before it, judged by the last one.
//
// Threads: two of its own per task, ended when the transcript has been emitted; an older task
// still flushing and a newer one run side by side and share nothing. The task never takes the
// capture lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audio_capture/audio_chunk.h"

namespace vora::stt {

using audio_capture::AudioFormat;

inline constexpr const char* kSegmentEvent = "meeting_segment";
inline constexpr const char* kTranscriptReadyEvent = "meeting_transcript_ready";
// A stream or the recognition of a capture failed: {"captureId", "source", "error"}.
inline constexpr const char* kMeetingErrorEvent = "meeting_capture_error";

// Thrown by a recogniser whose request failed (no answer, an error status, an unreadable
// answer), as opposed to an answer without speech.
class RecognitionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TranscriptSegment {
  std::string speaker;  // "You" (mic) or "Them" (system)
  std::string text;
  std::uint64_t timestamp = 0;  // the stamp of the piece's first chunk
};

// 2,880,000 samples at 48 kHz stereo.
inline constexpr std::chrono::seconds kPieceLength{30};
// The samples of one piece of `format`: kPieceLength of it (in builds with test hooks,
// VORA_TEST_MEETING_PIECE_SECONDS when set, so that a test's meeting runs on a shorter clock).
std::size_t piece_threshold(AudioFormat format);
// About this much of a stream's audio is written to the store at a time.
inline constexpr std::chrono::seconds kStoreStretch{1};

using Recognize = std::function<std::optional<std::string>(std::span<const float>, AudioFormat)>;
// Called on the recognition thread when it starts: one recogniser (one HTTP client) per task.
using RecognizerFactory = std::function<Recognize()>;
using EventSink = std::function<void(const std::string& event, nlohmann::json payload)>;

// Audio of one piece that was not recognised (yet).
struct HeldPiece {
  std::string speaker;  // "You" or "Them"
  std::uint64_t timestamp = 0;
  AudioFormat format;
  std::vector<float> samples;
  // The piece's number in its task (the order the pieces began in).
  std::uint64_t number = 0;
};

// Where the pieces of a task wait to be recognised. Each call is whole or not at all.
class PieceStore {
 public:
  virtual ~PieceStore() = default;
  // Appends samples to piece `number`; `piece` says whose audio it is and its format. False
  // when nothing could be written.
  virtual bool append(std::uint64_t number, const HeldPiece& piece,
                      std::span<const float> samples) = 0;
  // Piece `number` is complete and waits for its recognition.
  virtual void cut(std::uint64_t number) = 0;
  // Every sample appended to piece `number`, or nothing when they cannot be read back.
  virtual std::optional<std::vector<float>> read(std::uint64_t number) = 0;
  // Piece `number` was recognised as `text` (blank: nothing was said).
  virtual void recognised(std::uint64_t number, std::string_view text) = 0;
};

// What an abandoned task held.
struct HeldTranscript {
  std::vector<TranscriptSegment> segments;
  std::vector<HeldPiece> pieces;
};

// True when `text` holds nothing but white space: ASCII blanks, the Unicode spaces and line
// separators, and the invisible zero-width characters (U+200B-U+200D, U+2060, U+FEFF).
// Text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view text);

// The handle of a running task: kept by the capture record only to be released, and by the
// end at quit to wait for the final transcript.
class TranscriptionTask {
 public:
  // True once the final transcript has been emitted, waiting at most `limit`.
  bool wait_finished(std::chrono::milliseconds limit);
  std::uint64_t capture_id() const;
  // Stops the task where it is: nothing more is emitted, and what it holds is handed over once
  // the receiving has flushed its buffers (waiting at most `flush_limit` for that): the
  // segments and the audio the store does not hold. Nothing when the task had already emitted
  // its transcript. A recognition still under way is left to end on its own; its answer is
  // recorded in the store only.
  std::optional<HeldTranscript> abandon(std::chrono::milliseconds flush_limit);
  // No recognition starts that would not be answered by `deadline`, judged by how long the
  // last one took; none (a quit given up) lifts it.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

  struct Shared;
  explicit TranscriptionTask(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> m_shared;
};

// Starts the task's threads. `paused` is read for every chunk taken from the channel; `store`
// may be null (the pieces wait in memory).
std::shared_ptr<TranscriptionTask> run_transcription_pipeline(
    audio_capture::ChunkReceiver receiver, std::shared_ptr<std::atomic<bool>> paused,
    RecognizerFactory recognizer, EventSink events, std::uint64_t capture_id,
    std::shared_ptr<PieceStore> store = nullptr);

nlohmann::json segment_json(const TranscriptSegment& segment);

}  // namespace vora::stt

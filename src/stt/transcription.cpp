#include "stt/transcription.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/core/log.h"
#include "stt/stt_request.h"

namespace vora::stt {

namespace {

struct Piece {
  std::vector<float> samples;
  AudioFormat format;
  std::uint64_t stamp = 0;
  const char* speaker = "You";
  bool last = false;  // a rest sent at the end: no event of its own
};

struct Buffer {
  std::vector<float> samples;
  AudioFormat format;
  std::uint64_t stamp = 0;
  const char* speaker;
};

}  // namespace

struct TranscriptionTask::Shared {
  std::uint64_t capture_id = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> pieces;
  bool no_more_pieces = false;
  bool finished = false;
  // Set by abandon(): nothing more is emitted, pieces are no longer waited for.
  bool abandoned = false;
  // Set once the transcript is about to be emitted: from then on there is nothing to abandon.
  bool handed_over = false;
  // The segments so far and the piece whose recognition is under way.
  std::vector<TranscriptSegment> segments;
  std::shared_ptr<const Piece> current;

  void push(Piece piece) {
    std::unique_lock lock(mutex);
    // An abandoned task takes the rests at once: they are handed over, not recognised.
    changed.wait(lock, [&] { return pieces.size() < kPieceQueue || abandoned; });
    pieces.push_back(std::move(piece));
    changed.notify_all();
  }
  // The next piece, which becomes the current one; nothing at the end or once abandoned.
  std::shared_ptr<const Piece> pop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !pieces.empty() || no_more_pieces || abandoned; });
    if (pieces.empty() || abandoned) return nullptr;
    current = std::make_shared<const Piece>(std::move(pieces.front()));
    pieces.pop_front();
    changed.notify_all();
    return current;
  }
  void close() {
    std::lock_guard lock(mutex);
    no_more_pieces = true;
    changed.notify_all();
  }
  bool abandoned_now() {
    std::lock_guard lock(mutex);
    return abandoned;
  }
};

namespace {

// The code point at `at` (advanced past it), or -1 for a byte that starts no valid sequence.
long next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1
                    : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 4;
  if (extra == 4 || at + extra >= text.size() + (extra == 0 ? 1 : 0)) return -1;
  long code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  // Overlong three- and four-byte forms and surrogates are no characters.
  if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
    return -1;
  at += extra + 1;
  return code;
}

bool blank_code_point(long c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

bool is_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    long c = next_code_point(text, at);
    if (c < 0 || !blank_code_point(c)) return false;
  }
  return true;
}

std::size_t piece_threshold(AudioFormat format) {
  std::size_t per_second = std::size_t(std::max<std::uint32_t>(format.sample_rate, 1)) *
                           std::max<std::uint16_t>(format.channels, 1);
  return per_second * static_cast<std::size_t>(kPieceLength.count());
}

nlohmann::json segment_json(const TranscriptSegment& segment) {
  return {{"speaker", segment.speaker}, {"text", segment.text}, {"timestamp", segment.timestamp}};
}

namespace {

constexpr std::size_t kReservedSamples = 2'880'000;

void receive_loop(audio_capture::ChunkReceiver receiver, std::shared_ptr<std::atomic<bool>> paused,
                  const std::shared_ptr<TranscriptionTask::Shared>& shared) {
  Buffer mic{{}, {}, audio_capture::unix_seconds_now(), "You"};
  Buffer system{{}, {}, mic.stamp, "Them"};
  mic.samples.reserve(kReservedSamples);
  system.samples.reserve(kReservedSamples);
  auto cut = [&](Buffer& buffer, bool last) {
    // The piece gets storage of exactly its length; the buffer keeps its reservation.
    Piece piece{std::vector<float>(buffer.samples.begin(), buffer.samples.end()), buffer.format,
                buffer.stamp, buffer.speaker, last};
    buffer.samples.clear();
    shared->push(std::move(piece));
  };
  while (auto chunk = receiver.receive()) {
    if (paused && paused->load()) continue;
    Buffer* buffer = chunk->source == "mic" ? &mic : chunk->source == "system" ? &system : nullptr;
    if (!buffer) continue;
    // Audio of another format never joins a piece: the piece declares one format.
    if (!buffer->samples.empty() && buffer->format != chunk->format) cut(*buffer, false);
    if (buffer->samples.empty()) {
      buffer->stamp = chunk->timestamp;
      buffer->format = chunk->format;
    }
    buffer->samples.insert(buffer->samples.end(), chunk->samples.begin(), chunk->samples.end());
    if (buffer->samples.size() >= piece_threshold(buffer->format)) cut(*buffer, false);
  }
  if (!mic.samples.empty()) cut(mic, true);
  if (!system.samples.empty()) cut(system, true);
  shared->close();
}

void recognition_loop(RecognizerFactory factory, EventSink events,
                      const std::shared_ptr<TranscriptionTask::Shared>& shared) {
  Recognize recognize;
  try {
    if (factory) recognize = factory();
  } catch (...) {
  }
  bool failure_told = false;
  auto emit = [&](const char* event, nlohmann::json payload) {
    if (!events) return;
    try {
      events(event, std::move(payload));
    } catch (...) {
    }
  };
  while (auto piece = shared->pop()) {
    std::optional<std::string> text;
    try {
      if (recognize) text = recognize(piece->samples, piece->format);
    } catch (const RecognitionFailed& failure) {
      if (!failure_told && !shared->abandoned_now()) {
        failure_told = true;
        emit(kMeetingErrorEvent,
             {{"captureId", shared->capture_id},
              {"source", piece->speaker == std::string("You") ? "mic" : "system"},
              {"error", failure.what()}});
      }
    } catch (...) {
      text.reset();
    }
    std::optional<TranscriptSegment> segment;
    {
      std::lock_guard lock(shared->mutex);
      // An abandoned task has handed this piece over as audio: its answer is dropped.
      if (shared->abandoned) break;
      shared->current.reset();
      if (text && !is_blank(*text)) {
        shared->segments.push_back({piece->speaker, std::move(*text), piece->stamp});
        segment = shared->segments.back();
      }
    }
    if (segment && !piece->last) {
      nlohmann::json payload = segment_json(*segment);
      payload["captureId"] = shared->capture_id;
      emit(kSegmentEvent, std::move(payload));
    }
  }
  std::vector<TranscriptSegment> segments;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->abandoned) {
      shared->finished = true;
      shared->changed.notify_all();
      return;
    }
    segments = shared->segments;
    shared->handed_over = true;
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& segment : segments) list.push_back(segment_json(segment));
  emit(kTranscriptReadyEvent, {{"segments", std::move(list)}, {"captureId", shared->capture_id}});
  host::log::info(
      "[stt] pipeline done \u2014 " + std::to_string(segments.size()) + " segments emitted",
      kLogTarget);
  std::lock_guard lock(shared->mutex);
  shared->finished = true;
  shared->changed.notify_all();
}

}  // namespace

std::shared_ptr<TranscriptionTask> run_transcription_pipeline(
    audio_capture::ChunkReceiver receiver, std::shared_ptr<std::atomic<bool>> paused,
    RecognizerFactory recognizer, EventSink events, std::uint64_t capture_id) {
  using Shared = TranscriptionTask::Shared;
  auto shared = std::make_shared<Shared>();
  shared->capture_id = capture_id;
  std::thread(recognition_loop, std::move(recognizer), std::move(events), shared).detach();
  std::thread(receive_loop, std::move(receiver), std::move(paused), shared).detach();
  return std::make_shared<TranscriptionTask>(shared);
}

bool TranscriptionTask::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_shared->mutex);
  return m_shared->changed.wait_for(lock, limit, [&] { return m_shared->finished; });
}

std::uint64_t TranscriptionTask::capture_id() const { return m_shared->capture_id; }

std::optional<HeldTranscript> TranscriptionTask::abandon(std::chrono::milliseconds flush_limit) {
  std::unique_lock lock(m_shared->mutex);
  if (m_shared->abandoned || m_shared->handed_over) return std::nullopt;
  m_shared->abandoned = true;
  m_shared->changed.notify_all();
  // The receiving cuts its buffers into last pieces once the channel has closed.
  m_shared->changed.wait_for(lock, flush_limit, [&] { return m_shared->no_more_pieces; });
  HeldTranscript held;
  held.segments = m_shared->segments;
  auto hold = [&](const Piece& piece) {
    held.pieces.push_back({piece.speaker, piece.stamp, piece.format, piece.samples});
  };
  if (m_shared->current) hold(*m_shared->current);
  for (const auto& piece : m_shared->pieces) hold(piece);
  m_shared->current.reset();
  m_shared->pieces.clear();
  return held;
}

}  // namespace vora::stt

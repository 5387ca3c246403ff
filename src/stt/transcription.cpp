#include "stt/transcription.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/core/log.h"
#include "stt/stt_request.h"

namespace vora::stt {

namespace {

struct Piece {
  std::uint64_t number = 0;
  // The samples the store does not hold (all of them without a store).
  std::vector<float> samples;
  // The samples of this piece in the store, which come before `samples`.
  std::size_t stored = 0;
  AudioFormat format;
  std::uint64_t stamp = 0;
  const char* speaker = "You";
  bool last = false;  // a rest sent at the end: no event of its own
};

}  // namespace

struct TranscriptionTask::Shared {
  std::uint64_t capture_id = 0;
  std::shared_ptr<PieceStore> store;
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
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::steady_clock::duration last_recognition{0};

  void push(Piece piece) {
    std::lock_guard lock(mutex);
    pieces.push_back(std::move(piece));
    changed.notify_all();
  }
  // The next piece, which becomes the current one; nothing at the end or once abandoned. Past
  // the deadline's reach the pieces wait for the abandon.
  std::shared_ptr<const Piece> pop() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (abandoned) return nullptr;
      if (pieces.empty()) {
        if (no_more_pieces) return nullptr;
        changed.wait(lock);
        continue;
      }
      if (deadline && std::chrono::steady_clock::now() + last_recognition > *deadline) {
        changed.wait(lock);
        continue;
      }
      break;
    }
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

namespace {

std::chrono::seconds piece_length() {
#ifdef VORA_TEST_HOOKS
  if (const char* seconds = std::getenv("VORA_TEST_MEETING_PIECE_SECONDS"))
    if (long n = std::atol(seconds); n > 0) return std::chrono::seconds(n);
#endif
  return kPieceLength;
}

std::size_t samples_per_second(AudioFormat format) {
  return std::size_t(std::max<std::uint32_t>(format.sample_rate, 1)) *
         std::max<std::uint16_t>(format.channels, 1);
}

}  // namespace

std::size_t piece_threshold(AudioFormat format) {
  static const std::chrono::seconds length = piece_length();
  return samples_per_second(format) * static_cast<std::size_t>(length.count());
}

nlohmann::json segment_json(const TranscriptSegment& segment) {
  return {{"speaker", segment.speaker}, {"text", segment.text}, {"timestamp", segment.timestamp}};
}

namespace {

// The piece a source is filling: what is not in the store yet (all of it without one).
struct Buffer {
  std::uint64_t number = 0;
  std::vector<float> samples;
  std::size_t stored = 0;
  AudioFormat format;
  std::uint64_t stamp = 0;
  const char* speaker;
  std::size_t size() const { return stored + samples.size(); }
};

void receive_loop(audio_capture::ChunkReceiver receiver, std::shared_ptr<std::atomic<bool>> paused,
                  const std::shared_ptr<TranscriptionTask::Shared>& shared) {
  PieceStore* store = shared->store.get();
  bool store_failed = false;
  std::uint64_t next_number = 0;
  Buffer mic{next_number++, {}, 0, {}, audio_capture::unix_seconds_now(), "You"};
  Buffer system{next_number++, {}, 0, {}, mic.stamp, "Them"};
  // What the buffer holds goes to the store; when a write fails the pieces stay in memory.
  auto spill = [&](Buffer& buffer) {
    if (!store || store_failed || buffer.samples.empty()) return;
    HeldPiece about{buffer.speaker, buffer.stamp, buffer.format, {}, buffer.number};
    if (store->append(buffer.number, about, buffer.samples)) {
      buffer.stored += buffer.samples.size();
      buffer.samples.clear();
    } else {
      store_failed = true;
      host::log::error("[stt] the meeting's audio cannot be written to the device; it waits in "
                       "memory",
                       kLogTarget);
    }
  };
  auto cut = [&](Buffer& buffer, bool last) {
    spill(buffer);
    if (store && buffer.stored > 0) store->cut(buffer.number);
    shared->push(Piece{buffer.number, std::move(buffer.samples), buffer.stored, buffer.format,
                       buffer.stamp, buffer.speaker, last});
    buffer.samples = {};
    buffer.stored = 0;
    buffer.number = next_number++;
  };
  while (auto chunk = receiver.receive()) {
    if (paused && paused->load()) continue;
    Buffer* buffer = chunk->source == "mic" ? &mic : chunk->source == "system" ? &system : nullptr;
    if (!buffer) continue;
    // Audio of another format never joins a piece: the piece declares one format.
    if (buffer->size() > 0 && buffer->format != chunk->format) cut(*buffer, false);
    if (buffer->size() == 0) {
      buffer->stamp = chunk->timestamp;
      buffer->format = chunk->format;
    }
    buffer->samples.insert(buffer->samples.end(), chunk->samples.begin(), chunk->samples.end());
    if (buffer->size() >= piece_threshold(buffer->format))
      cut(*buffer, false);
    else if (buffer->samples.size() >=
             samples_per_second(buffer->format) * std::size_t(kStoreStretch.count()))
      spill(*buffer);
  }
  if (mic.size() > 0) cut(mic, true);
  if (system.size() > 0) cut(system, true);
  shared->close();
}

// The audio of `piece`: what the store holds, then what it does not.
std::vector<float> samples_of(const Piece& piece, PieceStore* store) {
  std::vector<float> samples;
  if (piece.stored > 0 && store) {
    if (auto read = store->read(piece.number); read && read->size() == piece.stored)
      samples = std::move(*read);
    else
      host::log::error("[stt] a piece of the meeting could not be read back from the device",
                       kLogTarget);
  }
  samples.insert(samples.end(), piece.samples.begin(), piece.samples.end());
  return samples;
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
  PieceStore* store = shared->store.get();
  while (auto piece = shared->pop()) {
    std::optional<std::string> text;
    bool answered = false;
    const auto began = std::chrono::steady_clock::now();
    try {
      if (recognize) {
        std::vector<float> samples = samples_of(*piece, store);
        text = recognize(samples, piece->format);
        answered = true;
      }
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
    // The answer is the store's also when it comes after an abandon: the piece is done.
    if (answered && store && (piece->stored > 0 || !piece->samples.empty()))
      store->recognised(piece->number, text ? *text : std::string());
    std::optional<TranscriptSegment> segment;
    {
      std::lock_guard lock(shared->mutex);
      shared->last_recognition = std::chrono::steady_clock::now() - began;
      // An abandoned task has handed this piece over: its answer is dropped.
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
    RecognizerFactory recognizer, EventSink events, std::uint64_t capture_id,
    std::shared_ptr<PieceStore> store) {
  using Shared = TranscriptionTask::Shared;
  auto shared = std::make_shared<Shared>();
  shared->capture_id = capture_id;
  shared->store = std::move(store);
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
  // What the store holds is kept there.
  auto hold = [&](const Piece& piece) {
    if (!piece.samples.empty())
      held.pieces.push_back({piece.speaker, piece.stamp, piece.format, piece.samples, piece.number});
  };
  if (m_shared->current) hold(*m_shared->current);
  for (const auto& piece : m_shared->pieces) hold(piece);
  m_shared->current.reset();
  m_shared->pieces.clear();
  return held;
}

void TranscriptionTask::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->deadline = deadline;
  m_shared->changed.notify_all();
}

}  // namespace vora::stt

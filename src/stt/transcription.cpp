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

  void push(Piece piece) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return pieces.size() < kPieceQueue; });
    pieces.push_back(std::move(piece));
    changed.notify_all();
  }
  std::optional<Piece> pop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !pieces.empty() || no_more_pieces; });
    if (pieces.empty()) return std::nullopt;
    Piece piece = std::move(pieces.front());
    pieces.pop_front();
    changed.notify_all();
    return piece;
  }
  void close() {
    std::lock_guard lock(mutex);
    no_more_pieces = true;
    changed.notify_all();
  }
};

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
  std::vector<TranscriptSegment> segments;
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
      if (!failure_told) {
        failure_told = true;
        emit(kMeetingErrorEvent,
             {{"captureId", shared->capture_id},
              {"source", piece->speaker == std::string("You") ? "mic" : "system"},
              {"error", failure.what()}});
      }
    } catch (...) {
      text.reset();
    }
    piece->samples = {};
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) continue;
    segments.push_back({piece->speaker, std::move(*text), piece->stamp});
    if (!piece->last) {
      nlohmann::json payload = segment_json(segments.back());
      payload["captureId"] = shared->capture_id;
      emit(kSegmentEvent, std::move(payload));
    }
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

}  // namespace vora::stt

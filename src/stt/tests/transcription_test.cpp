// The transcription task with a scripted recogniser: pieces, stamps, events, the flush and the
// sorted transcript, and receiving that goes on while a request is out.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "stt/transcription.h"

namespace {

using namespace vora;
using namespace std::chrono_literals;
using audio_capture::AudioChunk;
using audio_capture::AudioFormat;
using audio_capture::ChunkChannel;
using nlohmann::json;

constexpr AudioFormat kStereo48{48000, 2};

struct Call {
  std::size_t samples;
  AudioFormat format;
  float first;
};

// Records every piece it is asked for and answers from a script (or the piece's first sample
// as text); can be held to simulate a slow service.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  std::vector<std::optional<std::string>> answers;  // by call index; default: first sample
  std::vector<std::string> failures;  // by call index: a failed request with this text
  bool hold = false;
  std::vector<std::pair<std::string, json>> events;

  stt::RecognizerFactory factory() {
    return [this] {
      return
          [this](std::span<const float> samples, AudioFormat format) -> std::optional<std::string> {
            std::unique_lock lock(mutex);
            calls.push_back({samples.size(), format, samples.empty() ? 0.0f : samples[0]});
            changed.notify_all();
            changed.wait(lock, [&] { return !hold; });
            std::size_t i = calls.size() - 1;
            if (i < failures.size() && !failures[i].empty())
              throw stt::RecognitionFailed(failures[i]);
            if (i < answers.size()) return answers[i];
            return std::to_string(static_cast<int>(samples[0]));
          };
    };
  }
  stt::EventSink sink() {
    return [this](const std::string& name, json payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(name, std::move(payload));
      changed.notify_all();
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  // The first piece's answer has been turned into its event.
  bool wait_events_of_first_call() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return !events.empty(); });
  }
  bool wait_calls(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return calls.size() >= n; });
  }
};

AudioChunk chunk(std::string source, std::size_t n, float value, std::uint64_t stamp,
                 AudioFormat format = kStereo48) {
  return {std::vector<float>(n, value), std::move(source), stamp, format};
}

struct TaskRun {
  ChunkChannel channel = ChunkChannel::create();
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  Recorder recorder;
  std::shared_ptr<stt::TranscriptionTask> task;

  TaskRun() {
    task = stt::run_transcription_pipeline(std::move(channel.receiver), paused, recorder.factory(),
                                           recorder.sink(), 42);
  }
  void send(AudioChunk c) { ASSERT_TRUE(channel.sender.try_send(std::move(c))); }
  // Closes the channel and waits for the transcript.
  std::vector<std::pair<std::string, json>> finish() {
    channel.sender.reset();
    EXPECT_TRUE(task->wait_finished(10s));
    std::lock_guard lock(recorder.mutex);
    return recorder.events;
  }
};

TEST(Transcription, CutsPiecesAtThirtySecondsOfTheirFormatAndFlushesTheRestInOrder) {
  TaskRun run;
  // Mic: 2,879,999 samples wait; one more sample makes the piece at exactly 2,880,000.
  run.send(chunk("mic", 2'879'999, 1, 100));
  run.send(chunk("mic", 1, 1, 101));
  // System, mono 16 kHz: 480,000 samples are 30 s; 479,500 + 960 overshoots into one piece.
  run.send(chunk("system", 479'500, 2, 200, {16000, 1}));
  run.send(chunk("system", 960, 2, 201, {16000, 1}));
  // Rests: mic after system was cut; a stray source and other letter case change nothing.
  run.send(chunk("system", 10, 4, 50, {16000, 1}));
  run.send(chunk("mic", 5, 3, 300));
  run.send(chunk("Mic", 7, 9, 1));
  run.send(chunk("speaker", 7, 9, 1));
  auto events = run.finish();

  std::lock_guard lock(run.recorder.mutex);
  const auto& calls = run.recorder.calls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].samples, 2'880'000u);
  EXPECT_EQ(calls[0].format, kStereo48);
  EXPECT_EQ(calls[1].samples, 480'460u);
  EXPECT_EQ(calls[1].format, (AudioFormat{16000, 1}));
  // At the end the mic rest goes first, then the system rest.
  EXPECT_EQ(calls[2].samples, 5u);
  EXPECT_EQ(calls[2].first, 3);
  EXPECT_EQ(calls[3].samples, 10u);

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "meeting_segment");
  EXPECT_EQ(events[0].second,
            (json{{"speaker", "You"}, {"text", "1"}, {"timestamp", 100}, {"captureId", 42}}));
  EXPECT_EQ(events[1].second,
            (json{{"speaker", "Them"}, {"text", "2"}, {"timestamp", 200}, {"captureId", 42}}));
  // The rests get no event of their own; the transcript is sorted by stamp.
  EXPECT_EQ(events[2].first, "meeting_transcript_ready");
  EXPECT_EQ(events[2].second, (json{{"captureId", 42},
                                    {"segments",
                                     {{{"speaker", "Them"}, {"text", "4"}, {"timestamp", 50}},
                                      {{"speaker", "You"}, {"text", "1"}, {"timestamp", 100}},
                                      {{"speaker", "Them"}, {"text", "2"}, {"timestamp", 200}},
                                      {{"speaker", "You"}, {"text", "3"}, {"timestamp", 300}}}}}));
}

TEST(Transcription, KeepsReceivingWhileARequestIsOut) {
  TaskRun run;
  run.recorder.hold = true;
  run.send(chunk("mic", 2'880'000, 1, 10));
  ASSERT_TRUE(run.recorder.wait_calls(1));
  // Far more than the channel holds arrives while the first request is held: every chunk
  // is taken (none refused) and lands in the next piece.
  for (int i = 0; i < 3000; ++i) {
    AudioChunk c = chunk("mic", 960, 5, 20);
    for (int attempt = 0; !run.channel.sender.try_send(c); ++attempt) {
      ASSERT_LT(attempt, 1000) << "the channel stopped draining at chunk " << i;
      std::this_thread::sleep_for(1ms);
    }
  }
  run.recorder.release();
  auto events = run.finish();
  std::lock_guard lock(run.recorder.mutex);
  ASSERT_EQ(run.recorder.calls.size(), 2u);
  EXPECT_EQ(run.recorder.calls[1].samples, 2'880'000u);
  EXPECT_EQ(events.back().second["segments"].size(), 2u);
}

TEST(Transcription, PiecesWithoutTextAreDroppedAndAFormatChangeStartsANewPiece) {
  TaskRun run;
  run.recorder.answers = {std::nullopt, std::string("second"), std::string("third")};
  run.send(chunk("mic", 2'880'000, 1, 10));
  run.send(chunk("mic", 100, 1, 20));
  // The same source in another format: what was buffered is sent on its own.
  run.send(chunk("mic", 50, 1, 30, {44100, 1}));
  auto events = run.finish();
  std::lock_guard lock(run.recorder.mutex);
  ASSERT_EQ(run.recorder.calls.size(), 3u);
  EXPECT_EQ(run.recorder.calls[1].samples, 100u);
  EXPECT_EQ(run.recorder.calls[1].format, kStereo48);
  EXPECT_EQ(run.recorder.calls[2].format, (AudioFormat{44100, 1}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second["timestamp"], 20) << "the next piece takes its own first stamp";
  EXPECT_EQ(events[1].second["segments"].size(), 2u);
}

TEST(Transcription, PausedChunksAreDiscardedAndAnEmptyCaptureStillEndsWithATranscript) {
  TaskRun run;
  run.send(chunk("mic", 2'880'000, 1, 10));
  ASSERT_TRUE(run.recorder.wait_calls(1));  // taken from the channel before the pause
  run.paused->store(true);
  run.send(chunk("mic", 500, 2, 20));
  run.send(chunk("system", 500, 2, 20));
  auto events = run.finish();
  std::lock_guard lock(run.recorder.mutex);
  EXPECT_EQ(run.recorder.calls.size(), 1u) << "paused audio reached the recogniser";

  TaskRun empty;
  auto none = empty.finish();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].second, (json{{"captureId", 42}, {"segments", json::array()}}));
}

TEST(Transcription, TheFirstFailedRecognitionIsToldAndBlankTextsMakeNoSegment) {
  TaskRun run;
  run.recorder.failures = {"", "Speech recognition failed: 500 Internal Server Error",
                           "Speech recognition failed: 500 Internal Server Error"};
  run.recorder.answers = {std::string(" "), std::nullopt, std::nullopt, std::string("later")};
  run.send(chunk("mic", 2'880'000, 1, 10));
  run.send(chunk("system", 2'880'000, 2, 20));
  run.send(chunk("mic", 2'880'000, 3, 30));
  run.send(chunk("mic", 2'880'000, 4, 40));
  auto events = run.finish();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, stt::kMeetingErrorEvent);
  EXPECT_EQ(events[0].second,
            (json{{"captureId", 42},
                  {"source", "system"},
                  {"error", "Speech recognition failed: 500 Internal Server Error"}}));
  EXPECT_EQ(events[1].first, "meeting_segment");
  EXPECT_EQ(events[1].second["text"], "later");
  EXPECT_EQ(events[2].second["segments"].size(), 1u) << "a blank text made a segment";
}

TEST(Transcription, SegmentsOfTheSameSecondKeepTheirOrderAndStampZeroSortsFirst) {
  TaskRun run;
  run.send(chunk("mic", 2'880'000, 1, 7));
  run.send(chunk("system", 2'880'000, 2, 7));
  run.send(chunk("mic", 10, 3, 0));
  auto events = run.finish();
  auto segments = events.back().second["segments"];
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0]["text"], "3");
  EXPECT_EQ(segments[1]["text"], "1");
  EXPECT_EQ(segments[2]["text"], "2");
}

TEST(Transcription, UnicodeBlanksAreBlankAndOtherTextIsNot) {
  for (const char* blank : {"", " \t\r\n", "\u00A0", "\u3000", "\u2003\u200B", "\uFEFF",
                            "\u2028\u2029\u202F\u205F\u1680\u0085"})
    EXPECT_TRUE(stt::is_blank(blank)) << blank;
  for (const char* text : {"a", "\u00A0a", "\u00E9", "\xC2", "\xE3\x80", "\xC0\xA0", "\xED\xA0\x80"})
    EXPECT_FALSE(stt::is_blank(text)) << text;

  // A transcript of only a no-break space makes no segment.
  TaskRun run;
  run.recorder.answers = {std::string("\u00A0"), std::string("\u2003\u3000"), std::string("words")};
  run.send(chunk("mic", 2'880'000, 1, 10));
  run.send(chunk("mic", 2'880'000, 2, 20));
  run.send(chunk("mic", 2'880'000, 3, 30));
  auto events = run.finish();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second["text"], "words");
  EXPECT_EQ(events[1].second["segments"].size(), 1u);
}

TEST(Transcription, AnAbandonedTaskHandsOverItsSegmentsAndEveryPieceNotRecognisedInOrder) {
  TaskRun run;
  run.send(chunk("mic", 2'880'000, 1, 10));
  ASSERT_TRUE(run.recorder.wait_events_of_first_call());
  // The second piece is held at the service; more wait behind it, and rests in the buffers.
  run.recorder.hold = true;
  run.send(chunk("mic", 2'880'000, 2, 20));
  ASSERT_TRUE(run.recorder.wait_calls(2));
  run.send(chunk("system", 2'880'000, 3, 30));
  run.send(chunk("mic", 5, 4, 40));
  run.send(chunk("system", 7, 5, 50));
  run.channel.sender.reset();
  auto held = run.task->abandon(5s);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->segments.size(), 1u);
  EXPECT_EQ(held->segments[0].text, "1");
  ASSERT_EQ(held->pieces.size(), 4u);
  EXPECT_EQ(held->pieces[0].samples, std::vector<float>(2'880'000, 2.0f)) << "the piece under way";
  EXPECT_EQ(held->pieces[0].timestamp, 20u);
  EXPECT_EQ(held->pieces[1].speaker, "Them");
  EXPECT_EQ(held->pieces[2].samples.size(), 5u);
  EXPECT_EQ(held->pieces[3].samples.size(), 7u);
  // The held answer comes late: it is dropped, and no transcript is emitted.
  run.recorder.release();
  EXPECT_TRUE(run.task->wait_finished(10s));
  EXPECT_FALSE(run.task->abandon(0ms)) << "handed over twice";
  std::lock_guard lock(run.recorder.mutex);
  EXPECT_EQ(run.recorder.calls.size(), 2u);
  ASSERT_EQ(run.recorder.events.size(), 1u);
  EXPECT_EQ(run.recorder.events[0].first, "meeting_segment");

  // A task that has emitted its transcript has nothing to hand over.
  TaskRun done;
  done.finish();
  EXPECT_FALSE(done.task->abandon(0ms));
}

}  // namespace

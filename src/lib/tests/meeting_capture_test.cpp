// The meeting commands over their record, with an injected capture starter: the state table,
// the failure mark, serialised starts, the key, the events' capture ids, the end at quit, and
// the meeting's file: a backlog waiting in it, a kill leaving it for the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "meeting/meeting_capture.h"

namespace {

using namespace vora;
using namespace std::chrono_literals;
using nlohmann::json;

// A capture that holds the request it was started with until it is stopped; its stop can be
// held and can report a sound server that stopped answering.
struct FakeCapture final : audio_capture::CaptureHandle {
  audio_capture::CaptureRequest request;
  std::atomic<int>* stops;
  std::shared_future<void>* stop_gate = nullptr;
  std::optional<std::string> stop_error;
  FakeCapture(audio_capture::CaptureRequest r, std::atomic<int>* s)
      : request(std::move(r)), stops(s) {}
  std::optional<std::string> stop() override {
    if (!request.sender) return std::nullopt;
    if (stop_gate) stop_gate->get();
    request.sender.reset();
    ++*stops;
    return stop_error;
  }
  std::vector<std::string> sources() const override { return {"mic"}; }
};

class Meeting : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<MeetingCaptureState>();
    captures.clear();
    events.clear();
    dependencies.configured_key = [this] { return key; };
    dependencies.start_capture =
        [this](audio_capture::CaptureRequest request) -> audio_capture::CaptureResult {
      ++starts;
      if (gate) gate->get();
      if (!fail_with.empty()) return fail_with;
      if (throw_on_start) throw std::runtime_error("device layer crashed");
      auto capture = std::make_unique<FakeCapture>(std::move(request), &stops);
      std::lock_guard lock(mutex);
      captures.push_back(capture.get());
      return capture;
    };
    dependencies.recognizer_for_key = [this](const std::string& k) -> stt::RecognizerFactory {
      keys.push_back(k);
      return [this] {
        return [this](std::span<const float> samples, audio_capture::AudioFormat) {
          {
            std::lock_guard lock(mutex);
            recognised.push_back(samples.empty() ? 0.0f : samples[0]);
          }
          if (auto* gate_now = recognition_gate.load()) gate_now->get();
          if (recognition_fails) throw stt::RecognitionFailed("Speech recognition failed: 503");
          return std::optional<std::string>("n=" + std::to_string(samples.size()));
        };
      };
    };
    meeting = std::make_shared<meeting::MeetingCapture>(state, dependencies);
    meeting->set_event_sink([this](const std::string& name, json payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(name, std::move(payload));
      changed.notify_all();
    });
  }
  void TearDown() override { meeting->stop_and_wait(5s); }

  // "ok" or the error text.
  static std::string text(const commands::CommandResult& r) { return r.ok ? "ok" : r.error; }
  std::string run(const std::string& command) {
    if (command == "start") return text(meeting->start(""));
    if (command == "stop") return text(meeting->stop());
    if (command == "pause") return text(meeting->pause());
    return text(meeting->resume());
  }
  void bring_to(const std::string& status) {
    if (status != "idle") {
      ASSERT_EQ(run("start"), "ok");
    }
    if (status == "paused") {
      ASSERT_EQ(run("pause"), "ok");
    }
    ASSERT_EQ(meeting->status_text(), status);
  }
  bool wait_event(const std::string& name, std::size_t count = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] {
      std::size_t n = 0;
      for (const auto& e : events) n += e.first == name;
      return n >= count;
    });
  }

  std::shared_ptr<MeetingCaptureState> state = std::make_shared<MeetingCaptureState>();
  meeting::MeetingDependencies dependencies;
  std::shared_ptr<meeting::MeetingCapture> meeting;
  std::optional<std::string> key = "host-key";
  std::string fail_with;
  bool throw_on_start = false;
  std::shared_future<void>* gate = nullptr;
  // While set, every recognition waits on it (a service that does not answer).
  std::atomic<std::shared_future<void>*> recognition_gate{nullptr};
  std::atomic<bool> recognition_fails{false};
  std::atomic<int> starts{0}, stops{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FakeCapture*> captures;
  std::vector<std::string> keys;
  // The first sample of every piece the recogniser was given, in order.
  std::vector<float> recognised;
  std::vector<std::pair<std::string, json>> events;
};

// A private folder for held meetings, gone with the test.
struct HeldFolder {
  std::filesystem::path root, folder;
  HeldFolder() {
    char pattern[] = "/tmp/vora-held-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    folder = root / "held-meetings";
  }
  ~HeldFolder() { std::filesystem::remove_all(root); }
  // The names of the files in the folder, and their bytes together.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().filename());
    return out;
  }
  std::uintmax_t bytes() const {
    std::uintmax_t total = 0;
    for (const auto& name : names()) total += std::filesystem::file_size(folder / name);
    return total;
  }
};

// Polls `done` for up to 10 s.
template <typename F>
bool host_wait(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

const std::string kHoldKey = std::string(43, 'A') + "=";

TEST_F(Meeting, FourCommandsInThreeStates) {
  struct Case {
    const char* from;
    const char* command;
    const char* answer;
    const char* to;
  };
  const Case cases[] = {
      {"idle", "start", "ok", "capturing"},
      {"idle", "stop", "ok", "idle"},
      {"idle", "pause", meeting::kNotCapturing, "idle"},
      {"idle", "resume", meeting::kNotPaused, "idle"},
      {"capturing", "start", meeting::kAlreadyCapturing, "capturing"},
      {"capturing", "stop", "ok", "idle"},
      {"capturing", "pause", "ok", "paused"},
      {"capturing", "resume", meeting::kNotPaused, "capturing"},
      {"paused", "start", "ok", "capturing"},
      {"paused", "stop", "ok", "idle"},
      {"paused", "pause", meeting::kNotCapturing, "paused"},
      {"paused", "resume", "ok", "capturing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.command);
    TearDown();
    SetUp();
    bring_to(c.from);
    EXPECT_EQ(run(c.command), c.answer);
    EXPECT_EQ(meeting->status_text(), c.to);
    // The paused flag is set exactly while Paused; Idle holds nothing.
    EXPECT_EQ(state->paused->load(), std::string(c.to) == "paused");
    EXPECT_EQ(state->capture == nullptr, std::string(c.to) == "idle");
    EXPECT_EQ(static_cast<bool>(state->sender), std::string(c.to) != "idle");
  }
}

TEST_F(Meeting, StartFromPausedEndsThePreviousCaptureWhoseTaskEmitsItsOwnTranscript) {
  bring_to("paused");
  std::uint64_t first_id = state->capture_id;
  // Audio captured before the pause is in the first task's buffer.
  ASSERT_TRUE(captures[0]->request.sender.try_send({std::vector<float>(10, 0.1f), "mic", 5, {}}));
  ASSERT_EQ(run("start"), "ok");
  EXPECT_EQ(stops.load(), 1) << "the paused capture's streams were not released";
  EXPECT_NE(state->capture_id, first_id);
  ASSERT_TRUE(wait_event("meeting_transcript_ready"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(events.back().second["captureId"], first_id);
  EXPECT_EQ(events.back().second["segments"], json::array()) << "paused audio was transcribed";
}

TEST_F(Meeting, TheKeyIsTheHostsAndAFailedStartChangesNothing) {
  // The page's key is not used: without a host key nothing starts.
  key.reset();
  EXPECT_EQ(text(meeting->start("page-key")), meeting::kKeyNotConfigured);
  EXPECT_EQ(starts.load(), 0);
  key = "host-key";
  EXPECT_EQ(text(meeting->start("page-key")), "ok");
  EXPECT_EQ(keys, std::vector<std::string>{"host-key"});
  // The status test comes before the key.
  key.reset();
  EXPECT_EQ(run("start"), meeting::kAlreadyCapturing);

  ASSERT_EQ(run("pause"), "ok");
  key = "host-key";
  fail_with = "No default input device";
  EXPECT_EQ(run("start"), "No default input device");
  EXPECT_EQ(meeting->status_text(), "paused");
  EXPECT_EQ(stops.load(), 0) << "a failed start released the paused capture";
}

TEST_F(Meeting, AFailureInsideTheLockMarksItButStopStillReleasesTheCapture) {
  bring_to("paused");
  throw_on_start = true;
  EXPECT_THROW(meeting->start(""), std::runtime_error);
  // The status tells the truth: the paused capture still runs.
  EXPECT_EQ(meeting->status_text(), "paused");
  EXPECT_EQ(run("start"), meeting::kPoisoned);
  EXPECT_EQ(run("pause"), meeting::kPoisoned);
  EXPECT_EQ(run("resume"), meeting::kPoisoned);
  EXPECT_EQ(stops.load(), 0);
  EXPECT_EQ(run("stop"), meeting::kPoisoned);
  EXPECT_EQ(stops.load(), 1) << "the streams kept running after the failure";
  EXPECT_FALSE(state->sender);
  EXPECT_EQ(meeting->status_text(), "idle");
  // Its task still ends with the transcript.
  EXPECT_TRUE(wait_event("meeting_transcript_ready"));
}

TEST_F(Meeting, ConcurrentStartsAreSerialised) {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  gate = &opened;
  auto first = std::async(std::launch::async, [&] { return run("start"); });
  while (starts.load() == 0) std::this_thread::sleep_for(1ms);
  auto second = std::async(std::launch::async, [&] { return run("start"); });
  // The second start waits for the device opening of the first; the status does not.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(meeting->status_text(), "idle");
  open.set_value();
  EXPECT_EQ(first.get(), "ok");
  EXPECT_EQ(second.get(), meeting::kAlreadyCapturing);
  EXPECT_EQ(meeting->status_text(), "capturing");
  EXPECT_EQ(starts.load(), 1);
}

TEST_F(Meeting, AStopThatTheSoundServerHoldsLeavesTheStatusAnsweringAndEndsWithItsError) {
  bring_to("capturing");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  captures[0]->stop_gate = &released;
  captures[0]->stop_error = std::string(audio_capture::kServerSilent);
  ASSERT_TRUE(captures[0]->request.sender.try_send({std::vector<float>(10, 0.1f), "mic", 5, {}}));
  auto stopped = std::async(std::launch::async, [&] { return run("stop"); });
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(meeting->status_text(), "capturing") << "the status waited for the stop";
  release.set_value();
  EXPECT_EQ(stopped.get(), audio_capture::kServerSilent);
  EXPECT_EQ(meeting->status_text(), "idle");
  // What was captured still ends in the transcript.
  ASSERT_TRUE(wait_event("meeting_transcript_ready"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(events.back().second["segments"].size(), 1u);
}

TEST_F(Meeting, QuittingWaitsForThePageToSettleTheNotesOfTheTranscriptsItWasGiven) {
  // A capture dismissed by the page is settled before its transcript comes.
  bring_to("capturing");
  const std::uint64_t dismissed = state->capture_id;
  meeting->notes_settled(dismissed);
  ASSERT_EQ(run("stop"), "ok");
  ASSERT_TRUE(wait_event("meeting_transcript_ready"));
  // The capture running at the quit: its transcript is emitted, then the page saves notes.
  bring_to("capturing");
  const std::uint64_t running = state->capture_id;
  auto quitting = std::async(std::launch::async, [&] { return meeting->stop_and_wait(5s, true); });
  ASSERT_TRUE(wait_event("meeting_transcript_ready", 2));
  EXPECT_EQ(quitting.wait_for(100ms), std::future_status::timeout)
      << "it did not wait for the notes";
  meeting->notes_settled(running);
  EXPECT_TRUE(quitting.get());
  // Notes that never settle hold the quit only for its limit.
  bring_to("capturing");
  EXPECT_FALSE(meeting->stop_and_wait(200ms, true));
}

TEST_F(Meeting, EventsCarryTheCaptureIdTheStartAnsweredAndQuitWaitsForTheTranscript) {
  auto started = meeting->start("");
  ASSERT_TRUE(started.ok) << started.error;
  const std::uint64_t id = state->capture_id;
  EXPECT_EQ(started.value, (json{{"captureId", id}}));
  auto& request = captures[0]->request;
  ASSERT_TRUE(request.sender.try_send({std::vector<float>(2'880'000, 0.1f), "mic", 7, {48000, 2}}));
  ASSERT_TRUE(request.sender.try_send({std::vector<float>(30, 0.1f), "system", 9, {48000, 2}}));
  request.on_stream_failed("system", "The requested device is no longer available.");
  ASSERT_TRUE(wait_event("meeting_segment"));
  EXPECT_TRUE(meeting->stop_and_wait(5s));
  EXPECT_EQ(meeting->status_text(), "idle");
  std::lock_guard lock(mutex);
  // The transcript was emitted before stop_and_wait returned.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "meeting_transcript_ready");
  for (const auto& [name, payload] : events) EXPECT_EQ(payload["captureId"], id) << name;
  bool error_seen = false;
  for (const auto& [name, payload] : events)
    if (name == meeting::kCaptureErrorEvent) {
      error_seen = true;
      EXPECT_EQ(payload["source"], "system");
    }
  EXPECT_TRUE(error_seen);
  EXPECT_EQ(events.back().second["segments"].size(), 2u);
}

TEST_F(Meeting, WhatIsUnsettledAtTheQuitIsKeptEncryptedAndHandedToThePageAtTheNextStart) {
  char pattern[] = "/tmp/vora-held-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = std::filesystem::path(pattern) / "held-meetings";
  const std::string key(43, 'A'), other_key = std::string(43, 'Q') + "=";
  meeting->set_held_folder(folder);
  EXPECT_FALSE(meeting->set_hold_key("not a key"));
  ASSERT_TRUE(meeting->set_hold_key(key + "="));

  // A capture whose transcript the page was given but whose notes it never stored.
  bring_to("capturing");
  ASSERT_TRUE(captures.back()->request.sender.try_send(
      {std::vector<float>(30, 0.1f), "mic", 5, {48000, 2}}));
  ASSERT_EQ(run("stop"), "ok");
  ASSERT_TRUE(wait_event("meeting_transcript_ready"));
  // A capture running at the quit: one piece recognised, then the service stops answering with
  // a piece under way and a rest still in the buffer.
  bring_to("capturing");
  auto& request = captures.back()->request;
  ASSERT_TRUE(request.sender.try_send({std::vector<float>(2'880'000, 0.1f), "mic", 7, {48000, 2}}));
  ASSERT_TRUE(wait_event("meeting_segment"));
  std::promise<void> never;
  std::shared_future<void> held_back = never.get_future().share();
  recognition_gate = &held_back;
  ASSERT_TRUE(request.sender.try_send({std::vector<float>(2'880'000, -0.5f), "system", 8, {16000, 1}}));
  ASSERT_TRUE(request.sender.try_send({std::vector<float>(40, 0.25f), "mic", 9, {48000, 2}}));
  // The waiting piece is on the device before the quit begins (a quit waits far longer).
  auto on_device = [&] {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) total += entry.file_size();
    return total;
  };
  EXPECT_TRUE(host_wait([&] { return on_device() >= 2 * 2'880'000u * 2; }));
  EXPECT_FALSE(meeting->stop_and_wait(300ms, true));
  EXPECT_EQ(meeting->hold_unsettled(), 2u);
  EXPECT_EQ(meeting->hold_unsettled(), 0u) << "kept twice";
  // The files hold no word of the transcript and no audio in the clear.
  meeting::HeldMeetings store(folder);
  ASSERT_EQ(store.ids().size(), 2u);
  for (const auto& id : store.ids()) {
    std::ifstream in(folder / (id + ".held"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("n=2880000"), std::string::npos);
    EXPECT_EQ(bytes.find("segments"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(folder / (id + ".held")).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The late answer of the held piece is dropped.
  never.set_value();
  recognition_gate = nullptr;

  // The next start: nothing without the key, nothing for another user's key.
  auto next = std::make_shared<meeting::MeetingCapture>(std::make_shared<MeetingCaptureState>(),
                                                        dependencies);
  std::vector<json> handed;
  next->set_event_sink([&](const std::string& name, json payload) {
    std::lock_guard lock(mutex);
    if (name == meeting::kHeldTranscriptEvent) handed.push_back(std::move(payload));
  });
  next->set_held_folder(folder);
  EXPECT_EQ(next->resume_held(), 0u);
  ASSERT_TRUE(next->set_hold_key(other_key));
  EXPECT_EQ(next->resume_held(), 0u);
  next->held_saved(store.ids()[0]);
  EXPECT_EQ(store.ids().size(), 2u) << "another user's page removed a meeting";
  // The speech service still fails: the complete transcript is handed over, the other waits.
  ASSERT_TRUE(next->set_hold_key(key + "="));
  recognition_fails = true;
  EXPECT_EQ(next->resume_held(), 2u);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]["segments"], (json{{{"speaker", "You"}, {"text", "n=30"}, {"timestamp", 5}}}));
  }
  next->held_saved(handed[0]["heldId"]);
  // Once it answers, the rest is transcribed and the whole meeting handed over, in order.
  recognition_fails = false;
  EXPECT_EQ(next->resume_held(), 1u);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1]["segments"],
              (json{{{"speaker", "You"}, {"text", "n=2880000"}, {"timestamp", 7}},
                    {{"speaker", "Them"}, {"text", "n=2880000"}, {"timestamp", 8}},
                    {{"speaker", "You"}, {"text", "n=40"}, {"timestamp", 9}}}));
    EXPECT_TRUE(handed[1]["created"].is_number_unsigned());
  }
  // Handed over again until the page says the notes are stored.
  EXPECT_EQ(next->resume_held(), 1u);
  next->held_saved(handed[1]["heldId"]);
  EXPECT_EQ(next->resume_held(), 0u);
  EXPECT_TRUE(store.ids().empty());
  std::filesystem::remove_all(pattern);
}

TEST_F(Meeting, AHeldMeetingsWriteCutShortLeavesTheKeptOneWholeAndItsTemporaryGoesAtTheNextStart) {
  char pattern[] = "/tmp/vora-held-cut-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = std::filesystem::path(pattern) / "held-meetings";
  meeting::HeldMeetings store(folder);
  meeting::HoldKey key{};
  key.fill(7);
  const std::string id = meeting::HeldMeetings::new_id();
  const meeting::HeldMeeting kept{1700000000, {{{"You", "kept words", 5}}, {}}};
  ASSERT_EQ(store.save(id, key, kept), std::nullopt);

  // The meeting is written again with much audio, and the writer is killed midway: a process
  // whose file size limit stops it in the middle of the write.
  meeting::HeldMeeting longer = kept;
  longer.transcript.pieces.push_back({"You", 9, {16000, 1}, std::vector<float>(100'000, 0.5f)});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit no_core{0, 0}, small{4096, 4096};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &small);
    signal(SIGXFSZ, SIG_DFL);
    (void)store.save(id, key, longer);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut short";
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != id + ".held") left.push_back(entry.path().filename());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".held.")) << left[0];
  // The kept meeting is the whole earlier one, still private.
  auto loaded = store.load(id, key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->transcript.segments.size(), 1u);
  EXPECT_TRUE(loaded->transcript.pieces.empty());
  EXPECT_EQ(std::filesystem::status(folder / (id + ".held")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next start sweeps the temporary and an earlier process's spool, and keeps the meeting.
  std::ofstream(folder / ".spool.Ab12Cd") << "VMH2 sealed with a key that is gone";
  auto next = std::make_shared<meeting::MeetingCapture>(std::make_shared<MeetingCaptureState>(),
                                                        dependencies);
  next->set_held_folder(folder);
  EXPECT_EQ(next->remove_unfinished_held(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder / ".spool.Ab12Cd"));
  EXPECT_FALSE(std::filesystem::exists(folder / left[0]));
  EXPECT_EQ(store.ids(), std::vector<std::string>{id});
  ASSERT_TRUE(store.load(id, key));
  EXPECT_EQ(store.load(id, key)->transcript.segments[0].text, "kept words");
  std::filesystem::remove_all(pattern);
}

TEST_F(Meeting, ABacklogWaitsInTheMeetingsFileAndEveryPieceIsRecognisedOnceInOrder) {
  HeldFolder held;
  meeting->set_held_folder(held.folder);
  ASSERT_TRUE(meeting->set_hold_key(kHoldKey));
  std::promise<void> slow;
  std::shared_future<void> held_back = slow.get_future().share();
  recognition_gate = &held_back;
  bring_to("capturing");
  // Twelve pieces of both streams arrive while the first recognition is out: far more than
  // ever waited before.
  auto& sender = captures.back()->request.sender;
  constexpr int kPieces = 12;
  for (int i = 0; i < kPieces; ++i)
    ASSERT_TRUE(sender.try_send({std::vector<float>(2'880'000, (i + 1) / 100.0f),
                                 i % 2 ? "system" : "mic", std::uint64_t(100 + i), {48000, 2}}));
  // They wait in the meeting's file, as 16-bit PCM and sealed: nothing readable in it.
  const std::uintmax_t pcm = (kPieces - 1) * 2'880'000ull * 2;
  EXPECT_TRUE(host_wait([&] { return held.bytes() >= pcm; })) << held.bytes();
  ASSERT_EQ(held.names().size(), 1u);
  EXPECT_TRUE(held.names()[0].ends_with(".held"));
  recognition_gate = nullptr;
  slow.set_value();
  ASSERT_EQ(run("stop"), "ok");
  ASSERT_TRUE(wait_event("meeting_transcript_ready"));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(recognised.size(), std::size_t(kPieces));
    for (int i = 0; i < kPieces; ++i)
      EXPECT_NEAR(recognised[i], (i + 1) / 100.0f, 1e-4) << "piece " << i;
    EXPECT_EQ(events.back().second["segments"].size(), std::size_t(kPieces));
  }
  // Its notes are settled: the meeting leaves nothing behind.
  meeting->notes_settled(state->capture_id);
  EXPECT_TRUE(held.names().empty());

  // Without a key the pieces wait in a spool that no later start reads, gone at the end.
  auto keyless = std::make_shared<meeting::MeetingCapture>(std::make_shared<MeetingCaptureState>(),
                                                           dependencies);
  keyless->set_held_folder(held.folder);
  ASSERT_TRUE(keyless->start("").ok);
  ASSERT_TRUE(captures.back()->request.sender.try_send(
      {std::vector<float>(96'000, 0.1f), "mic", 5, {48000, 2}}));
  EXPECT_TRUE(host_wait([&] { return held.bytes() >= 192'000; }));
  ASSERT_EQ(held.names().size(), 1u);
  EXPECT_TRUE(held.names()[0].starts_with(".spool.")) << held.names()[0];
  EXPECT_TRUE(keyless->stop_and_wait(5s));
  EXPECT_EQ(keyless->hold_unsettled(), 0u);
  EXPECT_TRUE(held.names().empty());
}

TEST_F(Meeting, AKilledMeetingLeavesWhatItCapturedAndRecognisedForTheNextStart) {
  HeldFolder held;
  // The program is killed in the middle of a meeting: one piece recognised, two seconds of
  // system audio written, a stretch of the microphone still too short to be written.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto state_of_child = std::make_shared<MeetingCaptureState>();
    auto killed = std::make_shared<meeting::MeetingCapture>(state_of_child, dependencies);
    std::atomic<bool> segment{false};
    killed->set_event_sink([&](const std::string& name, json) {
      if (name == "meeting_segment") segment = true;
    });
    killed->set_held_folder(held.folder);
    if (!killed->set_hold_key(kHoldKey) || !killed->start("").ok) _exit(2);
    auto& sender = captures.back()->request.sender;
    sender.try_send({std::vector<float>(2'880'000, 0.1f), "mic", 7, {48000, 2}});
    sender.try_send({std::vector<float>(32'000, 0.2f), "system", 8, {16000, 1}});
    sender.try_send({std::vector<float>(4'800, 0.3f), "mic", 9, {48000, 2}});
    for (int i = 0; i < 1000 && !segment; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  meeting::HeldMeetings store(held.folder);
  ASSERT_EQ(store.ids().size(), 1u);
  const std::string id = store.ids()[0];
  // A record the kill cut short.
  std::ofstream(held.folder / (id + ".held"), std::ios::app | std::ios::binary) << "\x40\x00\x00";

  std::vector<json> handed;
  meeting->set_event_sink([&](const std::string& name, json payload) {
    std::lock_guard lock(mutex);
    if (name == meeting::kHeldTranscriptEvent) handed.push_back(std::move(payload));
  });
  meeting->set_held_folder(held.folder);
  ASSERT_TRUE(meeting->set_hold_key(kHoldKey));
  EXPECT_EQ(meeting->resume_held(), 1u);
  {
    std::lock_guard lock(mutex);
    // Only the system audio is recognised now: the mic piece's answer was already kept.
    ASSERT_EQ(recognised.size(), 1u);
    EXPECT_NEAR(recognised[0], 0.2f, 1e-4);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]["heldId"], id);
    EXPECT_EQ(handed[0]["segments"],
              (json{{{"speaker", "You"}, {"text", "n=2880000"}, {"timestamp", 7}},
                    {{"speaker", "Them"}, {"text", "n=32000"}, {"timestamp", 8}}}));
  }
  // The answer went into the file after the cut-short record was dropped: handed over again
  // without asking the recogniser, until the page has stored the notes.
  EXPECT_EQ(meeting->resume_held(), 1u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(recognised.size(), 1u);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1]["segments"], handed[0]["segments"]);
  }
  meeting->held_saved(id);
  EXPECT_TRUE(store.ids().empty());
}

TEST_F(Meeting, APageThatHandsTheKeyOverWhileAnotherCallTranscribesIsHandedTheTranscript) {
  HeldFolder held;
  meeting::HoldKey key{};
  ASSERT_TRUE(meeting::hold_key_from_base64(kHoldKey));
  key = *meeting::hold_key_from_base64(kHoldKey);
  meeting::HeldMeetings store(held.folder);
  const std::string id = meeting::HeldMeetings::new_id();
  ASSERT_EQ(store.save(id, key, {1700000000, {{}, {{"You", 9, {16000, 1}, std::vector<float>(800, 0.5f)}}}}),
            std::nullopt);
  std::vector<json> handed;
  meeting->set_event_sink([&](const std::string& name, json payload) {
    std::lock_guard lock(mutex);
    if (name == meeting::kHeldTranscriptEvent) handed.push_back(std::move(payload));
  });
  meeting->set_held_folder(held.folder);
  ASSERT_TRUE(meeting->set_hold_key(kHoldKey));
  // The first page's call is transcribing when the page reloads and hands the key over again.
  std::promise<void> slow;
  std::shared_future<void> held_back = slow.get_future().share();
  recognition_gate = &held_back;
  auto first = std::async(std::launch::async, [&] { return meeting->resume_held(); });
  ASSERT_TRUE(host_wait([&] {
    std::lock_guard lock(mutex);
    return !recognised.empty();
  }));
  auto second = std::async(std::launch::async, [&] { return meeting->resume_held(); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "answered before the transcript";
  recognition_gate = nullptr;
  slow.set_value();
  EXPECT_EQ(first.get(), 1u);
  EXPECT_EQ(second.get(), 1u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(recognised.size(), 1u) << "recognised twice";
  // Each call hands it over the moment it is complete: the new page has it without asking again.
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1]["heldId"], id);
  EXPECT_EQ(handed[1]["segments"], (json{{{"speaker", "You"}, {"text", "n=800"}, {"timestamp", 9}}}));
}

TEST_F(Meeting, AQuitGivenUpEndsItsWaitAndKeepsNothing) {
  bring_to("capturing");
  std::promise<void> never;
  std::shared_future<void> held_back = never.get_future().share();
  recognition_gate = &held_back;
  ASSERT_TRUE(captures.back()->request.sender.try_send(
      {std::vector<float>(30, 0.1f), "mic", 5, {48000, 2}}));
  meeting->begin_quit();
  auto quitting = std::async(std::launch::async, [&] { return meeting->stop_and_wait(10s, true); });
  std::this_thread::sleep_for(100ms);
  auto asked = std::chrono::steady_clock::now();
  meeting->cancel_quit();
  EXPECT_FALSE(quitting.get());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_TRUE(meeting->quit_cancelled());
  never.set_value();
  recognition_gate = nullptr;
  ASSERT_TRUE(wait_event("meeting_transcript_ready")) << "the capture still ends with its transcript";
}

TEST(MeetingKey, ComesFromTheEnvironmentWhenSetValidAndNotEmpty) {
  struct Case {
    const char* value;
    std::optional<std::string> key;
  };
  const Case cases[] = {{"abc", "abc"},
                        {"", std::nullopt},
                        {nullptr, std::nullopt},
                        {"bad\xFF", std::nullopt},
                        {"caf\xC3\xA9", "caf\xC3\xA9"}};
  const char* saved = std::getenv("GOOGLE_STT_KEY");
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("GOOGLE_STT_KEY", c.value, 1);
    } else {
      ::unsetenv("GOOGLE_STT_KEY");
    }
    EXPECT_EQ(meeting::key_from_environment(), c.key);
  }
  if (old) {
    ::setenv("GOOGLE_STT_KEY", old->c_str(), 1);
  } else {
    ::unsetenv("GOOGLE_STT_KEY");
  }
}

}  // namespace

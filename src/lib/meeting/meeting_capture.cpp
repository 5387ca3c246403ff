#include "meeting/meeting_capture.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "host/core/app.h"
#include "host/core/log.h"
#include "host/core/service.h"
#include "stt/recognize_speech.h"

namespace vora::meeting {

namespace {

using commands::CommandResult;

constexpr std::size_t kSettledEarlyKept = 16;

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = b < 0x80                 ? 0
                        : b >= 0xC2 && b <= 0xDF ? 1
                        : b >= 0xE0 && b <= 0xEF ? 2
                        : b >= 0xF0 && b <= 0xF4 ? 3
                                                 : 4;
    if (extra == 4 || i + extra >= text.size() + (extra == 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> key_from_environment() {
  const char* value = std::getenv("GOOGLE_STT_KEY");
  if (!value || !*value || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

struct MeetingCapture::SinkSlot {
  std::mutex mutex;
  stt::EventSink sink;
  void emit(const std::string& event, nlohmann::json payload) {
    std::lock_guard lock(mutex);
    if (sink) sink(event, std::move(payload));
  }
};

MeetingCapture::MeetingCapture(std::shared_ptr<MeetingCaptureState> state,
                               MeetingDependencies dependencies)
    : m_state(std::move(state)),
      m_dependencies(std::move(dependencies)),
      m_sink(std::make_shared<SinkSlot>()) {}

void MeetingCapture::set_event_sink(stt::EventSink sink) {
  std::lock_guard lock(m_sink->mutex);
  m_sink->sink = std::move(sink);
}

template <typename Body>
CommandResult MeetingCapture::locked(Body&& body) {
  std::lock_guard lock(m_state->mutex);
  // What the section left is what the status query reads, also after a failure.
  struct Publish {
    MeetingCaptureState& s;
    ~Publish() { s.published.store(s.status); }
  } publish{*m_state};
  try {
    return body();
  } catch (...) {
    m_state->poisoned = true;
    throw;
  }
}

// Under the lock: stops and releases the streams (mic, then system), then the record's sender,
// which closes the channel, then the task handle; the task flushes on its own. The error text
// when the sound server stopped answering.
std::optional<std::string> MeetingCapture::release_capture() {
  MeetingCaptureState& s = *m_state;
  std::optional<std::string> error;
  if (auto capture = std::move(s.capture)) error = capture->stop();
  s.sender.reset();
  s.stt_task.reset();
  s.status = CaptureStatus::Idle;
  s.paused->store(false);
  return error;
}

void MeetingCapture::transcript_emitted(std::uint64_t capture_id) {
  std::lock_guard lock(m_notes_mutex);
  if (m_settled_early.erase(capture_id)) return;
  m_awaiting_notes[capture_id] = std::chrono::steady_clock::now();
}

void MeetingCapture::notes_settled(std::uint64_t capture_id) {
  {
    std::lock_guard lock(m_notes_mutex);
    if (!m_awaiting_notes.erase(capture_id)) {
      // Settled before its transcript came (a dismissed capture); a few are kept.
      m_settled_early.insert(capture_id);
      if (m_settled_early.size() > kSettledEarlyKept)
        m_settled_early.erase(m_settled_early.begin());
    }
  }
  m_notes_changed.notify_all();
}

CommandResult MeetingCapture::start(std::string /*page_key*/) {
  return locked([&]() -> CommandResult {
    MeetingCaptureState& s = *m_state;
    if (s.poisoned) return CommandResult::failure(kPoisoned);
    if (s.status == CaptureStatus::Capturing) return CommandResult::failure(kAlreadyCapturing);
    std::optional<std::string> key =
        m_dependencies.configured_key ? m_dependencies.configured_key() : std::nullopt;
    if (!key || key->empty()) return CommandResult::failure(kKeyNotConfigured);

    auto channel = audio_capture::ChunkChannel::create();
    auto paused = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t capture_id = m_next_capture_id;
    std::weak_ptr<SinkSlot> sink = m_sink;
    audio_capture::CaptureRequest request{
        channel.sender, paused,
        [sink, capture_id](std::string_view source, std::string_view error) {
          if (auto slot = sink.lock())
            slot->emit(kCaptureErrorEvent, {{"captureId", capture_id},
                                            {"source", std::string(source)},
                                            {"error", std::string(error)}});
        }};
    audio_capture::CaptureResult started = m_dependencies.start_capture(std::move(request));
    if (auto* error = std::get_if<std::string>(&started)) return CommandResult::failure(*error);
    ++m_next_capture_id;

    stt::RecognizerFactory recognizer =
        m_dependencies.recognizer_for_key ? m_dependencies.recognizer_for_key(*key) : nullptr;
    std::weak_ptr<MeetingCapture> self = weak_from_this();
    auto task = stt::run_transcription_pipeline(
        std::move(channel.receiver), paused, std::move(recognizer),
        [sink, self, capture_id](const std::string& event, nlohmann::json payload) {
          if (auto slot = sink.lock()) slot->emit(event, std::move(payload));
          if (event == stt::kTranscriptReadyEvent)
            if (auto meeting = self.lock()) meeting->transcript_emitted(capture_id);
        },
        capture_id);
    {
      std::lock_guard lock(m_tasks_mutex);
      std::erase_if(m_tasks,
                    [](const auto& t) { return t->wait_finished(std::chrono::milliseconds(0)); });
      m_tasks.push_back(task);
    }

    s.status = CaptureStatus::Capturing;
    s.sender = std::move(channel.sender);
    // A capture that was paused ends here: its streams stop, its channel closes and its task
    // flushes and emits its own transcript.
    auto previous = std::move(s.capture);
    s.capture = std::move(std::get<std::unique_ptr<audio_capture::CaptureHandle>>(started));
    if (previous) (void)previous->stop();
    s.stt_task = std::move(task);
    s.paused = std::move(paused);
    s.capture_id = capture_id;
    host::log::info("[meeting] capture started", "app_lib");
    // The page tells this capture's events from a late one of an earlier capture by the id.
    return CommandResult::success(nlohmann::json{{"captureId", capture_id}});
  });
}

CommandResult MeetingCapture::stop() {
  return locked([&]() -> CommandResult {
    MeetingCaptureState& s = *m_state;
    const bool running = s.capture || s.sender || s.stt_task || s.status != CaptureStatus::Idle;
    std::optional<std::string> error;
    if (running) {
      error = release_capture();
      host::log::info("[meeting] capture stopped", "app_lib");
    }
    if (s.poisoned) return CommandResult::failure(kPoisoned);
    // The capture has ended and its task flushes what it received; the page hears why the
    // end of the meeting may be missing.
    if (error) return CommandResult::failure(*error);
    return CommandResult::success();
  });
}

CommandResult MeetingCapture::pause() {
  return locked([&]() -> CommandResult {
    MeetingCaptureState& s = *m_state;
    if (s.poisoned) return CommandResult::failure(kPoisoned);
    if (s.status != CaptureStatus::Capturing) return CommandResult::failure(kNotCapturing);
    s.paused->store(true);
    s.status = CaptureStatus::Paused;
    return CommandResult::success();
  });
}

CommandResult MeetingCapture::resume() {
  return locked([&]() -> CommandResult {
    MeetingCaptureState& s = *m_state;
    if (s.poisoned) return CommandResult::failure(kPoisoned);
    if (s.status != CaptureStatus::Paused) return CommandResult::failure(kNotPaused);
    s.paused->store(false);
    s.status = CaptureStatus::Capturing;
    return CommandResult::success();
  });
}

std::string MeetingCapture::status_text() {
  switch (m_state->published.load()) {
    case CaptureStatus::Capturing:
      return "capturing";
    case CaptureStatus::Paused:
      return "paused";
    default:
      return "idle";
  }
}

bool MeetingCapture::stop_and_wait(std::chrono::milliseconds limit, bool notes) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    stop();
  } catch (...) {
  }
  std::vector<std::shared_ptr<stt::TranscriptionTask>> tasks;
  {
    std::lock_guard lock(m_tasks_mutex);
    tasks = m_tasks;
  }
  bool all = true;
  for (const auto& task : tasks) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!task->wait_finished(std::max(left, std::chrono::milliseconds(0)))) all = false;
  }
  if (!notes) return all;
  std::unique_lock lock(m_notes_mutex);
  // A transcript the page was given long ago and never settled (no page listened) is not
  // waited for.
  auto recent = std::chrono::steady_clock::now() - kQuitWait;
  std::erase_if(m_awaiting_notes, [&](const auto& entry) { return entry.second < recent; });
  return m_notes_changed.wait_until(lock, deadline, [&] { return m_awaiting_notes.empty(); }) &&
         all;
}

std::shared_ptr<MeetingCapture> make_meeting_capture(std::shared_ptr<MeetingCaptureState> state) {
  MeetingDependencies dependencies;
  dependencies.start_capture = audio_capture::start_pulse_capture;
  dependencies.configured_key = key_from_environment;
  dependencies.recognizer_for_key = [](const std::string& key) -> stt::RecognizerFactory {
    return [key]() -> stt::Recognize {
      stt::SpeechSettings settings = stt::speech_settings_of_build();
      settings.key = key;
      auto client = std::make_shared<stt::SpeechClient>(std::move(settings));
      return [client](std::span<const float> samples, stt::AudioFormat format) {
        std::string failure;
        auto text = stt::recognize_speech(*client, samples, format, &failure);
        if (!failure.empty()) throw stt::RecognitionFailed(failure);
        return text;
      };
    };
  };
  return std::make_shared<MeetingCapture>(std::move(state), std::move(dependencies));
}

namespace {

class MeetingService final : public host::Service {
 public:
  explicit MeetingService(std::shared_ptr<MeetingCapture> meeting)
      : m_meeting(std::move(meeting)) {}
  std::string_view name() const override { return "meeting-capture"; }
  void attach(host::App& app) override {
    m_meeting->set_event_sink([&app](const std::string& event, nlohmann::json payload) {
      app.emit(event, std::move(payload));
    });
  }
  void start(host::App& app) override {
    app.listen(kNotesSettledEvent, [meeting = m_meeting](host::App&, const host::Event& event) {
      const auto& id = event.payload.is_object()
                           ? event.payload.value("captureId", nlohmann::json())
                           : nlohmann::json();
      if (id.is_number_unsigned()) meeting->notes_settled(id.get<std::uint64_t>());
    });
    // Quitting during a meeting: the loop keeps running while the capture ends, its final
    // transcript reaches the page and the page saves the notes.
    app.add_exit_guard(
        [meeting = m_meeting](host::App&, std::function<void()> done) {
          std::thread([meeting, done] {
            meeting->stop_and_wait(kQuitWait, /*notes=*/true);
            done();
          }).detach();
        },
        kQuitWait);
  }
  bool handle(host::App&, std::string_view, host::Invoke) override { return false; }
  void stop(host::App&) override {
    // After the loop nothing reaches a page any more; a capture still running ends here.
    m_meeting->stop_and_wait(kQuitWait);
    m_meeting->set_event_sink(nullptr);
  }

 private:
  std::shared_ptr<MeetingCapture> m_meeting;
};

}  // namespace

std::unique_ptr<host::Service> make_meeting_service(std::shared_ptr<MeetingCapture> meeting) {
  return std::make_unique<MeetingService>(std::move(meeting));
}

}  // namespace vora::meeting

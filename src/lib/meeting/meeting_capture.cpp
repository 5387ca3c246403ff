#include "meeting/meeting_capture.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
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

MeetingCapture::~MeetingCapture() {
  if (m_hold_key) sodium_memzero(m_hold_key->data(), m_hold_key->size());
}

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

void MeetingCapture::transcript_emitted(std::uint64_t capture_id,
                                        const nlohmann::json& segments) {
  std::vector<stt::TranscriptSegment> kept;
  if (segments.is_array())
    for (const auto& s : segments)
      kept.push_back({s.value("speaker", ""), s.value("text", ""),
                      s.value("timestamp", std::uint64_t(0))});
  {
    std::lock_guard lock(m_notes_mutex);
    if (!m_settled_early.erase(capture_id)) {
      m_awaiting_notes[capture_id] = {std::chrono::steady_clock::now(), std::move(kept)};
      return;
    }
  }
  drop_journal(capture_id);
}

std::shared_ptr<MeetingJournal> MeetingCapture::new_journal() {
  std::filesystem::path folder;
  std::optional<HoldKey> key;
  {
    std::lock_guard lock(m_held_mutex);
    folder = m_held_folder;
    key = m_hold_key;
  }
  if (folder.empty()) return nullptr;
  const auto created = audio_capture::unix_seconds_now();
  auto made = key ? MeetingJournal::create(folder, HeldMeetings::new_id(), *key, created)
                  : MeetingJournal::create_spool(folder, created);
  if (key) sodium_memzero(key->data(), key->size());
  if (auto* error = std::get_if<std::string>(&made)) {
    host::log::error("[meeting] the meeting cannot be written to the device; its audio waits in "
                     "memory: " + *error,
                     "app_lib");
    return nullptr;
  }
  return std::get<std::shared_ptr<MeetingJournal>>(made);
}

void MeetingCapture::drop_journal(std::uint64_t capture_id) {
  std::shared_ptr<MeetingJournal> journal;
  {
    std::lock_guard lock(m_held_mutex);
    auto it = m_journals.find(capture_id);
    if (it == m_journals.end()) return;
    journal = std::move(it->second);
    m_journals.erase(it);
    m_live_ids.erase(journal->id());
  }
  journal->remove();
}

void MeetingCapture::notes_settled(std::uint64_t capture_id) {
  bool awaited = false;
  {
    std::lock_guard lock(m_notes_mutex);
    awaited = m_awaiting_notes.erase(capture_id) > 0;
    if (!awaited) {
      // Settled before its transcript came (a dismissed capture); a few are kept.
      m_settled_early.insert(capture_id);
      if (m_settled_early.size() > kSettledEarlyKept)
        m_settled_early.erase(m_settled_early.begin());
    }
  }
  if (awaited) drop_journal(capture_id);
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
    // Written as it goes, so that neither a backlog nor a crash loses any of it.
    std::shared_ptr<MeetingJournal> journal = new_journal();
    if (journal) {
      std::lock_guard lock(m_held_mutex);
      m_journals[capture_id] = journal;
      m_live_ids.insert(journal->id());
    }
    std::weak_ptr<MeetingCapture> self = weak_from_this();
    auto task = stt::run_transcription_pipeline(
        std::move(channel.receiver), paused, std::move(recognizer),
        [sink, self, capture_id](const std::string& event, nlohmann::json payload) {
          // The transcript is kept until its notes are settled, before the page can settle them.
          if (event == stt::kTranscriptReadyEvent)
            if (auto meeting = self.lock())
              meeting->transcript_emitted(capture_id, payload.value("segments", nlohmann::json()));
          if (auto slot = sink.lock()) slot->emit(event, std::move(payload));
        },
        capture_id, journal);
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
    // In slices, so that a quit given up ends the wait.
    while (!task->wait_finished(std::chrono::milliseconds(0))) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_quit_cancelled) {
        all = false;
        break;
      }
      task->wait_finished(std::min(left, std::chrono::milliseconds(100)));
    }
  }
  if (!notes) return all;
  std::unique_lock lock(m_notes_mutex);
  // A transcript the page was given long ago and never settled (no page listened) is not
  // waited for; it is kept all the same when the quit ends.
  auto recent = std::chrono::steady_clock::now() - kQuitWait;
  return m_notes_changed.wait_until(lock, deadline, [&] {
           if (m_quit_cancelled) return true;
           for (const auto& [id, entry] : m_awaiting_notes)
             if (entry.since >= recent) return false;
           return true;
         }) &&
         all && !m_quit_cancelled;
}

void MeetingCapture::begin_quit(std::optional<std::chrono::steady_clock::time_point> hold_at) {
  m_quit_cancelled = false;
  std::lock_guard lock(m_tasks_mutex);
  for (const auto& task : m_tasks) task->set_deadline(hold_at);
}

void MeetingCapture::cancel_quit() {
  {
    std::lock_guard lock(m_notes_mutex);
    m_quit_cancelled = true;
  }
  m_notes_changed.notify_all();
  std::lock_guard lock(m_tasks_mutex);
  for (const auto& task : m_tasks) task->set_deadline(std::nullopt);
}

void MeetingCapture::set_held_folder(std::filesystem::path folder) {
  std::lock_guard lock(m_held_mutex);
  m_held_folder = std::move(folder);
}

bool MeetingCapture::set_hold_key(std::string_view base64) {
  auto key = hold_key_from_base64(base64);
  if (!key) return false;
  std::lock_guard lock(m_held_mutex);
  if (m_hold_key) sodium_memzero(m_hold_key->data(), m_hold_key->size());
  m_hold_key = key;
  sodium_memzero(key->data(), key->size());
  return true;
}

std::size_t MeetingCapture::hold_unsettled() {
  std::lock_guard run(m_hold_run_mutex);
  // Meetings without a file of their own (it could not be made), kept whole below.
  std::vector<HeldMeeting> whole;
  const auto created = static_cast<std::uint64_t>(audio_capture::unix_seconds_now());
  std::map<std::uint64_t, std::shared_ptr<MeetingJournal>> journals;
  {
    std::lock_guard lock(m_held_mutex);
    journals = std::move(m_journals);
    m_journals.clear();
    m_live_ids.clear();
  }
  std::vector<std::shared_ptr<MeetingJournal>> unsettled;
  {
    std::lock_guard lock(m_tasks_mutex);
    for (const auto& task : m_tasks) {
      if (auto held = task->abandon(std::chrono::milliseconds(300))) {
        auto it = journals.find(task->capture_id());
        if (it == journals.end()) {
          if (!held->segments.empty() || !held->pieces.empty())
            whole.push_back({created, std::move(*held)});
          continue;
        }
        // What the file does not hold yet (its writes had failed) joins it if it can.
        for (const auto& piece : held->pieces)
          if (it->second->append(piece.number, piece, piece.samples)) it->second->cut(piece.number);
        unsettled.push_back(it->second);
        journals.erase(it);
      } else {
        // Handed over: its transcript is on its way into the notes awaited below, which it
        // joins before the task finishes.
        (void)task->wait_finished(std::chrono::milliseconds(200));
      }
    }
    std::erase_if(m_tasks,
                  [](const auto& t) { return t->wait_finished(std::chrono::milliseconds(0)); });
  }
  {
    std::lock_guard lock(m_notes_mutex);
    for (auto& [id, entry] : m_awaiting_notes) {
      if (auto it = journals.find(id); it != journals.end()) {
        unsettled.push_back(it->second);
        journals.erase(it);
      } else if (!entry.segments.empty()) {
        whole.push_back({created, {std::move(entry.segments), {}}});
      }
    }
    m_awaiting_notes.clear();
  }
  // Whatever else has a file is settled, or will never be: its file goes.
  for (auto& [id, journal] : journals) journal->remove();

  std::size_t kept = 0, lost = 0;
  for (const auto& journal : unsettled) {
    if (journal->segments().empty() && journal->waiting().empty()) {
      journal->remove();
    } else if (!journal->kept()) {
      journal->remove();
      ++lost;
    } else {
      // Nothing more is written to it in this process: a late answer is asked again.
      journal->close();
      ++kept;
    }
  }
  std::filesystem::path folder;
  std::optional<HoldKey> key;
  {
    std::lock_guard lock(m_held_mutex);
    folder = m_held_folder;
    key = m_hold_key;
  }
  if (!whole.empty() && (folder.empty() || !key)) {
    lost += whole.size();
    whole.clear();
  }
  if (lost > 0)
    host::log::warn("[meeting] " + std::to_string(lost) +
                        " unfinished meetings could not be kept: no signed-in page gave a key",
                    "app_lib");
  for (const auto& meeting : whole) {
    if (auto error = HeldMeetings(folder).save(HeldMeetings::new_id(), *key, meeting))
      host::log::error("[meeting] an unfinished meeting could not be kept: " + *error, "app_lib");
    else
      ++kept;
  }
  if (key) sodium_memzero(key->data(), key->size());
  if (kept == 0) return 0;
  host::log::info("[meeting] " + std::to_string(kept) +
                      " unfinished meetings kept on this device for their notes at the next start",
                  "app_lib");
  return kept;
}

bool MeetingCapture::transcribe_held(MeetingJournal& journal) {
  auto pieces = journal.waiting();
  if (pieces.empty()) return true;
  std::optional<std::string> key =
      m_dependencies.configured_key ? m_dependencies.configured_key() : std::nullopt;
  if (!key || key->empty() || !m_dependencies.recognizer_for_key) return false;
  stt::Recognize recognize;
  try {
    if (auto factory = m_dependencies.recognizer_for_key(*key)) recognize = factory();
  } catch (...) {
  }
  if (!recognize) return false;
  // One piece in memory at a time, each answer recorded as it comes.
  for (const auto& piece : pieces) {
    auto samples = journal.read(piece.number);
    if (!samples) {
      host::log::error("[meeting] a piece of a held meeting cannot be read; it is left out",
                       "app_lib");
      journal.recognised(piece.number, "");
      continue;
    }
    std::optional<std::string> text;
    try {
      text = recognize(*samples, piece.format);
    } catch (const std::exception& e) {
      // The service does not answer yet: the rest waits for the next time.
      host::log::warn(std::string("[meeting] a held meeting is not transcribed yet: ") + e.what(),
                      "app_lib");
      return false;
    }
    journal.recognised(piece.number, text ? *text : std::string());
  }
  return true;
}

std::size_t MeetingCapture::resume_held() {
  std::filesystem::path folder;
  std::optional<HoldKey> key;
  {
    std::lock_guard lock(m_held_mutex);
    folder = m_held_folder;
    key = m_hold_key;
  }
  if (folder.empty() || !key) return 0;
  HeldMeetings store(folder);
  std::size_t left = 0;
  for (const std::string& id : store.ids()) {
    {
      std::unique_lock lock(m_held_mutex);
      // A meeting of this process: its own capture makes its notes.
      if (m_live_ids.count(id)) continue;
      // Another call is transcribing it (for a page that may have gone since): this one waits
      // for it and hands the transcript over itself, so a page that came meanwhile is not left
      // waiting for its next ask.
      if (m_resuming.count(id)) {
        // One call waits; any more are answered at once.
        if (!m_resume_waiting.insert(id).second) {
          ++left;
          continue;
        }
        m_resuming_changed.wait(lock, [&] { return !m_resuming.count(id); });
        m_resume_waiting.erase(id);
      }
      m_resuming.insert(id);
    }
    struct Done {
      MeetingCapture& self;
      const std::string& id;
      ~Done() {
        {
          std::lock_guard lock(self.m_held_mutex);
          self.m_resuming.erase(id);
        }
        self.m_resuming_changed.notify_all();
      }
    } done{*this, id};
    // A meeting kept whole by an earlier version goes on as a file of today's form.
    if (store.earlier_form(id)) {
      auto meeting = store.load(id, *key);
      if (!meeting) continue;  // another user's meeting, or a damaged file
      if (auto error = store.save(id, *key, *meeting)) {
        host::log::error("[meeting] a held meeting could not be updated: " + *error, "app_lib");
        continue;
      }
    }
    auto journal = MeetingJournal::open(folder, id, *key);
    if (!journal) continue;  // another user's meeting, or a damaged file
    ++left;
    if (!transcribe_held(*journal)) continue;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& segment : journal->segments()) list.push_back(stt::segment_json(segment));
    m_sink->emit(kHeldTranscriptEvent,
                 {{"heldId", id}, {"created", journal->created()}, {"segments", std::move(list)}});
  }
  if (key) sodium_memzero(key->data(), key->size());
  return left;
}

void MeetingCapture::held_saved(const std::string& id) {
  std::filesystem::path folder;
  std::optional<HoldKey> key;
  {
    std::lock_guard lock(m_held_mutex);
    folder = m_held_folder;
    key = m_hold_key;
  }
  if (folder.empty() || !key || !HeldMeetings::valid_id(id)) return;
  // Only a meeting of the signed-in user goes.
  HeldMeetings store(folder);
  bool ours = store.earlier_form(id) ? store.load(id, *key).has_value()
                                     : MeetingJournal::open(folder, id, *key) != nullptr;
  sodium_memzero(key->data(), key->size());
  if (ours) store.remove(id);
}

std::size_t MeetingCapture::remove_unfinished_held() {
  std::filesystem::path folder;
  {
    std::lock_guard lock(m_held_mutex);
    folder = m_held_folder;
  }
  if (folder.empty()) return 0;
  std::size_t removed = HeldMeetings(folder).remove_unfinished();
  if (removed)
    host::log::info("[meeting] removed " + std::to_string(removed) +
                        " unfinished held meeting file(s) from " + folder.string(),
                    "app_lib");
  return removed;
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
    if (!app.paths().data_dir.empty())
      m_meeting->set_held_folder(app.paths().data_dir / "held-meetings");
  }
  void start(host::App& app) override {
    // A held meeting's write that the program's end cut short leaves its temporary file.
    app.spawn_task([meeting = m_meeting] { meeting->remove_unfinished_held(); });
    app.listen(kNotesSettledEvent, [meeting = m_meeting](host::App&, const host::Event& event) {
      const auto& id = event.payload.is_object()
                           ? event.payload.value("captureId", nlohmann::json())
                           : nlohmann::json();
      if (id.is_number_unsigned()) meeting->notes_settled(id.get<std::uint64_t>());
    });
    // Quitting during a meeting: the loop keeps running while the capture ends, its final
    // transcript reaches the page and the page saves the notes; what is unsettled shortly
    // before the bound is kept on the device.
    app.add_exit_guard(
        [meeting = m_meeting](host::App& app, std::function<void()> done) {
          const auto hold_at = app.exit_deadline() - kHoldMargin;
          meeting->begin_quit(hold_at);
          auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
              hold_at - std::chrono::steady_clock::now());
          std::thread([meeting, done, wait] {
            bool settled = meeting->stop_and_wait(std::max(wait, std::chrono::milliseconds(0)),
                                                  /*notes=*/true);
            if (!settled && !meeting->quit_cancelled()) meeting->hold_unsettled();
            done();
          }).detach();
        },
        kQuitWait, [meeting = m_meeting] { meeting->cancel_quit(); });
  }
  bool handle(host::App& app, std::string_view command, host::Invoke invoke) override {
    if ((command == "hold_key" || command == "held_saved") && !invoke.is_local_origin())
      throw std::runtime_error("only the program's own pages hold meetings");
    if (command == "hold_key") {
      if (!m_meeting->set_hold_key(invoke.arg<std::string>("key")))
        throw std::runtime_error("the key is not 32 bytes in base64");
      // Transcribing what is left may wait on the speech service: a task, which the program
      // waits for at its end (within the quit's bound). A meeting another call is transcribing
      // is skipped, so repeated calls hold one worker at most.
      app.spawn_task([meeting = m_meeting, invoke = std::move(invoke)] {
        std::size_t left = 0;
        try {
          left = meeting->resume_held();
        } catch (const std::exception& e) {
          host::log::error(std::string("[meeting] held meetings: ") + e.what(), "app_lib");
        }
        invoke.resolve(nlohmann::json{{"held", left}});
      });
      return true;
    }
    if (command == "held_saved") {
      std::string id = invoke.arg<std::string>("heldId");
      app.spawn_task([meeting = m_meeting, id, invoke = std::move(invoke)] {
        meeting->held_saved(id);
        invoke.resolve(nullptr);
      });
      return true;
    }
    return false;
  }
  void stop(host::App&) override {
    // After the loop nothing reaches a page any more; a capture still running ends here and
    // whatever is unsettled is kept. The quit's bound has been spent by now.
    m_meeting->stop_and_wait(std::chrono::milliseconds(0));
    m_meeting->hold_unsettled();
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

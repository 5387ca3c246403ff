// The four meeting commands over MeetingCaptureState, and the end of a capture at quit.
//
// Every command body runs from lock to unlock in one piece: a start holds the lock through the
// device opening and the task spawn, a stop until the audio threads have ended, so the
// commands are serialised; none of them waits on the sound server without a limit, and the
// status is read without the lock (as the last command left it). An exception inside a
// locked section sets the record's failure mark; from then on start, pause and resume answer
// "poisoned lock: another task failed inside", while stop still ends a running capture
// (streams, sender, task) before it answers that error, and the status keeps telling the
// record's true state.
//
// While a capture runs, its audio and answers are written to its own file on this device as
// they come (a MeetingJournal, encrypted with the key the signed-in page handed over;
// held_meetings.h), which is also where its pieces wait while the recogniser is behind. The
// file goes once the page has settled the notes of the capture's transcript
// ("meeting_notes_settled" {captureId}). Without a key the pieces wait in a spool only this
// process can read, which goes at the end whatever happened.
//
// At quit, the program waits (within the quit's one bound, kQuitWait in all) until every task
// still running has emitted its final transcript and the page has settled the notes of every
// transcript it was given; no recognition starts that would be answered after the bound. What
// is still unsettled when the bound runs out (a slow recogniser, a backend that does not
// answer) stays on this device: the segments recognised and the audio not yet recognised. So
// does what a crash or a kill cut short. At the next start, once the page hands the key over
// again, the rest is transcribed and the page is given each complete transcript
// ("meeting_held_transcript" {heldId, created, segments}) the moment it is complete, to make
// its notes; the meeting is dropped when the page says they are stored
// ("plugin:meeting-capture|held_saved" {heldId}).
//
// Threads: commands on worker threads; the event sink is called from the transcription task's
// and the audio threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio_capture/capture.h"
#include "commands/command_host.h"
#include "meeting/held_meetings.h"
#include "startup/meeting_capture_state.h"
#include "stt/transcription.h"

namespace host {
class App;
class Service;
}  // namespace host

namespace vora::meeting {

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
inline constexpr const char* kAlreadyCapturing = "Already capturing";
inline constexpr const char* kKeyNotConfigured = "Google STT key not configured";
inline constexpr const char* kNotCapturing = "Not currently capturing";
inline constexpr const char* kNotPaused = "Not currently paused";
// Emitted when a running stream or the recognition fails: {"captureId", "source", "error"}.
inline constexpr const char* kCaptureErrorEvent = stt::kMeetingErrorEvent;
// From the page: the notes of a capture's transcript are saved, failed or not due.
inline constexpr const char* kNotesSettledEvent = "meeting_notes_settled";
// The bound of a quit, whatever hangs.
inline constexpr std::chrono::seconds kQuitWait{20};
// The share of the bound kept for writing what is still unsettled to the device.
inline constexpr std::chrono::milliseconds kHoldMargin{1500};
// To the page: the complete transcript of a held meeting, {"heldId", "created", "segments"}.
inline constexpr const char* kHeldTranscriptEvent = "meeting_held_transcript";

struct MeetingDependencies {
  audio_capture::CaptureStarter start_capture;
  // The recogniser the task of a capture uses, for the chosen key.
  std::function<stt::RecognizerFactory(const std::string& key)> recognizer_for_key;
  // The speech key of the host's configuration, if one is set.
  std::function<std::optional<std::string>()> configured_key;
};

// The host's speech key: GOOGLE_STT_KEY when set, valid UTF-8 and not empty.
std::optional<std::string> key_from_environment();

class MeetingCapture final : public commands::MeetingControl,
                             public std::enable_shared_from_this<MeetingCapture> {
 public:
  MeetingCapture(std::shared_ptr<MeetingCaptureState> state, MeetingDependencies dependencies);
  // Wipes the hold key.
  ~MeetingCapture() override;

  // The page's key argument is read by the dispatcher but not used: the key is the host's.
  // Answers {"captureId"}, the id every event of this capture carries.
  commands::CommandResult start(std::string page_key) override;
  commands::CommandResult stop() override;
  commands::CommandResult pause() override;
  commands::CommandResult resume() override;
  // "idle", "capturing" or "paused": the record's status, failure mark or not.
  std::string status_text();

  // Where the events go; an empty sink drops them (before the App exists and after it ends).
  void set_event_sink(stt::EventSink sink);
  // Stops a running capture and waits up to `limit` for the final transcript of every task
  // still running and, with `notes`, for the page to settle the notes of every transcript
  // emitted in the last kQuitWait. True when nothing is left to wait for.
  bool stop_and_wait(std::chrono::milliseconds limit, bool notes = false);
  // The page settled the notes of capture `capture_id`.
  void notes_settled(std::uint64_t capture_id);

  // A quit is under way (its waits start; no recognition starts that would be answered after
  // `hold_at`) or was given up (its waits end, nothing is held).
  void begin_quit(std::optional<std::chrono::steady_clock::time_point> hold_at = std::nullopt);
  void cancel_quit();
  bool quit_cancelled() const { return m_quit_cancelled.load(); }
  // Where held meetings are kept (the program's data folder); none keeps nothing.
  void set_held_folder(std::filesystem::path folder);
  // The signed-in page's key (base64 of 32 bytes); false when the text is no key.
  bool set_hold_key(std::string_view base64);
  // Keeps every capture whose transcript or notes are not settled: a task still running is
  // abandoned and its file kept with what it holds, a transcript the page was given is kept as
  // it was. Without a key or folder nothing can be kept (logged). The number kept.
  std::size_t hold_unsettled();
  // Transcribes what is left of every held meeting the key opens (up to the first failed
  // recognition of each) and emits kHeldTranscriptEvent for each that is complete. The number
  // of held meetings of this key still on the device.
  std::size_t resume_held();
  // The page stored the notes of held meeting `id`: it is removed.
  void held_saved(const std::string& id);
  // At the start: what writes of held meetings cut short left goes. The number removed.
  std::size_t remove_unfinished_held();

 private:
  struct SinkSlot;
  template <typename Body>
  commands::CommandResult locked(Body&& body);
  std::optional<std::string> release_capture();
  void transcript_emitted(std::uint64_t capture_id, const nlohmann::json& segments);
  bool transcribe_held(MeetingJournal& journal);
  // A new file for the capture about to start: kept with the key, a spool without one, none
  // without a folder.
  std::shared_ptr<MeetingJournal> new_journal();
  // The capture's file goes (its notes are settled).
  void drop_journal(std::uint64_t capture_id);

  std::shared_ptr<MeetingCaptureState> m_state;
  MeetingDependencies m_dependencies;
  std::shared_ptr<SinkSlot> m_sink;
  std::mutex m_tasks_mutex;
  std::vector<std::shared_ptr<stt::TranscriptionTask>> m_tasks;
  std::uint64_t m_next_capture_id = 1;
  // Captures whose transcript went to the page, with when, until their notes are settled, and
  // captures settled before their transcript came (a dismissed one).
  std::mutex m_notes_mutex;
  std::condition_variable m_notes_changed;
  struct AwaitedNotes {
    std::chrono::steady_clock::time_point since;
    std::vector<stt::TranscriptSegment> segments;
  };
  std::map<std::uint64_t, AwaitedNotes> m_awaiting_notes;
  std::set<std::uint64_t> m_settled_early;
  std::atomic<bool> m_quit_cancelled{false};
  // The held meetings: folder, key, and those being transcribed now.
  std::mutex m_held_mutex;
  std::filesystem::path m_held_folder;
  std::optional<HoldKey> m_hold_key;
  std::set<std::string> m_resuming;
  std::condition_variable m_resuming_changed;
  std::set<std::string> m_resume_waiting;
  // The files of this process's captures, by capture id, until their notes are settled; their
  // ids are never resumed while this process runs.
  std::map<std::uint64_t, std::shared_ptr<MeetingJournal>> m_journals;
  std::set<std::string> m_live_ids;
  std::mutex m_hold_run_mutex;
};

// The production capture: PulseAudio streams and the speech-to-text service of this build.
std::shared_ptr<MeetingCapture> make_meeting_capture(std::shared_ptr<MeetingCaptureState> state);

// The host service "meeting-capture": hands the App's events to the meeting capture while the
// App exists and, when the program is asked to end, stops a running capture and keeps the loop
// running (within the quit's bound) until its final transcript reached the page and the page
// settled its notes, keeping what is unsettled at the end. Its commands, for the host's own
// pages: "hold_key" {key} (answers {"held": n} once the held meetings are transcribed as far
// as they can be) and "held_saved" {heldId}.
std::unique_ptr<host::Service> make_meeting_service(std::shared_ptr<MeetingCapture> meeting);

}  // namespace vora::meeting

// Meeting capture in the real program (build/vora) under the display harness, against a
// private PulseAudio server per test and the speech-to-text stand-in: two sources speaking
// real words at different formats, a latency per request, no audio lost; no sources at all; the
// server killed or stopped mid-capture. With the real front end and the backend stand-in:
// quitting during a meeting still hands the final transcript to the page, which stores its
// notes before the program ends; a quit while the recogniser or the backend does not answer
// ends within its bound and keeps the meeting, whose notes are stored at the next start; a
// launch during such a quit shows the window again; a meeting whose recognition fails
// throughout says so. A recogniser slower than the meeting loses none of it across a quit, and
// a meeting killed midway has its notes stored at the next start.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using nlohmann::json;

constexpr const char* kKey = "meeting-test-key";

// Whether a transcript line of the user's in `notes` holds `word`. The phrase plays on repeat and a
// meeting's chunks are cut by time, so a line may begin in the middle of the phrase.
bool you_said(const std::string& notes, const std::string& word) {
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("You: ", 0) == 0 && line.find(word) != std::string::npos) return true;
  return false;
}

// Runs in the real front end signed in on "/talk": reports every final transcript the page is
// given, starts a meeting with the meeting button and reports "capturing" once the pill says
// so; then, released by the test's step file, it either quits from the tray ("quit") or stops
// with the button and reports the pill's text once the meeting is over ("stop").
constexpr const char* kMeetingScript = R"JS(
  const button = () => document.querySelector('button[title="Transcribe meeting audio"], button[title="Stop meeting transcription"]');
  const pill = () => document.querySelector("[data-testid=meeting-pill]")?.textContent ?? "";
  (async () => {
    try {
      await host.listen("meeting_transcript_ready", (e) => report("received " + JSON.stringify(e.payload)));
      await until(() => button());
      button().click();
      await until(() => pill() === "Transcribing\u2026");
      await report("capturing");
      const step = await host.invoke("plugin:vora-shell-test|wait_step", { name: "next" });
      if (step === "quit") {
        await report("quitting");
        await host.invoke("plugin:vora-shell-test|tray_menu", { id: "quit" });
        return;
      }
      button().click();
      await until(() => pill() && pill() !== "Transcribing\u2026");
      await report("pill " + pill());
    } catch (e) {
      await report("script-error " + e);
    }
  })();
)JS";

class MeetingCapture : public ProgramTest {
 protected:
  MeetingCapture() : ProgramTest("vora-meeting") {}
  void TearDown() override {
    m_vora.reset();
    m_players.clear();
    // A stopped sound server is let go on before it ends.
    if (m_pulse) m_pulse->signal(SIGCONT);
    m_stt.reset();
    ProgramTest::TearDown();
  }

  // Plays `wav` into `sink` until the test ends. A short latency keeps the sink rendering in
  // small blocks, so its monitor delivers audio steadily and none is still held at the stop.
  void play(const fs::path& wav, const std::string& sink) {
    m_players.push_back(std::make_unique<Child>(
        std::vector<std::string>{"paplay", "--latency-msec=20", "--device=" + sink, wav.string()},
        std::map<std::string, std::string>{{"PULSE_SERVER", pulse_server()}},
        m_home / ("paplay-" + sink + ".log")));
  }
  // Plays `wav` into `sink` and returns once the sound server has heard `seconds` of it: the
  // time is counted from when the player's stream is up, not from when it was started.
  void play_for(const fs::path& wav, const std::string& sink, std::chrono::seconds seconds) {
    auto streams = [&] {
      std::string listing = (m_home / "sink-inputs.txt").string();
      run("PULSE_SERVER=" + pulse_server() + " pactl list short sink-inputs > '" + listing +
          "' 2>/dev/null");
      std::string text = read_file(listing);
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    std::size_t before = streams();
    play(wav, sink);
    host_test::wait_until([&] { return streams() > before; }, 30s);
    ASSERT_GT(streams(), before) << "the player's stream never came up\n"
                                 << read_file(m_home / ("paplay-" + sink + ".log.err"));
    std::this_thread::sleep_for(seconds);
  }
  // `phrase` spoken by flite, repeated to last at least `seconds`.
  fs::path speech(const std::string& phrase, int seconds, const std::string& name) {
    fs::path one = m_home / (name + "-once.wav"), all = m_home / (name + ".wav");
    EXPECT_EQ(run("flite -voice rms -t '" + phrase + "' -o " + one.string()), 0);
    // The phrase with a pause after it, repeated.
    fs::path padded = m_home / (name + "-pad.wav");
    EXPECT_EQ(run("sox " + one.string() + " " + padded.string() + " pad 0 0.6"), 0);
    EXPECT_EQ(run("sox " + padded.string() + " " + all.string() + " repeat " +
                  std::to_string(seconds / 2 + 1)),
              0);
    return all;
  }

  void start_stt(int delay_ms) {
    fs::path out = m_home / "stt.out";
    // A stand-in started again must not be read from the earlier one's output.
    fs::remove(out);
    m_stt = std::make_unique<Child>(
        std::vector<std::string>{fs::absolute("vora-stt-standin").string(), "--key", kKey,
                                 "--delay-ms", std::to_string(delay_ms), "--test-control"},
        std::map<std::string, std::string>{}, out);
    for (int i = 0; i < 200; ++i) {
      std::string text = read_file(out);
      if (auto at = text.rfind(':'); text.starts_with("listening on") && at != std::string::npos) {
        m_stt_port = std::stoi(text.substr(at + 1));
        return;
      }
      std::this_thread::sleep_for(25ms);
    }
    FAIL() << "the speech stand-in did not start: " << read_file(out.string() + ".err");
  }
  json stt_requests() {
    httplib::Client client("127.0.0.1", m_stt_port);
    auto res = client.Get("/__control/requests");
    if (!res) return json::array();
    return json::parse(res->body);
  }
  // The next `count` recognise requests answer 500.
  void fail_stt(int count) {
    httplib::Client client("127.0.0.1", m_stt_port);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(
          client.Post("/__control/faults", R"({"status":500,"body":"{}"})", "application/json"));
  }
  // The signed-in user's documents, each with its content.
  json documents() {
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers auth{{"Authorization", "Bearer " + m_access}};
    json out = json::array();
    auto list = client.Get("/documents", auth);
    if (!list || list->status != 200) return out;
    for (const auto& entry : json::parse(list->body)) {
      auto one = client.Get(("/documents/" + entry["id"].get<std::string>()).c_str(), auth);
      if (one && one->status == 200) out.push_back(json::parse(one->body));
    }
    return out;
  }
  // The program with the capture's sound server and speech stand-in, plus `extra`.
  void start_capturing_program(std::map<std::string, std::string> extra) {
    extra["GOOGLE_STT_KEY"] = kKey;
    extra["VORA_TEST_SPEECH_ENDPOINT"] = "http://127.0.0.1:" + std::to_string(m_stt_port);
    start_program(std::move(extra));
  }
  // The probe page of meeting capture with `query`.
  void start_vora(const std::string& query) {
    start_capturing_program({{"VORA_TEST_PAGE", "/__test__/meeting.html" + query}});
  }
  // A meeting of a few seconds of speech in the real front end signed in with the backend
  // stand-in (kMeetingScript), the speech stand-in answering after `stt_delay_ms` and
  // failing its first `failures` requests; returns once the speech has played a while.
  void meeting_in_front_end(int stt_delay_ms, int failures,
                            const json& user = {{"first_name", "Ada"}}) {
    start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
    pactl("set-default-source desk.monitor");
    fs::path words = speech("hello world", 10, "mic");
    start_stt(stt_delay_ms);
    fail_stt(failures);
    start_standin();
    ASSERT_FALSE(HasFatalFailure());
    const std::string tokens = signed_in_tokens(user);
    ASSERT_FALSE(HasFailure());
    start_capturing_program(signed_in_talk_env(tokens, kMeetingScript));
    ASSERT_FALSE(wait_for_line("capturing", 90s).empty()) << diagnostics();
    play_for(words, "desk", 4s);
  }
  // The time of the log line holding `text` ("2026-12-15T08:15:56.092Z [INFO] ..."), in ms of
  // the day.
  static double log_ms(const std::string& log, const std::string& text) {
    auto at = log.find(text);
    if (at == std::string::npos) return 0;
    auto begin = log.rfind('\n', at);
    std::string line = log.substr(begin == std::string::npos ? 0 : begin + 1, at - begin);
    auto t = line.find('T');
    if (t == std::string::npos) return 0;
    int h = std::stoi(line.substr(t + 1, 2)), m = std::stoi(line.substr(t + 4, 2));
    double sec = std::stod(line.substr(t + 7, 6));
    return ((h * 60 + m) * 60 + sec) * 1000;
  }
  static std::int64_t at_ms(const std::string& line) {
    return std::stoll(line.substr(line.rfind(' ') + 1));
  }

  // The files of the meetings the program kept on the device.
  std::vector<fs::path> held_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(m_home / "data" / m_app_id / "held-meetings", ec), end;
         !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".held") out.push_back(it->path());
    return out;
  }
  // Quits the meeting of meeting_in_front_end from the tray: the program ends within the
  // quit's bound of 20 s (a little more for the report's and the process's own lag), keeping
  // one meeting and storing no document.
  void quit_keeping_the_meeting() {
    release_step("next", "quit");
    ASSERT_FALSE(wait_for_line("quitting", 20s).empty()) << diagnostics();
    ASSERT_EQ(m_vora->wait(22s), 0) << "the quit overran its bound\n" << diagnostics();
    EXPECT_EQ(documents(), json::array());
    auto held = held_files();
    ASSERT_EQ(held.size(), 1u) << diagnostics();
    std::string bytes = read_file(held[0]);
    EXPECT_TRUE(bytes.starts_with("VMH2"));
    EXPECT_EQ(bytes.find("hello"), std::string::npos) << "the transcript is kept in the clear";
    EXPECT_NE(read_file(m_home / "vora.log").find("1 unfinished meetings kept on this device"),
              std::string::npos);
  }
  // The next start with a speech service that answers, signed in as `user` on the talk page:
  // the kept meeting becomes one stored notes document and leaves the device, and what a
  // write cut short left beside it goes.
  void next_start_stores_the_notes(const json& user) {
    m_vora.reset();
    m_stt.reset();
    const fs::path cut_short = m_home / "data" / m_app_id / "held-meetings" / ".held.Cut5ht";
    std::ofstream(cut_short) << "VMH1 part of a meeting";
    start_stt(0);
    const std::string tokens = signed_in_tokens(user);
    ASSERT_FALSE(HasFailure());
    start_capturing_program(signed_in_talk_env(tokens, ""));
    json stored;
    host_test::wait_until([&] { return (stored = documents()).size() == 1; }, 90s);
    ASSERT_EQ(stored.size(), 1u) << stored.dump() << diagnostics();
    EXPECT_EQ(stored[0]["doc_type"], "meeting");
    EXPECT_TRUE(you_said(stored[0]["content"].get<std::string>(), "hello")) << stored[0]["content"];
    EXPECT_TRUE(host_test::wait_until([&] { return held_files().empty(); }, 20s))
        << "the stored meeting stayed on the device";
    EXPECT_FALSE(fs::exists(cut_short));
    // Nothing more is made of it.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(documents().size(), 1u);
  }
  // The talk page signed in as `user` with the meeting script, on the meeting clock `scale`
  // times faster than the program's own: pieces of 30/scale s. Two streams: the microphone
  // says "hello world", the system audio (a 16 kHz mono "Loopback") "what time is it", both
  // playing from before the program starts for longer than the test runs.
  void two_stream_meeting(const json& user, int scale, int delay_ms) {
    start_pulse(
        {"module-null-sink sink_name=desk rate=48000 channels=2 "
         "sink_properties=device.description=Desk",
         "module-null-sink sink_name=room rate=16000 channels=1 "
         "sink_properties=device.description=Loopback"});
    pactl("set-default-source desk.monitor");
    pactl("set-default-sink desk");
    play(speech("hello world", 150, "mic"), "desk");
    play(speech("what time is it", 150, "room"), "room");
    start_stt(0);
    set_stt_delay(delay_ms);
    start_standin();
    ASSERT_FALSE(HasFatalFailure());
    const std::string tokens = signed_in_tokens(user);
    ASSERT_FALSE(HasFailure());
    m_piece_seconds = std::to_string(30 / scale);
    auto env = signed_in_talk_env(tokens, kMeetingScript);
    env["VORA_TEST_MEETING_PIECE_SECONDS"] = m_piece_seconds;
    start_capturing_program(env);
    ASSERT_FALSE(wait_for_line("capturing", 90s).empty()) << diagnostics();
  }
  // Every recognise request from now on answers after `ms`.
  void set_stt_delay(int ms) {
    httplib::Client client("127.0.0.1", m_stt_port);
    auto res = client.Post("/__control/delay", json{{"ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(res && res->status == 200);
  }
  // Seconds of audio the recogniser was sent for each format ("48000/2", "16000/1").
  std::map<std::string, double> seconds_recognised() {
    std::map<std::string, double> out;
    for (const auto& r : stt_requests()) {
      EXPECT_EQ(r["status"], 200);
      int rate = r["sampleRateHertz"].get<int>();
      out[std::to_string(rate) + "/" + std::to_string(r["audioChannelCount"].get<int>())] +=
          r["frames"].get<double>() / rate;
    }
    return out;
  }
  // The next start, signed in as `user` on the talk page with the recogniser answering at
  // once: the meeting's notes are stored, holding both streams' words, and nothing of the
  // meeting stays on the device. The seconds from the talk page's load (where it hands the key
  // over) to the kept meeting's transcript reaching it.
  double next_start_stores_both_streams(const json& user) {
    set_stt_delay(0);
    const std::string tokens = signed_in_tokens(user);
    auto env = signed_in_talk_env(tokens, R"JS(
      report("talk-page " + Date.now());
      host.listen("meeting_held_transcript", () => report("held-given " + Date.now()));
    )JS");
    env["VORA_TEST_MEETING_PIECE_SECONDS"] = m_piece_seconds;
    start_capturing_program(env);
    json stored;
    host_test::wait_until([&] { return (stored = documents()).size() == 1; }, 90s);
    EXPECT_EQ(stored.size(), 1u) << stored.dump() << diagnostics();
    const std::string page = wait_for_line("talk-page ", 1s), given = wait_for_line("held-given ", 1s);
    EXPECT_FALSE(page.empty() || given.empty()) << diagnostics();
    const double took = page.empty() || given.empty() ? 0 : (at_ms(given) - at_ms(page)) / 1000.0;
    if (stored.size() != 1) return took;
    const std::string notes = stored[0]["content"].get<std::string>();
    EXPECT_TRUE(you_said(notes, "hello")) << notes;
    EXPECT_NE(notes.find("Them: "), std::string::npos) << notes;
    EXPECT_NE(notes.find("time"), std::string::npos) << notes;
    EXPECT_TRUE(host_test::wait_until([&] { return held_files().empty(); }, 20s))
        << "the stored meeting stayed on the device";
    return took;
  }
  // Milliseconds of the day by the system clock, as the program's log counts them.
  static double now_ms_of_day() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return double(ms % 86'400'000);
  }

  bool window_shown() {
    return run("xdotool search --onlyvisible --name '^Vora$' >/dev/null 2>&1") == 0;
  }

  std::unique_ptr<Child> m_stt;
  std::vector<std::unique_ptr<Child>> m_players;
  int m_stt_port = 1;
  std::string m_piece_seconds = "30";
};

TEST_F(MeetingCapture, TwoSourcesAreTranscribedAtTheirOwnFormatsWithoutLosingAudio) {
  // The microphone: a 48 kHz stereo desk sink's monitor as the default source. System audio:
  // a 16 kHz mono source described "Loopback".
  start_pulse(
      {"module-null-sink sink_name=desk rate=48000 channels=2 "
       "sink_properties=device.description=Desk",
       "module-null-sink sink_name=room rate=16000 channels=1 "
       "sink_properties=device.description=Loopback"});
  pactl("set-default-source desk.monitor");
  pactl("set-default-sink desk");
  constexpr int kSeconds = 40;
  // Playing from before the program starts, well past the capture however long that takes.
  play(speech("hello world", kSeconds + 60, "mic"), "desk");
  play(speech("what time is it", kSeconds + 60, "room"), "room");
  start_stt(3000);
  start_vora("?hold=" + std::to_string(kSeconds * 1000));

  std::string started = wait_for_line("start ", 30s);
  ASSERT_TRUE(started.starts_with("start resolved {\"captureId\":1}")) << diagnostics();
  EXPECT_FALSE(wait_for_line("status capturing").empty());
  std::string transcript = wait_for_line("transcript ", std::chrono::seconds(kSeconds + 60));
  ASSERT_FALSE(transcript.empty()) << diagnostics();
  std::string stopped = wait_for_line("stop ");
  ASSERT_TRUE(stopped.starts_with("stop resolved null")) << diagnostics();
  EXPECT_FALSE(wait_for_line("status-after idle").empty());

  // Live segments of both sources with their words, all of one capture.
  json final_payload = json::parse(transcript.substr(std::string("transcript ").size()));
  std::map<std::string, std::string> words;
  for (const auto& line : lines_with("segment ")) {
    json segment = json::parse(line.substr(8));
    EXPECT_EQ(segment["captureId"], final_payload["captureId"]);
    words[segment["speaker"]] += " " + segment["text"].get<std::string>();
  }
  EXPECT_NE(words["You"].find("hello"), std::string::npos) << diagnostics();
  EXPECT_NE(words["Them"].find("time"), std::string::npos) << diagnostics();
  // The transcript holds the live segments and the rests, in time order.
  const json& segments = final_payload["segments"];
  EXPECT_GE(segments.size(), 3u) << transcript;
  for (std::size_t i = 1; i < segments.size(); ++i)
    EXPECT_LE(segments[i - 1]["timestamp"], segments[i]["timestamp"]);

  // Every request declared its source's own format, and together they carry the whole
  // capture: no stretch went missing while a request was out.
  json requests = stt_requests();
  // The capture's own span: from its start line (streams open) to its stop line (streams
  // ended), by the program's log clock.
  std::string log = read_file(m_home / "vora.log");
  double captured_s =
      log_ms(log, "[meeting] capture stopped") - log_ms(log, "[meeting] capture started");
  captured_s /= 1000.0;
  EXPECT_NEAR(captured_s, (at_ms(stopped) - at_ms(started)) / 1000.0, 2.0);
  std::map<std::string, std::uint64_t> frames;
  for (const auto& r : requests) {
    EXPECT_EQ(r["status"], 200);
    EXPECT_FALSE(r["keyInQuery"].get<bool>());
    frames[std::to_string(r["sampleRateHertz"].get<int>()) + "/" +
           std::to_string(r["audioChannelCount"].get<int>())] += r["frames"].get<std::uint64_t>();
  }
  ASSERT_EQ(frames.size(), 2u) << requests.dump();
  // A null sink's monitor hands its audio over in blocks about a second behind, so the last
  // block is still inside the server at the stop; audio lost while requests are out (two 3 s
  // requests back to back overflow the channel) would add more than 3 s to that.
  for (const auto& [format, rate] : {std::pair<std::string, double>{"48000/2", 48000},
                                     std::pair<std::string, double>{"16000/1", 16000}}) {
    double received_s = frames[format] / rate;
    EXPECT_GT(received_s, captured_s - 2.5) << format << " " << requests.dump();
    EXPECT_LT(received_s, captured_s + 0.5) << format << " " << requests.dump();
  }
  EXPECT_NE(log.find("[INFO] [app_lib::stt] [stt] pipeline done \xE2\x80\x94 " +
                     std::to_string(segments.size()) + " segments emitted"),
            std::string::npos)
      << log;
}

TEST_F(MeetingCapture, WithoutAnySourceTheStartAnswersItsError) {
  start_pulse({});
  start_stt(0);
  start_vora("?hold=0");
  std::string started = wait_for_line("start ", 30s);
  EXPECT_EQ(started.substr(0, started.rfind(" at ")), "start rejected No default input device")
      << diagnostics();
  EXPECT_FALSE(wait_for_line("status-before idle", 1s).empty());
}

TEST_F(MeetingCapture, AStartTheFrozenSoundServerDoesNotAnswerSaysSo) {
  start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
  pactl("set-default-source desk.monitor");
  start_stt(0);
  m_pulse->signal(SIGSTOP);
  start_vora("?hold=0");
  std::string started = wait_for_line("start ", 30s);
  EXPECT_EQ(started.substr(0, started.rfind(" at ")),
            "start rejected The sound server is not answering; the meeting capture could not "
            "start")
      << diagnostics();
}

TEST_F(MeetingCapture, AServerThatDiesIsToldToThePageAndStopStillAnswers) {
  start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
  pactl("set-default-source desk.monitor");
  start_stt(0);
  start_vora("?hold=0&stopOnError=1");
  ASSERT_TRUE(wait_for_line("start ", 30s).starts_with("start resolved {\"captureId\":1}"))
      << diagnostics();
  std::this_thread::sleep_for(1s);
  m_pulse->stop(SIGKILL);
  std::string failure = wait_for_line("capture-error ", 20s);
  ASSERT_FALSE(failure.empty()) << diagnostics();
  json payload = json::parse(failure.substr(std::string("capture-error ").size()));
  EXPECT_EQ(payload["source"], "mic");
  EXPECT_EQ(payload["error"],
            "The requested device is no longer available. For example, it has been unplugged.");
  EXPECT_TRUE(wait_for_line("stop ", 20s).starts_with("stop resolved null")) << diagnostics();
  EXPECT_FALSE(wait_for_line("transcript ", 20s).empty()) << diagnostics();
  EXPECT_NE(read_file(m_home / "vora.log").find("[audio_capture/windows] mic stream error: "),
            std::string::npos);
}

TEST_F(MeetingCapture, AStoppedSoundServerHoldsNeitherTheStatusNorTheStop) {
  start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
  pactl("set-default-source desk.monitor");
  fs::path words = speech("hello world", 10, "mic");
  start_stt(0);
  start_vora("?stopAfterStep=frozen");
  ASSERT_TRUE(wait_for_line("start ", 30s).starts_with("start resolved {\"captureId\":1}"))
      << diagnostics();
  ASSERT_FALSE(wait_for_line("status capturing").empty()) << diagnostics();
  // The meeting lasts a few seconds of speech, then the sound server's process is stopped.
  play_for(words, "desk", 3s);
  ASSERT_FALSE(HasFatalFailure());
  m_pulse->signal(SIGSTOP);
  release_step("frozen");
  EXPECT_EQ(wait_for_line("status-after-step ", 20s), "status-after-step capturing")
      << diagnostics();
  // Asked while the stop waits for the server: answered, not held by the stop.
  EXPECT_FALSE(wait_for_line("status-during-stop ", 20s).empty()) << diagnostics();
  std::string stopped = wait_for_line("stop ", 30s);
  ASSERT_FALSE(stopped.empty()) << "the stop waits on the stopped server\n" << diagnostics();
  EXPECT_EQ(stopped.substr(0, stopped.rfind(" at ")),
            "stop rejected The sound server stopped answering; the capture ended with the audio "
            "recorded until then");
  EXPECT_FALSE(wait_for_line("status-after idle").empty()) << diagnostics();
  // What was captured before the server stopped is transcribed.
  std::string transcript = wait_for_line("transcript ", 30s);
  ASSERT_FALSE(transcript.empty()) << diagnostics();
  EXPECT_NE(transcript.find("hello"), std::string::npos) << transcript;
  m_pulse->signal(SIGCONT);
}

TEST_F(MeetingCapture, QuittingMidMeetingStillStoresTheNotesOfTheFinalTranscript) {
  // Each recognition takes a while, so the program must keep going for it after the quit.
  meeting_in_front_end(3000, 0);
  ASSERT_FALSE(HasFatalFailure());
  // The meeting is quit from the tray while it runs.
  release_step("next", "quit");
  ASSERT_FALSE(wait_for_line("quitting", 20s).empty()) << diagnostics();
  EXPECT_EQ(m_vora->wait(60s), 0) << diagnostics();

  // The page was given the final transcript and made the notes document from it.
  std::string received = wait_for_line("received ", 1s);
  ASSERT_FALSE(received.empty()) << "the page never got the transcript\n" << diagnostics();
  EXPECT_NE(received.find("hello"), std::string::npos) << received;
  json stored = documents();
  ASSERT_EQ(stored.size(), 1u) << stored.dump() << diagnostics();
  EXPECT_EQ(stored[0]["doc_type"], "meeting");
  EXPECT_TRUE(you_said(stored[0]["content"].get<std::string>(), "hello")) << stored[0]["content"];
}

TEST_F(MeetingCapture, AMeetingThatCannotBeTranscribedSaysSo) {
  meeting_in_front_end(0, 20);
  ASSERT_FALSE(HasFatalFailure());
  release_step("next", "stop");
  EXPECT_EQ(wait_for_line("pill ", 60s),
            "pill The meeting could not be transcribed \xE2\x80\x94 tap to dismiss")
      << diagnostics();
  json requests = stt_requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r["status"], 500);
  // Nothing to store: no document, and no line of the transcript without words.
  EXPECT_EQ(documents(), json::array());
  EXPECT_EQ(wait_for_line("received ", 1s).find("Them"), std::string::npos);
}

TEST_F(MeetingCapture, WithoutALoopbackSourceTheDefaultSinksMonitorIsSystemAudio) {
  start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk",
               "module-null-sink sink_name=speakers rate=22050 channels=1 "
               "sink_properties=device.description=Speakers"});
  pactl("set-default-source desk.monitor");
  pactl("set-default-sink speakers");
  start_stt(0);
  start_vora("?hold=2000");
  ASSERT_TRUE(wait_for_line("start ", 30s).starts_with("start resolved {\"captureId\":1}"))
      << diagnostics();
  ASSERT_FALSE(wait_for_line("transcript ", 30s).empty()) << diagnostics();
  std::set<std::string> formats;
  for (const auto& r : stt_requests())
    formats.insert(std::to_string(r["sampleRateHertz"].get<int>()) + "/" +
                   std::to_string(r["audioChannelCount"].get<int>()));
  EXPECT_EQ(formats, (std::set<std::string>{"44100/2", "22050/1"}));
  EXPECT_NE(read_file(m_home / "vora.log")
                .find("[WARN] [app_lib::audio_capture::windows_impl] [audio_capture/windows] no "
                      "WASAPI loopback device found; system audio will not be captured"),
            std::string::npos);
}

TEST_F(MeetingCapture, QuittingEndsARunningCaptureWithItsFinalTranscript) {
  start_pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
  pactl("set-default-source desk.monitor");
  // Playing from before the program starts, well past its capture however long that takes.
  play(speech("hello world", 60, "mic"), "desk");
  start_stt(1000);
  start_vora("?closeAfter=4000");
  ASSERT_TRUE(wait_for_line("start ", 30s).starts_with("start resolved {\"captureId\":1}"))
      << diagnostics();
  // The window closes with the capture running; the program flushes it before it ends.
  EXPECT_EQ(m_vora->wait(40s), 0) << diagnostics();
  std::string log = read_file(m_home / "vora.log");
  EXPECT_NE(log.find("[meeting] capture stopped"), std::string::npos) << log;
  EXPECT_NE(log.find("[stt] pipeline done \xE2\x80\x94 1 segments emitted"), std::string::npos)
      << log;
  json requests = stt_requests();
  ASSERT_EQ(requests.size(), 1u) << requests.dump();
  EXPECT_NE(requests[0]["transcript"].get<std::string>().find("hello"), std::string::npos);
}

TEST_F(MeetingCapture, AQuitWhileTheRecogniserNeverAnswersKeepsTheMeetingForTheNextStart) {
  const json user = {{"sub", "meeting-keeper"}, {"first_name", "Ada"}};
  meeting_in_front_end(600'000, 0, user);
  ASSERT_FALSE(HasFatalFailure());
  quit_keeping_the_meeting();
  ASSERT_FALSE(HasFatalFailure());
  // Its audio was never recognised: the next start transcribes it, then makes the notes.
  next_start_stores_the_notes(user);
}

TEST_F(MeetingCapture, AQuitWhileTheBackendHangsKeepsTheTranscriptForTheNextStart) {
  const json user = {{"sub", "meeting-keeper-2"}, {"first_name", "Ada"}};
  meeting_in_front_end(0, 0, user);
  ASSERT_FALSE(HasFatalFailure());
  // The backend stops answering: the notes cannot be stored before the bound.
  m_standin->signal(SIGSTOP);
  quit_keeping_the_meeting();
  m_standin->signal(SIGCONT);
  ASSERT_FALSE(HasFatalFailure());
  next_start_stores_the_notes(user);
}

// A 4-minute meeting with a recogniser that takes 25 s per 30 s piece, on a clock six times
// faster (5 s pieces, 4.2 s per piece, 40 s of meeting): two streams make a piece every 2.5 s
// while one is answered every 4.2 s, so the backlog grows all through the meeting as it would
// over the real four minutes. Every second both streams captured reaches the recogniser once,
// before the quit or after the next start.
TEST_F(MeetingCapture, AMeetingTheRecogniserFallsBehindIsRecognisedWholeAcrossAQuitAndTheNextStart) {
  const json user = {{"sub", "meeting-behind"}, {"first_name", "Ada"}};
  constexpr int kScale = 6;
  two_stream_meeting(user, kScale, 25'000 / kScale);
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(std::chrono::seconds(240 / kScale));
  // While it runs, the meeting is on the device, sealed: nothing readable in it.
  auto held = held_files();
  ASSERT_EQ(held.size(), 1u) << diagnostics();
  std::string bytes = read_file(held[0]);
  EXPECT_TRUE(bytes.starts_with("VMH2"));
  EXPECT_GT(bytes.size(), 1'000'000u) << "the waiting pieces are not on the device";
  quit_keeping_the_meeting();
  ASSERT_FALSE(HasFatalFailure());
  const std::string log = read_file(m_home / "vora.log");
  const double captured_s =
      (log_ms(log, "[meeting] capture stopped") - log_ms(log, "[meeting] capture started")) / 1000;
  auto before_quit = seconds_recognised();
  EXPECT_GT(before_quit["48000/2"] + before_quit["16000/1"], 0.0) << "nothing went before the quit";
  m_vora.reset();

  next_start_stores_both_streams(user);
  // The whole of both streams, each second once: a null sink's monitor hands its audio over
  // about a second behind, so the last block is still in the server at the stop; a piece lost
  // or sent twice is 5 s.
  auto recognised = seconds_recognised();
  for (const char* format : {"48000/2", "16000/1"}) {
    EXPECT_GT(recognised[format], captured_s - 2.5) << format << " " << stt_requests().dump();
    EXPECT_LT(recognised[format], captured_s + 0.5) << format << " " << stt_requests().dump();
  }
}

// Killed 70 s into a meeting (on the same clock six times faster: 12 s, two pieces per stream
// and a part of the third): the next start stores notes of both streams' words from before the
// kill, having lost at most the last seconds.
TEST_F(MeetingCapture, AMeetingKilledMidwayHasItsNotesStoredAtTheNextStart) {
  const json user = {{"sub", "meeting-killed"}, {"first_name", "Ada"}};
  constexpr int kScale = 6;
  two_stream_meeting(user, kScale, 3'000 / kScale);
  ASSERT_FALSE(HasFatalFailure());
  std::this_thread::sleep_for(std::chrono::milliseconds(70'000 / kScale));
  const double killed_at = now_ms_of_day();
  m_vora->stop(SIGKILL);
  const std::string log = read_file(m_home / "vora.log");
  const double captured_s = (killed_at - log_ms(log, "[meeting] capture started")) / 1000;
  ASSERT_EQ(held_files().size(), 1u) << "the killed meeting left nothing\n" << diagnostics();
  m_vora.reset();

  const double took = next_start_stores_both_streams(user);
  // Handed to the page as soon as its three pieces are recognised, not at the page's next ask
  // a minute later.
  EXPECT_LT(took, 20.0) << diagnostics();
  // Lost: at most the last second, not yet written, and the second the sound server still held.
  auto recognised = seconds_recognised();
  for (const char* format : {"48000/2", "16000/1"})
    EXPECT_GT(recognised[format], captured_s - 3.0) << format << " " << stt_requests().dump();
}

TEST_F(MeetingCapture, ALaunchDuringAWaitingQuitShowsTheWindowAgain) {
  meeting_in_front_end(600'000, 0);
  ASSERT_FALSE(HasFatalFailure());
  release_step("next", "quit");
  ASSERT_FALSE(wait_for_line("quitting", 20s).empty()) << diagnostics();
  ASSERT_TRUE(host_test::wait_until([&] { return !window_shown(); }, 10s)) << diagnostics();
  // Started again while the quit waits on the recogniser: the launch hands over and ends, and
  // the program gives the quit up and shows its window.
  Child again({fs::absolute("vora").string()}, env(), m_home / "again.log");
  EXPECT_EQ(again.wait(20s), 0) << read_file(m_home / "again.log.err");
  EXPECT_TRUE(host_test::wait_until([&] { return window_shown(); }, 10s)) << diagnostics();
  // It goes on past the bound, with nothing kept by the quit: the one file is the meeting's
  // own, whose pieces still wait for the recogniser.
  EXPECT_EQ(m_vora->wait(24s), -1) << diagnostics();
  EXPECT_EQ(held_files().size(), 1u);
  const std::string log = read_file(m_home / "vora.log");
  EXPECT_NE(log.find("the quit was given up"), std::string::npos);
  EXPECT_EQ(log.find("unfinished meetings kept"), std::string::npos);
}

}  // namespace

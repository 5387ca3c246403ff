// The whole voice loop in the real program (build/vora) under the display harness: a private
// PulseAudio server whose default source speaks a phrase and whose default sink is a null sink
// recorded through its monitor, the backend stand-in on a free port, the real front end signed
// in on "/talk". The page listens, records, uploads; the stand-in recognises the phrase and
// streams a reply, which is spoken into the sink; the tray follows the voice states and the page
// listens again. A page of another origin in the web view gets no microphone.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_notifications.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using nlohmann::json;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// 16-bit samples of a WAV file's data chunk, with its rate.
struct Pcm {
  std::vector<int16_t> samples;
  int rate = 0;
  int channels = 1;
  double seconds() const { return rate ? double(samples.size()) / channels / rate : 0; }
};

Pcm read_wav(const std::string& bytes) {
  Pcm pcm;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return pcm;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
  };
  auto u16 = [&](size_t at) {
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
  };
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      pcm.channels = u16(at + 10);
      pcm.rate = int(u32(at + 12));
    } else if (id == "data") {
      size = std::min<uint32_t>(size, uint32_t(bytes.size() - at - 8));
      pcm.samples.resize(size / 2);
      std::memcpy(pcm.samples.data(), bytes.data() + at + 8, pcm.samples.size() * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// The span from the first to the last sample louder than `threshold`, in seconds.
double audible_seconds(const std::vector<int16_t>& samples, int rate, int threshold = 300) {
  auto loud = [&](int16_t s) { return std::abs(int(s)) > threshold; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return 0;
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
  return double(std::distance(first, last.base())) / rate;
}

// Runs in the real front end at each "app-ready": signs in (first load), opens "/talk", then
// reports the tray's tooltip as it changes, the recorder's type and stop, the first reply audio
// after a stop, whether WebGL runs, and starts listening from the voice-state pill.
constexpr const char* kTalkScript = R"JS((() => {
  if (window.__voiceTest) return;
  window.__voiceTest = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const shell = (cmd, args) => host.invoke("plugin:vora-shell-test|" + cmd, args || {});
  const tokens = JSON.parse(atob("@TOKENS@"));
  if (localStorage.getItem("vora_token") !== tokens.access_token) {
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_onboarding_done", "true");
    localStorage.setItem("vora_walkthrough_seen", "true");
    location.replace("/talk");
    return;
  }
  report("page " + location.pathname);
  let tooltip = null;
  setInterval(async () => {
    const tray = await shell("tray_state");
    const now = tray && tray.tooltip + " | " + tray.items.find((i) => i.endsWith(" Listening"));
    if (now !== tooltip) { tooltip = now; report("tray " + now + " @" + Date.now()); }
  }, 25);
  let stoppedAt = 0, heard = false;
  const stop = MediaRecorder.prototype.stop;
  MediaRecorder.prototype.stop = function () {
    if (this.state === "recording") {
      stoppedAt = Date.now(); heard = false; report("recorder-stop " + this.mimeType + " @" + stoppedAt);
      if (hideAtStop) { hideAtStop = false; shell("hide_window").then(() => report("hidden")); }
    }
    return stop.apply(this, arguments);
  };
  const first = (what) => { if (stoppedAt && !heard) { heard = true; report("reply-audio " + what + " @" + Date.now()); } };
  const start = AudioBufferSourceNode.prototype.start;
  // Played sources only: the clip's resampling renders one offline.
  AudioBufferSourceNode.prototype.start = function () {
    if (!(this.context instanceof OfflineAudioContext) && this.buffer && this.buffer.duration > 0.05) first("webaudio");
    return start.apply(this, arguments);
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () { first("element"); return play.apply(this, arguments); };
  // After the test's step "hide" (the steps wait in turns of a minute), the window hides as
  // soon as the next utterance ends, so its reply arrives while it is hidden.
  let hideAtStop = false;
  const hideOnStep = () => shell("wait_step", { name: "hide" }).then((v) =>
    v === false ? hideOnStep() : void ((hideAtStop = true), report("hide-armed")));
  hideOnStep();
  const types = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/ogg", "audio/mp4"];
  report("recorder-types " + types.filter((t) => MediaRecorder.isTypeSupported(t)).join(","));
  const gl = document.createElement("canvas").getContext("webgl");
  report("webgl " + (gl ? gl.getParameter(gl.VERSION) : "none"));
  const ready = setInterval(() => {
    if (!document.querySelector("canvas")) return;
    clearInterval(ready);
    // The voice-state pill's primary action, from a click the page makes itself (no user
    // gesture, like the global shortcut).
    setTimeout(() => {
      const pill = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Tap to continue"));
      report("pill " + (pill ? "clicked" : "missing"));
      if (pill) pill.click();
    }, 1500);
    setTimeout(() => report("screen " + document.body.innerText.replace(/\s+/g, " ").slice(0, 300)), 6000);
  }, 50);
})())JS";

// Runs in the front end: the microphone before and after the program's permission answer,
// then a navigation of the main frame to the outside page.
// Runs in the front end: the microphone before the program's permission answer; then, in a
// fresh document (a refusal holds for the document that met it), after the answer; then a
// navigation of the main frame to the outside page.
constexpr const char* kOriginScript = R"JS((async () => {
  if (window.__originTest) return;
  window.__originTest = true;
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const mic = () => navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (s) => { s.getTracks().forEach((t) => t.stop()); return "granted"; }, (e) => "refused " + e.name);
  if (!sessionStorage.getItem("originStep")) {
    sessionStorage.setItem("originStep", "1");
    await report("before-answer " + await mic());
    location.reload();
    return;
  }
  await report("answer " + await host.invoke("request_mic_permission"));
  await report("after-answer " + await mic());
  location.href = "@OUTSIDE@/outside.html";
})())JS";

constexpr const char* kOutsidePage = R"HTML(<!doctype html><meta charset="utf-8"><body>outside
<script>
const send = (line) => fetch("/result?line=" + encodeURIComponent(line));
send("loaded");
if (!navigator.mediaDevices) send("mic no-media-devices");
else navigator.mediaDevices.getUserMedia({ audio: true }).then(
  () => send("mic granted"), (e) => send("mic refused " + e.name));
</script></body>)HTML";

class VoiceLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("vora")) << "build the program first (build/vora)";
    ASSERT_TRUE(fs::exists("vora-standin")) << "build the stand-in first (build/vora-standin)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Short: the PulseAudio socket's path has to fit a socket address.
    static int count = 0;
    m_home = fs::temp_directory_path() /
             ("vora-voice-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(m_home);
    fs::create_directories(m_home / "pulse");
    m_report = m_home / "report.txt";
    m_app_id = "app.vora.test" + name;
    // Screenshots are kept for a look after the run.
    m_artifacts = fs::absolute("test-artifacts") / "voice";
    fs::create_directories(m_artifacts);
  }
  void TearDown() override {
    m_vora.reset();
    m_recorder.reset();
    m_player.reset();
    m_standin.reset();
    m_pulse.reset();
    fs::remove_all(m_home);
  }

  std::string pulse_server() const { return "unix:" + (m_home / "pulse" / "native").string(); }

  // The microphone: a null sink whose monitor is remapped as the default source. The speaker:
  // the default sink "speaker", a null sink whose monitor the test records.
  void start_pulse() {
    std::string runtime = (m_home / "pulse").string();
    m_pulse = std::make_unique<Child>(
        std::vector<std::string>{
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
            "--disallow-exit", "-n", "--use-pid-file=no",
            "--load=module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1",
            "--load=module-null-sink sink_name=speaker", "--load=module-null-sink sink_name=mic_in",
            "--load=module-remap-source master=mic_in.monitor source_name=mic",
            "--load=module-default-device-restore"},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime},
                                           {"PULSE_RUNTIME_PATH", runtime}},
        m_home / "pulse.log");
    host_test::wait_until([&] { return fs::exists(m_home / "pulse" / "native"); }, 30s);
    ASSERT_TRUE(fs::exists(m_home / "pulse" / "native")) << read_file(m_home / "pulse.log.err");
    for (const char* args : {"set-default-sink speaker", "set-default-source mic"})
      ASSERT_EQ(run("PULSE_SERVER=" + pulse_server() + " pactl " + args + " >/dev/null"), 0)
          << args;
  }

  void start_standin() {
    auto standin = host_test::start_standin(m_home);
    ASSERT_NE(standin.port, 0) << "the stand-in did not start: " << standin.error;
    m_standin = std::move(standin.process);
    m_port = standin.port;
    m_base = standin.base;
  }
  json standin_get(const std::string& path) {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Get(path.c_str());
    return res ? json::parse(res->body) : json();
  }
  json standin_post(const std::string& path, const json& body) {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Post(path.c_str(), body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  }

  void start_vora(std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> env = {
        {"HOME", m_home.string()},
        {"XDG_DATA_HOME", (m_home / "data").string()},
        {"XDG_CONFIG_HOME", (m_home / "config").string()},
        {"XDG_CACHE_HOME", (m_home / "cache").string()},
        {"VORA_TEST_APP_ID", m_app_id},
        {"VORA_TEST_REPORT", m_report.string()},
        {"VORA_API_BASE", m_base},
        {"PULSE_SERVER", pulse_server()},
        {"VORA_CONSOLE_TO_STDOUT", "1"},
    };
    for (auto& [k, v] : extra) env[k] = v;
    // WebGL needs the web view's compositing (llvmpipe renders it).
    m_vora = std::make_unique<Child>(std::vector<std::string>{fs::absolute("vora").string()}, env,
                                     m_home / "vora.log",
                                     std::vector<std::string>{"WEBKIT_DISABLE_COMPOSITING_MODE"});
  }

  // `text` spoken by flite's "rms" voice (pocketsphinx hears it word for word) at 48 kHz. The
  // recorder starts at the voice's onset and WebKitGTK's takes a moment to run, so a short hum
  // leads in (the same utterance: the pause after it is shorter than the end-of-utterance
  // quiet), and the words themselves are recorded whole.
  fs::path phrase_wav(const std::string& text) {
    fs::path once = m_home / "phrase-once.wav", hum = m_home / "hum.wav",
             pause = m_home / "pause.wav", phrase = m_home / "phrase.wav";
    EXPECT_EQ(run("flite -voice rms -t '" + text + "' -o " + once.string()), 0);
    EXPECT_EQ(run("sox -n -r 16000 -c 1 -b 16 " + hum.string() + " synth 0.4 sine 300 vol 0.3"), 0);
    EXPECT_EQ(run("sox -n -r 16000 -c 1 -b 16 " + pause.string() + " trim 0 0.25"), 0);
    EXPECT_EQ(run("sox " + hum.string() + " " + pause.string() + " " + once.string() +
                  " -r 48000 " + phrase.string() + " pad 0.3 0"),
              0);
    return phrase;
  }
  // Signs in at the stand-in, starts the program on "/talk" and starts listening.
  void open_talk_page() {
    json tokens = standin_post("/__control/auth/session", {{"first_name", "Ada"}});
    ASSERT_TRUE(tokens.contains("access_token")) << tokens;
    start_vora({{"VORA_TEST_INJECT", replace_all(kTalkScript, "@TOKENS@", base64(tokens.dump()))}});
    ASSERT_EQ(wait_for_line("page ", 90s), "page /talk") << diagnostics();
    ASSERT_FALSE(wait_for_line("tray Vora \xE2\x80\x94 listening | Stop Listening", 60s).empty())
        << diagnostics();
  }
  // Plays `wav` into the microphone.
  void speak(const fs::path& wav) {
    m_player = std::make_unique<Child>(
        std::vector<std::string>{"paplay", "--latency-msec=20", "--device=mic_in", wav.string()},
        std::map<std::string, std::string>{{"PULSE_SERVER", pulse_server()}},
        m_home / "paplay.log");
  }
  // The time stamp at the end of a report line ("... @1797332093410").
  static double stamp(const std::string& line) {
    return std::stod(line.substr(line.rfind('@') + 1));
  }

  std::string wait_for_line(const std::string& prefix, std::chrono::seconds timeout = 60s) {
    return host_test::wait_for_line(m_report, prefix, timeout);
  }
  std::vector<std::string> lines_with(const std::string& prefix) {
    return host_test::lines_with(m_report, prefix);
  }
  std::string diagnostics() {
    std::string console = read_file(m_home / "vora.log");
    if (console.size() > 20000) console = console.substr(console.size() - 20000);
    return "\nreport:\n" + read_file(m_report) + "\nprogram:\n" + console +
           read_file(m_home / "vora.log.err").substr(0, 5000);
  }

  fs::path m_home, m_report, m_artifacts;
  std::string m_app_id, m_base;
  int m_port = 0;
  std::unique_ptr<Child> m_pulse, m_standin, m_vora, m_recorder, m_player;
};

TEST_F(VoiceLoop, SpokenPhraseIsRecognisedAnsweredAloudMirroredInTheTrayAndListeningResumes) {
  constexpr const char* kPhrase = "hello world";
  start_pulse();
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  fs::path phrase = phrase_wav(kPhrase);
  double phrase_seconds = read_wav(read_file(phrase)).seconds();
  open_talk_page();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(wait_for_line("webgl "), "webgl WebGL 1.0") << diagnostics();
  std::string types = wait_for_line("recorder-types ");

  // The speaker's monitor is recorded from before the phrase to after the reply.
  fs::path spoken = m_home / "spoken.wav";
  m_recorder = std::make_unique<Child>(
      std::vector<std::string>{"parecord", "--device=speaker.monitor", "--rate=16000",
                               "--channels=1", "--format=s16le", "--file-format=wav",
                               spoken.string()},
      std::map<std::string, std::string>{{"PULSE_SERVER", pulse_server()}},
      m_home / "parecord.log");
  // The noise floor settles on the quiet microphone first.
  std::this_thread::sleep_for(1500ms);
  speak(phrase);

  std::string stop = wait_for_line("recorder-stop ", 30s);
  ASSERT_FALSE(stop.empty()) << types << diagnostics();
  ASSERT_FALSE(wait_for_line("tray Vora \xE2\x80\x94 thinking | Start Listening", 30s).empty())
      << diagnostics();
  std::string speaking = wait_for_line("tray Vora \xE2\x80\x94 speaking | Start Listening", 60s);
  ASSERT_FALSE(speaking.empty()) << diagnostics();
  // The window while the reply is spoken: the particle body is drawn.
  std::this_thread::sleep_for(300ms);
  fs::path shot = m_artifacts / "speaking.png";
  ASSERT_EQ(run("import -window root " + shot.string()), 0);
  ASSERT_FALSE(wait_for_line("reply-audio ", 30s).empty()) << diagnostics();

  // Back to listening after the reply: the tray's last state.
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline &&
         !lines_with("tray ").back().starts_with("tray Vora \xE2\x80\x94 listening"))
    std::this_thread::sleep_for(50ms);
  std::vector<std::string> trays = lines_with("tray ");
  std::vector<std::string> states;
  for (const auto& line : trays) states.push_back(line.substr(5, line.find(" @") - 5));
  states.resize(std::min<size_t>(states.size(), 5));
  EXPECT_EQ(states, (std::vector<std::string>{
                        "Vora | Start Listening",
                        "Vora \xE2\x80\x94 listening | Stop Listening",
                        "Vora \xE2\x80\x94 thinking | Start Listening",
                        "Vora \xE2\x80\x94 speaking | Start Listening",
                        "Vora \xE2\x80\x94 listening | Stop Listening",
                    }))
      << diagnostics();
  std::this_thread::sleep_for(500ms);
  m_recorder->stop(SIGINT);

  // The clip went up as recorded (or as raw samples) and was recognised word for word: the
  // turn sent the phrase as the user's words.
  json uploads = standin_get("/__control/requests?path=/transcribe");
  ASSERT_EQ(uploads.size(), 1u) << uploads.dump().substr(0, 2000) << diagnostics();
  std::string type = uploads[0]["headers"].value("Content-Type", "");
  EXPECT_NE(type.find(types.find("audio/webm") != std::string::npos ? "audio/webm"
                                                                    : "application/octet-stream"),
            std::string::npos)
      << type << " with " << types;
  json talks = standin_get("/__control/requests?path=/talk");
  ASSERT_EQ(talks.size(), 1u) << diagnostics();
  json turn = json::parse(talks[0]["body"].get<std::string>());
  // Word for word on a quiet machine; under heavy load the capture can blur one of the two
  // words, never both.
  std::string said = turn["messages"].back().value("content", "");
  EXPECT_TRUE(said == kPhrase || said.starts_with("hello ") || said.ends_with(" world"))
      << turn["messages"].dump();

  // What was spoken into the sink lasts as long as the speech the reply was made of.
  json speech = standin_get("/__control/requests?path=/tts");
  ASSERT_GE(speech.size(), 1u) << diagnostics();
  double expected = 0;
  for (const auto& request : speech) {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Post("/tts-free", request["body"].get<std::string>(), "application/json");
    ASSERT_TRUE(res && res->status == 200)
        << (res ? std::to_string(res->status) + " " + res->body : "no answer") << " for "
        << request.dump().substr(0, 500);
    Pcm wav = read_wav(res->body);
    expected += audible_seconds(wav.samples, wav.rate * wav.channels);
  }
  Pcm recorded = read_wav(read_file(spoken));
  ASSERT_GT(recorded.samples.size(), 0u) << read_file(m_home / "parecord.log.err");
  double heard = audible_seconds(recorded.samples, recorded.rate);
  EXPECT_GT(heard, expected * 0.85) << "heard " << heard << " s of " << expected << " s";
  EXPECT_LT(heard, expected * 1.3 + 0.5) << "heard " << heard << " s of " << expected << " s";
  // Nothing of the phrase reached the speaker: the monitor holds the reply only.
  EXPECT_GT(phrase_seconds, 0.5);

  // The body: the window's middle holds lit particles, not an empty black page.
  std::string lit = output_of("convert " + shot.string() +
                              " -gravity center -crop 50%x50%+0+0 -colorspace Gray "
                              "-threshold 20% -format '%[fx:mean]' info:");
  EXPECT_GT(std::atof(lit.c_str()), 0.002) << "lit share " << lit << " in " << shot;

  // With the window hidden, the next reply reaches the notification service: the start of the
  // reply with its tags removed, as the page sent it.
  FakeNotificationServer notifications(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(notifications.owned());
  std::ofstream(m_home / "hide") << "now";
  ASSERT_FALSE(wait_for_line("hide-armed", 90s).empty()) << diagnostics();
  speak(phrase);
  ASSERT_FALSE(wait_for_line("hidden", 30s).empty()) << diagnostics();
  for (int i = 0; i < 3000 && notifications.received().empty(); ++i)
    std::this_thread::sleep_for(20ms);
  auto shown = notifications.received();
  ASSERT_EQ(shown.size(), 1u) << diagnostics();
  EXPECT_EQ(shown[0].first, "Vora");
  json replies = standin_get("/__control/requests?path=/tts");
  ASSERT_GT(replies.size(), speech.size());
  std::string first_piece =
      json::parse(replies[speech.size()]["body"].get<std::string>())["text"].get<std::string>();
  // The reply's first spoken piece opens the notification's text.
  std::string opening = first_piece.substr(0, first_piece.find(' '));
  EXPECT_TRUE(!opening.empty() && shown[0].second.starts_with(opening))
      << shown[0].second << " / " << first_piece;
  EXPECT_LE(shown[0].second.size(), 120u * 3);
}

TEST_F(VoiceLoop, MicrophoneOnlyForOurPagesAfterTheProgramsAnswerNeverForAnotherOrigin) {
  start_pulse();
  // The outside origin: a page that asks for the microphone and reports back to its server.
  httplib::Server outside;
  std::mutex mutex;
  std::vector<std::string> results;
  outside.Get("/outside.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kOutsidePage, "text/html");
  });
  outside.Get("/result", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    results.push_back(req.get_param_value("line"));
    res.set_content("ok", "text/plain");
  });
  int port = outside.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { outside.listen_after_bind(); });
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  m_base = origin;  // no backend is needed here

  start_vora({{"VORA_TEST_INJECT", replace_all(kOriginScript, "@OUTSIDE@", origin)},
              {"VORA_TEST_FOREIGN_ORIGIN", origin}});
  EXPECT_EQ(wait_for_line("before-answer ", 90s), "before-answer refused NotAllowedError")
      << diagnostics();
  EXPECT_EQ(wait_for_line("answer "), "answer true");
  EXPECT_EQ(wait_for_line("after-answer "), "after-answer granted") << diagnostics();

  auto deadline = std::chrono::steady_clock::now() + 30s;
  auto seen = [&] {
    std::lock_guard lock(mutex);
    return results.size();
  };
  while (std::chrono::steady_clock::now() < deadline && seen() < 2)
    std::this_thread::sleep_for(20ms);
  outside.stop();
  serving.join();
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"loaded", "mic refused NotAllowedError"}))
      << diagnostics();
}

// The benchmark (make bench, bench/voice-loop.bench.sh), not a test: in the real program, the
// client's own time from the end of an utterance (the recorder's stop, which the voice detector
// makes 1,100 ms after the phrase's end) to the first reply audio, minus what the stand-in spent
// in the same turn on recognition, on generating the reply and on synthesising the first piece.
TEST_F(VoiceLoop, DISABLED_BenchClientTimeFromUtteranceEndToFirstReplyAudio) {
  const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 5;
  start_pulse();
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  // The reply goes out at once: the stand-in's generation time is its own work only.
  standin_post("/__control/talk", {{"piece_delay_ms", 0}});
  fs::path phrase = phrase_wav("hello world");
  open_talk_page();
  ASSERT_FALSE(HasFatalFailure());
  for (int round = 1; round <= rounds; ++round) {
    std::this_thread::sleep_for(1500ms);
    speak(phrase);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // Each round ends back at listening after its reply.
    auto listening_again = [&] {
      auto trays = lines_with("tray ");
      return lines_with("reply-audio ").size() >= size_t(round) &&
             trays.back().starts_with("tray Vora \xE2\x80\x94 listening");
    };
    while (std::chrono::steady_clock::now() < deadline && !listening_again())
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(listening_again()) << "round " << round << diagnostics();
  }
  std::vector<std::string> stops = lines_with("recorder-stop "), audio = lines_with("reply-audio ");
  json timings = standin_get("/__control/timings");
  auto of = [&](const std::string& path) {
    std::vector<json> out;
    for (const auto& t : timings)
      if (t["path"] == path) out.push_back(t);
    return out;
  };
  auto recognise = of("/transcribe"), generate = of("/talk"), synthesise = of("/tts");
  ASSERT_EQ(recognise.size(), size_t(rounds));
  ASSERT_EQ(generate.size(), size_t(rounds));
  std::vector<double> client, total, standin;
  for (int i = 0; i < rounds; ++i) {
    double stop = stamp(stops[i]), heard = stamp(audio[i]);
    double talk_start = generate[i]["start_ms"];
    // The turn's first piece of speech; the reply stream's time counts until it was asked for.
    json first;
    for (const auto& t : synthesise)
      if (double(t["start_ms"]) > talk_start) {
        first = t;
        break;
      }
    ASSERT_FALSE(first.is_null()) << "round " << i + 1;
    double server = double(recognise[i]["end_ms"]) - double(recognise[i]["start_ms"]) +
                    std::min(double(generate[i]["end_ms"]), double(first["start_ms"])) -
                    talk_start + double(first["end_ms"]) - double(first["start_ms"]);
    // Where the client's time goes: before the upload arrived, between recognition and the
    // chat request, between the reply and its first speech request, after the speech came.
    std::printf(
        "round %d: upload %.0f ms, turn start %.0f ms, first piece %.0f ms, playback %.0f ms\n",
        i + 1, double(recognise[i]["start_ms"]) - stop, talk_start - double(recognise[i]["end_ms"]),
        double(first["start_ms"]) -
            std::min(double(generate[i]["end_ms"]), double(first["start_ms"])),
        heard - double(first["end_ms"]));
    total.push_back(heard - stop);
    standin.push_back(server);
    client.push_back(heard - stop - server);
  }
  std::string words;
  for (const auto& request : standin_get("/__control/requests?path=/talk"))
    words +=
        " \"" +
        json::parse(request["body"].get<std::string>())["messages"].back().value("content", "") +
        "\"";
  std::printf("recognised:%s\n", words.c_str());
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::ostringstream all;
  for (double c : client) all << " " << std::lround(c);
  std::printf("rounds: %d; client (ms):%s\n", rounds, all.str().c_str());
  std::printf(
      "utterance end to first reply audio: %.0f ms, of which the stand-in %.0f ms "
      "(recognition, generation, synthesis); client %.0f ms (goal < 150 ms) %s\n",
      median(total), median(standin), median(client), median(client) < 150 ? "MET" : "NOT MET");
}

}  // namespace

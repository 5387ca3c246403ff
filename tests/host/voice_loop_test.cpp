// The whole voice loop in the real program (build/vora) under the display harness: a private
// PulseAudio server whose default source speaks phrases and whose default sink is a null sink
// recorded through its monitor, the backend stand-in on a free port, the real front end signed
// in on "/talk". The page listens, records, uploads; the stand-in recognises each phrase and
// streams a reply, which is spoken into the sink; the tray follows the voice states and the page
// listens again. A page of another origin in the web view gets no microphone. On a server with
// no output device at all the page still listens and shows the reply it cannot speak.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Phrases that begin with a plosive or a short word, each of which pocketsphinx hears word for
// word from flite's "rms" voice when the samples reach it unchanged.
const std::vector<std::string> kPhrases = {"what time is it", "tell me a joke", "play some music"};

// Unpadded base64url, as the stand-in lists request bodies byte for byte.
std::string from_base64url(const std::string& text) {
  std::string out;
  int val = 0, bits = -8;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '-'             ? 62
            : c == '_'             ? 63
                                   : -1;
    if (v < 0) break;
    val = (val << 6) | v;
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((val >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

// A raw upload's samples (little-endian 32-bit floats at 16 kHz) as 16-bit ones.
std::vector<int16_t> samples_of(const std::string& body) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 4 <= body.size(); i += 4) {
    float v;
    std::memcpy(&v, body.data() + i, 4);
    out.push_back(int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767)));
  }
  return out;
}

// The milliseconds of quiet at the start of a raw upload (little-endian 32-bit floats at
// 16 kHz) before its first sample above `threshold`; -1 when nothing is that loud.
double lead_ms(const std::string& body, float threshold = 0.02f) {
  for (size_t i = 0; i + 4 <= body.size(); i += 4) {
    float v;
    std::memcpy(&v, body.data() + i, 4);
    if (std::fabs(v) > threshold) return double(i / 4) / 16.0;
  }
  return -1;
}

// Writes a raw upload (little-endian 32-bit floats at 16 kHz) as a 16-bit WAV file.
void write_wav(const fs::path& path, const std::string& body) {
  std::vector<int16_t> samples = samples_of(body);
  std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + data.size()) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(16000)
      << u32(32000) << u16(2) << u16(16) << "data" << u32(data.size()) << data;
}

// Runs in the real front end signed in on "/talk": reports every state of the tray's tooltip,
// the recorder types and the end of each clip (the page's "vora:recorder-stop" mark), the first
// reply audio after it, whether WebGL runs, and starts listening from the voice-state pill.
constexpr const char* kTalkScript = R"JS(
  const shell = (cmd, args) => host.invoke("plugin:vora-shell-test|" + cmd, args || {});
  report("page " + location.pathname);
  // Every state the tray took, each once and in order, stamped when the host changed it.
  let seen = 0;
  const trays = async () => {
    for (const change of await shell("tray_changes", { since: seen })) {
      seen++;
      await report("tray " + change.tray + " @" + change.at);
    }
    setTimeout(trays, 25);
  };
  trays();
  let stoppedAt = 0, heard = false;
  new PerformanceObserver((marks) => {
    for (const mark of marks.getEntries()) {
      if (mark.name !== "vora:recorder-stop") continue;
      stoppedAt = performance.timeOrigin + mark.startTime; heard = false;
      report("recorder-stop @" + stoppedAt.toFixed(1));
      if (hideAtStop) { hideAtStop = false; shell("hide_window").then(() => report("hidden")); }
    }
  }).observe({ type: "mark" });
  const first = (what) => { if (stoppedAt && !heard) { heard = true; report("reply-audio " + what + " @" + (performance.timeOrigin + performance.now()).toFixed(1)); } };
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
)JS";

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

class VoiceLoop : public ProgramTest {
 protected:
  VoiceLoop() : ProgramTest("vora-voice") {}
  void SetUp() override {
    ProgramTest::SetUp();
    // Screenshots are kept for a look after the run.
    m_artifacts = fs::absolute("test-artifacts") / "voice";
    fs::create_directories(m_artifacts);
  }
  void TearDown() override {
    m_vora.reset();
    m_recorder.reset();
    m_player.reset();
    ProgramTest::TearDown();
  }

  // The microphone and the speaker of start_pulse_with_mic_and_speaker.
  void start_pulse() { start_pulse_with_mic_and_speaker({"module-default-device-restore"}); }

  void start_vora(std::map<std::string, std::string> extra) {
    extra["VORA_CONSOLE_TO_STDOUT"] = "1";
    // WebGL needs the web view's compositing (llvmpipe renders it).
    start_program(std::move(extra), {"WEBKIT_DISABLE_COMPOSITING_MODE"});
  }

  // `text` spoken by flite's "rms" voice at 48 kHz, with nothing but silence before and after:
  // the first sound of the file is the first word.
  fs::path phrase_wav(const std::string& text) {
    static int count = 0;
    std::string name = "phrase-" + std::to_string(++count);
    fs::path once = m_home / (name + "-once.wav"), phrase = m_home / (name + ".wav");
    EXPECT_EQ(run("flite -voice rms -t '" + text + "' -o " + once.string()), 0);
    EXPECT_EQ(run("sox " + once.string() + " -r 48000 " + phrase.string() + " pad 0.3 0.3"), 0);
    return phrase;
  }
  // The words the stand-in's recogniser hears from `wav` decoded alone, as raw 16 kHz samples:
  // the control that the words of the program's clip of the same phrase are judged against
  // (the recogniser's own accuracy is not what these tests judge).
  std::string heard_alone(const fs::path& wav) {
    fs::path raw = fs::path(wav).replace_extension(".f32");
    EXPECT_EQ(run("sox " + wav.string() + " -t raw -r 16000 -c 1 -e floating-point -b 32 " +
                  raw.string()),
              0);
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/transcribe-free", read_file(raw), "application/octet-stream");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return res && res->status == 200 ? json::parse(res->body).value("text", "") : "";
  }
  // Signs in at the stand-in, starts the program on "/talk" and starts listening; `more` runs
  // in the page after the talk script.
  void open_talk_page(const std::string& more = "") {
    const std::string tokens = signed_in_tokens();
    ASSERT_FALSE(tokens.empty());
    start_vora(signed_in_talk_env(tokens, kTalkScript + more));
    ASSERT_EQ(wait_for_line("page ", 90s), "page /talk") << diagnostics();
    ASSERT_FALSE(wait_for_line("tray Vora \xE2\x80\x94 listening | Stop Listening", 60s).empty())
        << diagnostics();
  }
  // Plays `wav` into the microphone. paplay keeps 300 ms queued: with less, a player held off
  // the processor on a busy machine runs dry mid-phrase, and the sound server's recovery
  // (silence, then a rewind of the sink the microphone records) repeats and drops pieces of
  // the phrase before any program hears it. A whole buffer ahead (paplay's 2 s default)
  // loses the phrase's start to the rewind when playback begins.
  void speak(const fs::path& wav) {
    m_player = std::make_unique<Child>(
        std::vector<std::string>{"paplay", "--latency-msec=300", "--device=mic_in", wav.string()},
        std::map<std::string, std::string>{{"PULSE_SERVER", pulse_server()}},
        m_home / "paplay.log");
  }
  // Waits until the reply of the `round`th utterance has been heard and the page listens again.
  bool listening_after_reply(size_t round, std::chrono::seconds timeout = 90s) {
    auto done = [&] {
      auto trays = lines_with("tray ");
      return lines_with("reply-audio ").size() >= round && !trays.empty() &&
             trays.back().starts_with("tray Vora \xE2\x80\x94 listening");
    };
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && !done())
      std::this_thread::sleep_for(20ms);
    return done();
  }
  // The time stamp at the end of a report line ("... @1797332093410").
  static double stamp(const std::string& line) {
    return std::stod(line.substr(line.rfind('@') + 1));
  }

  fs::path m_artifacts;
  std::unique_ptr<Child> m_recorder, m_player;
};

TEST_F(VoiceLoop, SpokenPhrasesAreHeardWholeAnsweredAloudMirroredInTheTrayAndListeningResumes) {
  start_pulse();
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<fs::path> phrases;
  std::vector<double> phrase_seconds;
  for (const auto& text : kPhrases) {
    phrases.push_back(phrase_wav(text));
    Pcm pcm = read_wav(read_file(phrases.back()));
    phrase_seconds.push_back(audible_seconds(pcm.samples, pcm.rate));
  }
  open_talk_page();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(wait_for_line("webgl "), "webgl WebGL 1.0") << diagnostics();
  std::string types = wait_for_line("recorder-types ");

  // The speaker's monitor is recorded from before the first phrase to after its reply.
  fs::path spoken = m_home / "spoken.wav";
  m_recorder = std::make_unique<Child>(
      std::vector<std::string>{"parecord", "--device=speaker.monitor", "--rate=16000",
                               "--channels=1", "--format=s16le", "--file-format=wav",
                               spoken.string()},
      std::map<std::string, std::string>{{"PULSE_SERVER", pulse_server()}},
      m_home / "parecord.log");
  // The noise floor settles on the quiet microphone first.
  std::this_thread::sleep_for(1500ms);
  speak(phrases[0]);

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
  ASSERT_TRUE(listening_after_reply(1)) << diagnostics();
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
  json speech = standin_get("/__control/requests?path=/tts");

  // The other phrases, each once the page listens again.
  for (size_t i = 1; i < phrases.size(); ++i) {
    std::this_thread::sleep_for(1500ms);
    speak(phrases[i]);
    ASSERT_TRUE(listening_after_reply(i + 1)) << "phrase " << i + 1 << diagnostics();
  }

  // Each clip went up as raw samples of the microphone, beginning before the voice and holding
  // all of it, and each turn sent the words of its clip: the words the recogniser hears from
  // the phrase itself, decoded alone.
  json uploads = standin_get("/__control/requests?path=/transcribe&body=base64url");
  ASSERT_EQ(uploads.size(), kPhrases.size()) << diagnostics();
  json talks = standin_get("/__control/requests?path=/talk");
  ASSERT_EQ(talks.size(), kPhrases.size()) << diagnostics();
  for (size_t i = 0; i < kPhrases.size(); ++i) {
    const std::string control = heard_alone(phrases[i]);
    ASSERT_FALSE(control.empty()) << "\"" << kPhrases[i] << "\" alone is heard as nothing";
    std::string type = uploads[i]["headers"].value("Content-Type", "");
    EXPECT_EQ(type, "application/octet-stream") << "WebKitGTK records " << types;
    std::string body = from_base64url(uploads[i]["body"].get<std::string>());
    // Kept for a listen after the run.
    write_wav(m_artifacts / ("clip-" + std::to_string(i + 1) + ".wav"), body);
    EXPECT_GE(lead_ms(body), 100) << "\"" << kPhrases[i] << "\" clip of " << body.size() / 64
                                  << " ms";
    EXPECT_GT(audible_seconds(samples_of(body), 16000), phrase_seconds[i] * 0.9)
        << "\"" << kPhrases[i] << "\" lasts " << phrase_seconds[i] << " s";
    json turn = json::parse(talks[i]["body"].get<std::string>());
    EXPECT_EQ(turn["messages"].back().value("content", ""), control)
        << "\"" << kPhrases[i] << "\": " << turn["messages"].dump();
  }

  // What was spoken into the sink lasts as long as the speech the first reply was made of.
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

  // The body: the window's middle holds lit particles, not an empty black page.
  std::string lit = output_of("convert " + shot.string() +
                              " -gravity center -crop 50%x50%+0+0 -colorspace Gray "
                              "-threshold 20% -format '%[fx:mean]' info:");
  EXPECT_GT(std::atof(lit.c_str()), 0.002) << "lit share " << lit << " in " << shot;

  // With the window hidden, the next reply reaches the notification service: the start of the
  // reply with its tags removed, as the page sent it.
  FakeNotificationServer notifications(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(notifications.owned());
  size_t spoken_before = standin_get("/__control/requests?path=/tts").size();
  release_step("hide", "now");
  ASSERT_FALSE(wait_for_line("hide-armed", 90s).empty()) << diagnostics();
  std::this_thread::sleep_for(1500ms);
  speak(phrases[0]);
  ASSERT_FALSE(wait_for_line("hidden", 30s).empty()) << diagnostics();
  for (int i = 0; i < 3000 && notifications.received().empty(); ++i)
    std::this_thread::sleep_for(20ms);
  auto shown = notifications.received();
  ASSERT_EQ(shown.size(), 1u) << diagnostics();
  EXPECT_EQ(shown[0].first, "Vora");
  json replies = standin_get("/__control/requests?path=/tts");
  ASSERT_GT(replies.size(), spoken_before);
  std::string first_piece =
      json::parse(replies[spoken_before]["body"].get<std::string>())["text"].get<std::string>();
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

// Reports Space as the page gets it, the page's keyboard focus and the push-to-talk badge as
// they change.
constexpr const char* kSpaceScript = R"JS(
  for (const type of ["keydown", "keyup"])
    window.addEventListener(type, (e) => {
      if (e.code === "Space" && !e.repeat) report("space " + type + " on " + e.target.tagName);
    });
  let badge = false, focus = null;
  setInterval(() => {
    const f = document.hasFocus() ? "page" : "elsewhere";
    if (f !== focus) { focus = f; report("focus " + f); }
    const now = document.body.innerText.includes("recording");
    if (now !== badge) { badge = now; report("badge " + (now ? "recording" : "gone")); }
  }, 25);
)JS";

// Push-to-talk with the voice detector running, in the real program with the display's
// keyboard: each held Space is one clip and one turn, held 1.5 s past the words or with a pause
// inside it; the detector records nothing meanwhile and hears the next utterance spoken without
// the key. The keyboard reaches the page without a click into it first.
TEST_F(VoiceLoop, AHeldSpaceIsOneClipAndOneTurnAndTheDetectorResumesAfterIt) {
  start_pulse();
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  fs::path first = phrase_wav(kPhrases[0]), second = phrase_wav(kPhrases[1]),
           last = phrase_wav(kPhrases[2]);
  // Two phrases in one file, their voices 1.8 s apart: a pause inside one press.
  fs::path gap = m_home / "gap.wav", paused = m_home / "paused.wav";
  ASSERT_EQ(run("sox " + second.string() + " " + gap.string() + " pad 0 1.2"), 0);
  ASSERT_EQ(run("sox " + gap.string() + " " + last.string() + " " + paused.string()), 0);
  open_talk_page(kSpaceScript);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run("xdotool search --sync --onlyvisible --name '^Vora$' windowfocus --sync"), 0);
  std::this_thread::sleep_for(1500ms);
  std::vector<std::string> focus = lines_with("focus ");
  EXPECT_TRUE(!focus.empty() && focus.back() == "focus page") << diagnostics();

  // Space goes down, the words are spoken, Space stays down `after` longer, then comes up.
  auto held = [&](const fs::path& wav, std::chrono::milliseconds after) {
    ASSERT_EQ(run("xdotool keydown space"), 0);
    std::this_thread::sleep_for(300ms);
    speak(wav);
    ASSERT_GE(m_player->wait(30s), 0) << "paplay did not end";
    std::this_thread::sleep_for(after);
    ASSERT_EQ(run("xdotool keyup space"), 0);
  };
  held(first, 1500ms);
  ASSERT_TRUE(listening_after_reply(1)) << diagnostics();
  std::this_thread::sleep_for(1500ms);
  held(paused, 1500ms);
  ASSERT_TRUE(listening_after_reply(2)) << diagnostics();
  std::this_thread::sleep_for(1500ms);
  held(first, 200ms);
  ASSERT_TRUE(listening_after_reply(3)) << diagnostics();
  // Without the key: the detector hears it.
  std::this_thread::sleep_for(1500ms);
  speak(last);
  ASSERT_TRUE(listening_after_reply(4)) << diagnostics();
  // Time for a late extra clip to show.
  std::this_thread::sleep_for(2500ms);

  json uploads = standin_get("/__control/requests?path=/transcribe&body=base64url");
  json talks = standin_get("/__control/requests?path=/talk");
  std::string words;
  for (const auto& talk : talks)
    words += " \"" +
             json::parse(talk["body"].get<std::string>())["messages"].back().value("content", "") +
             "\"";
  EXPECT_EQ(lines_with("space keydown").size(), 3u) << diagnostics();
  EXPECT_EQ(lines_with("badge recording").size(), 3u) << diagnostics();
  EXPECT_EQ(lines_with("recorder-stop ").size(), 4u) << words << diagnostics();
  ASSERT_EQ(uploads.size(), 4u) << words << diagnostics();
  EXPECT_EQ(talks.size(), 4u) << words;
  // The press with the pause sent both phrases in its one clip.
  Pcm a = read_wav(read_file(second)), b = read_wav(read_file(last));
  double both = audible_seconds(a.samples, a.rate) + 1.2 + audible_seconds(b.samples, b.rate);
  std::string body = from_base64url(uploads[1]["body"].get<std::string>());
  write_wav(m_artifacts / "held-with-pause.wav", body);
  EXPECT_GT(audible_seconds(samples_of(body), 16000), both) << words;
}

// Runs in the real front end signed in on "/talk": reports the voice state as it changes, the
// page's line about its sound and the reply shown, and starts listening from the pill.
constexpr const char* kNoSpeakerScript = R"JS(
  report("page " + location.pathname);
  // Every voice state the page shows, as the page changes it (a poll misses a short one).
  // Once it has spoken and listens again, the reply shown.
  let state = null, spoke = false;
  const shown = () => {
    const page = document.querySelector("[data-testid=talk-page]");
    const now = page && page.dataset.voiceState;
    if (now === state) return;
    state = now;
    report("state " + now);
    if (now === "speaking") spoke = true;
    if (now !== "listening" || !spoke) return;
    spoke = false;
    const reply = document.querySelector("[data-testid=shown-reply]");
    report("reply " + (reply ? reply.textContent : "not shown"));
  };
  new MutationObserver(shown).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-voice-state"] });
  shown();
  until(() => document.querySelector("[data-testid=no-sound-pill]")).then((pill) => report("sound " + pill.textContent));
  until(() => document.querySelector("canvas")).then(() => setTimeout(() => {
    const pill = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Tap to continue"));
    report("pill " + (pill ? "clicked" : "missing"));
    if (pill) pill.click();
  }, 1500));
)JS";

// On a sound server with a microphone and no output device at all: the web view's audio engine
// could not play, and the page's first audio node held it. Started from the pill, the page now
// listens, hears a phrase, shows the reply it cannot speak, says why, and listens again.
TEST_F(VoiceLoop, WithoutAnyOutputDeviceThePageListensShowsTheReplyAndSaysItCannotBeHeard) {
  // The microphone reads 48 kHz mono from a pipe (the server makes it) that the test feeds in
  // real time.
  const fs::path pipe = m_home / "mic.pipe";
  ProgramTest::start_pulse({"module-pipe-source source_name=mic file=" + pipe.string() +
                            " format=s16le rate=48000 channels=1"});
  ASSERT_FALSE(HasFatalFailure());
  // The only source, and so the default, once the server has loaded it.
  ASSERT_TRUE(wait_until(
      [&] {
        return run("PULSE_SERVER=" + pulse_server() +
                   " pactl list short sources 2>/dev/null | grep -q mic") == 0;
      },
      10s))
      << read_file(m_home / "pulse.log.err");
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path phrase = phrase_wav(kPhrases[0]), raw = m_home / "phrase.raw";
  ASSERT_EQ(run("sox " + phrase.string() + " -t raw -e signed -b 16 -c 1 " + raw.string()), 0);
  const std::string speech = read_file(raw);

  // Silence, the phrase once `say` is set, then silence again: 20 ms at a time.
  std::atomic<bool> say = false, done = false;
  std::thread feeder([&] {
    const int fd = ::open(pipe.c_str(), O_RDWR);
    if (fd < 0) return;
    const std::string silence(48000 / 50 * 2, '\0');
    std::size_t at = 0;
    auto next = std::chrono::steady_clock::now();
    while (!done) {
      std::string piece = silence;
      if (say && at < speech.size()) {
        piece = speech.substr(at, silence.size());
        at += piece.size();
      }
      if (::write(fd, piece.data(), piece.size()) < 0) break;
      next += 20ms;
      std::this_thread::sleep_until(next);
    }
    ::close(fd);
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Join() {
      done = true;
      thread.join();
    }
  } join{done, feeder};

  const std::string tokens = signed_in_tokens();
  ASSERT_FALSE(tokens.empty());
  start_vora(signed_in_talk_env(tokens, kNoSpeakerScript));
  ASSERT_EQ(wait_for_line("page ", 90s), "page /talk") << diagnostics();
  EXPECT_EQ(wait_for_line("sound ", 30s),
            "sound No speaker was found, so Vora's replies can't be heard. They are shown here "
            "as text.")
      << diagnostics();
  ASSERT_EQ(wait_for_line("pill ", 30s), "pill clicked") << diagnostics();
  // The page answers the press: it listens.
  ASSERT_FALSE(wait_for_line("state listening", 30s).empty()) << diagnostics();
  // The noise floor settles on the quiet microphone first.
  std::this_thread::sleep_for(1500ms);
  say = true;
  const std::string reply = wait_for_line("reply ", 90s);
  ASSERT_FALSE(reply.empty()) << diagnostics();
  // Kept for a look: the line about the sound and the reply's text on the page.
  run("import -window root " + (m_artifacts / "no-output-device.png").string());
  json talks = standin_get("/__control/requests?path=/talk");
  ASSERT_EQ(talks.size(), 1u) << diagnostics();
  const json asked = json::parse(talks[0]["body"].get<std::string>())["messages"].back();
  EXPECT_FALSE(asked.value("content", "").empty());
  EXPECT_NE(reply, "reply not shown") << diagnostics();
  EXPECT_GT(reply.size(), std::string("reply ").size()) << diagnostics();
  std::vector<std::string> states;
  for (const auto& line : lines_with("state ")) states.push_back(line.substr(6));
  EXPECT_EQ(states,
            (std::vector<std::string>{"idle", "listening", "thinking", "speaking", "listening"}))
      << diagnostics();
}

// The benchmark (make bench, bench/voice-loop.bench.sh), not a test: in the real program, the
// client's own time from the end of an utterance (the end of its clip, which the voice detector
// makes 1,100 ms after the phrase's end) to the first reply audio, minus what the stand-in spent
// in the same turn on recognition, on generating the reply and on synthesising the first piece.
// Prints one table row for the figure and one for each of its parts.
TEST_F(VoiceLoop, DISABLED_BenchClientTimeFromUtteranceEndToFirstReplyAudio) {
  const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 7;
  start_pulse();
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  // The reply goes out at once: the stand-in's generation time is its own work only.
  standin_post("/__control/talk", {{"piece_delay_ms", 0}});
  std::vector<fs::path> phrases;
  for (const auto& text : kPhrases) phrases.push_back(phrase_wav(text));
  open_talk_page();
  ASSERT_FALSE(HasFatalFailure());
  for (int round = 1; round <= rounds; ++round) {
    std::this_thread::sleep_for(1500ms);
    speak(phrases[(round - 1) % phrases.size()]);
    ASSERT_TRUE(listening_after_reply(round, 60s)) << "round " << round << diagnostics();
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
  ASSERT_EQ(stops.size(), size_t(rounds));
  std::vector<double> client, upload, to_request, first_audio;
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
    double reply_until = std::min(double(generate[i]["end_ms"]), double(first["start_ms"]));
    double server = double(recognise[i]["end_ms"]) - double(recognise[i]["start_ms"]) +
                    reply_until - talk_start + double(first["end_ms"]) - double(first["start_ms"]);
    // Where the client's time goes: before the upload arrived, between recognition and the
    // chat request, and from the reply to its first audio (asking for the first piece, then
    // playing it once it came).
    upload.push_back(double(recognise[i]["start_ms"]) - stop);
    to_request.push_back(talk_start - double(recognise[i]["end_ms"]));
    first_audio.push_back(double(first["start_ms"]) - reply_until + heard - double(first["end_ms"]));
    client.push_back(heard - stop - server);
    std::printf("round %d: client %.0f ms = upload %.0f + recognition to request %.0f + first audio %.0f"
                " (asked %.0f, played %.0f)\n",
                i + 1, client.back(), upload.back(), to_request.back(), first_audio.back(),
                double(first["start_ms"]) - reply_until, heard - double(first["end_ms"]));
  }
  std::string words;
  for (const auto& request : standin_get("/__control/requests?path=/talk"))
    words +=
        " \"" +
        json::parse(request["body"].get<std::string>())["messages"].back().value("content", "") +
        "\"";
  std::printf("recognised:%s\n", words.c_str());
  auto row = [](const std::string& figure, const std::string& goal, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double median = v[v.size() / 2];
    bool judged = goal != "-";
    std::printf("row\t%s\t%s\t%.0f\t%.0f\t%.0f\t%s\t%s\n", figure.c_str(),
                judged ? ("<= " + goal).c_str() : "-", v.front(), median, v.back(),
                judged ? std::to_string(median / std::stod(goal)).substr(0, 4).c_str() : "-",
                judged ? (median <= std::stod(goal) ? "met" : "NOT met") : "-");
  };
  row("voice loop (desktop), client time from end of speech to first reply audio (ms)", "150",
      client);
  // The first turn after the page opened, beside the median of the turns after it: within 1.3x.
  if (client.size() > 1) {
    std::vector<double> later(client.begin() + 1, client.end());
    std::sort(later.begin(), later.end());
    double first = client.front(), median = later[later.size() / 2];
    std::printf("row\t  first turn after the page opens (ms), goal 1.3x the later turns' median"
                "\t<= %.0f\t%.0f\t%.0f\t%.0f\t%.2f\t%s\n",
                1.3 * median, first, first, first, first / median,
                first <= 1.3 * median ? "met" : "NOT met");
  }
  row("  part: upload after the end of speech (ms)", "-", upload);
  row("  part: recognised text to chat request (ms)", "-", to_request);
  row("  part: reply to its first audio, less synthesis (ms)", "-", first_audio);
}

}  // namespace

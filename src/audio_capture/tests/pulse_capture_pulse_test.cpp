// The capture on a private PulseAudio server: which sources it picks, the format its chunks
// carry, and that audio captured while paused never enters the channel; and whether the server
// has any sound output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "audio_capture/capture.h"
#include "audio_capture/sound_output.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vora::audio_capture;

class PulseServer {
 public:
  explicit PulseServer(const std::vector<std::string>& modules) {
    m_dir = fs::temp_directory_path() / ("vora-pulse-capture-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    std::vector<std::string> argv = {"pulseaudio",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm",
                                     "--disallow-exit",
                                     "-n",
                                     "--use-pid-file=no",
                                     "--load=module-native-protocol-unix socket=" +
                                         (m_dir / "native").string() + " auth-anonymous=1"};
    for (const auto& m : modules) argv.push_back("--load=" + m);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", m_dir.c_str(), 1);
      FILE* out = std::freopen((m_dir / "log").c_str(), "w", stderr);
      (void)out;
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      std::_Exit(127);
    }
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !fs::exists(m_dir / "native") && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(25ms);
    ::setenv("PULSE_SERVER", ("unix:" + (m_dir / "native").string()).c_str(), 1);
  }
  ~PulseServer() {
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    fs::remove_all(m_dir);
  }
  void pactl(const std::string& args) {
    ASSERT_EQ(std::system(("pactl " + args + " >/dev/null").c_str()), 0) << args;
  }
  void signal(int number) { ::kill(m_pid, number); }

 private:
  fs::path m_dir;
  pid_t m_pid = -1;
};

// Counts what arrives per source, with the format it was declared in.
struct Reader {
  std::mutex mutex;
  std::map<std::string, std::size_t> frames;
  std::set<std::pair<std::string, std::pair<std::uint32_t, std::uint16_t>>> formats;
  std::thread thread;
  explicit Reader(ChunkReceiver receiver)
      : thread([this, receiver]() mutable {
          while (auto chunk = receiver.receive()) {
            std::lock_guard lock(mutex);
            frames[chunk->source] += chunk->samples.size() / chunk->format.channels;
            formats.insert({chunk->source, {chunk->format.sample_rate, chunk->format.channels}});
          }
        }) {}
  ~Reader() { thread.join(); }
  std::size_t total() {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& [source, count] : frames) n += count;
    return n;
  }
};

TEST(PulseCapture, PicksTheDefaultSourceAndALoopbackByNameAndDropsPausedAudio) {
  PulseServer pulse(
      {"module-null-sink sink_name=desk rate=48000 channels=2 "
       "sink_properties=device.description=Desk",
       "module-null-sink sink_name=room_LoopBack rate=16000 channels=1 "
       "sink_properties=device.description=Room"});
  pulse.pactl("set-default-source desk.monitor");
  auto channel = ChunkChannel::create();
  auto paused = std::make_shared<std::atomic<bool>>(true);
  CaptureResult started = start_pulse_capture({channel.sender, paused, nullptr});
  channel.sender.reset();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<CaptureHandle>>(started))
      << std::get<std::string>(started);
  auto& capture = *std::get<std::unique_ptr<CaptureHandle>>(started);
  EXPECT_EQ(capture.sources(), (std::vector<std::string>{"mic", "system"}));
  {
    Reader reader(std::move(channel.receiver));
    // A null sink's monitor delivers in blocks, the first after about a second.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(reader.total(), 0u) << "audio captured while paused entered the channel";
    paused->store(false);
    // Until both sources have delivered 0.4 s of audio (the bound only stops a source that
    // never delivers; a loaded machine can be slow to).
    const auto enough = [&] {
      std::lock_guard lock(reader.mutex);
      return reader.frames["mic"] > 48000u * 4 / 10 && reader.frames["system"] > 16000u * 4 / 10;
    };
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !enough() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    capture.stop();
    std::lock_guard lock(reader.mutex);
    EXPECT_GT(reader.frames["mic"], 48000u * 4 / 10);
    EXPECT_GT(reader.frames["system"], 16000u * 4 / 10);
    using Format = std::pair<std::string, std::pair<std::uint32_t, std::uint16_t>>;
    EXPECT_EQ(reader.formats, (std::set<Format>{{"mic", {48000, 2}}, {"system", {16000, 1}}}));
    // Releasing the streams released their senders: the reader's channel closed.
  }
}

TEST(PulseCapture, AStoppedServerDoesNotHoldTheStopWhichSaysSo) {
  PulseServer pulse({"module-null-sink sink_name=desk sink_properties=device.description=Desk"});
  pulse.pactl("set-default-source desk.monitor");
  auto channel = ChunkChannel::create();
  CaptureResult started = start_pulse_capture({channel.sender, nullptr, nullptr});
  channel.sender.reset();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<CaptureHandle>>(started))
      << std::get<std::string>(started);
  std::shared_ptr<CaptureHandle> capture =
      std::move(std::get<std::unique_ptr<CaptureHandle>>(started));
  pulse.signal(SIGSTOP);
  // The stop runs apart, so that a stop that hangs fails the test instead of holding it.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto stopped = answer->get_future();
  std::thread([capture, answer] { answer->set_value(capture->stop()); }).detach();
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "the stop waits on the server";
  EXPECT_EQ(stopped.get(), std::string(kServerSilent));
  pulse.signal(SIGCONT);
  // The streams' senders are gone: the channel closes once drained.
  while (channel.receiver.receive()) {
  }
}

TEST(PulseCapture, WithoutAnySourceTheStartFailsAndKeepsNothing) {
  PulseServer pulse({});
  auto channel = ChunkChannel::create();
  CaptureResult started = start_pulse_capture({channel.sender, nullptr, nullptr});
  channel.sender.reset();
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started), kNoDefaultInput);
  EXPECT_FALSE(channel.receiver.receive().has_value()) << "a sender copy was kept";
}

TEST(SoundOutput, MissingOnlyWhenTheServerAnswersWithoutAnySink) {
  {
    PulseServer pulse({"module-null-sink sink_name=speaker", "module-sine-source source_name=mic"});
    EXPECT_EQ(pulse_sound_output(5s), SoundOutput::Present);
    // Every sink unloaded.
    pulse.pactl("unload-module module-null-sink");
    EXPECT_EQ(pulse_sound_output(5s), SoundOutput::Missing);
  }
  {
    PulseServer pulse({"module-sine-source source_name=mic"});
    EXPECT_EQ(pulse_sound_output(5s), SoundOutput::Missing);
    // A server that does not answer is not taken for one without output, nor waited for.
    pulse.signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pulse_sound_output(500ms), SoundOutput::Unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    pulse.signal(SIGCONT);
  }
  // No server at all.
  ::setenv("PULSE_SERVER", "unix:/nonexistent/vora-no-server", 1);
  EXPECT_EQ(pulse_sound_output(5s), SoundOutput::Unknown);
}

}  // namespace

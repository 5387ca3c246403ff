// The capture on a PulseAudio server. The server is asked once, at start, for its default
// source, its default sink and its sources; each chosen source is then recorded in its own
// native sample format on a connection and main loop of its own, in fragments of 20 ms so
// that the channel receives small, steady chunks.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "audio_capture/capture.h"
#include "host/core/log.h"

namespace vora::audio_capture {

namespace {

using namespace std::chrono_literals;

constexpr auto kServerQueryLimit = 5s;
// How long a stop waits for the server to answer before it takes the server for stopped.
constexpr auto kStopAnswerLimit = 2s;
constexpr pa_usec_t kFragment = 20'000;  // µs of audio per read
constexpr const char* kClientName = "Vora";

std::string backend_error(int error) {
  // A server that lets the time limit pass says nothing of its own: say what happened.
  if (error == PA_ERR_TIMEOUT) return std::string(kServerNotAnswering);
  return std::string(kBackendError) + pa_strerror(error);
}

SampleFormat sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
      return SampleFormat::F32;
    default:
      return SampleFormat::Other;
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct SourceInfo {
  std::string name;
  std::string description;
  pa_sample_spec spec{};
};

struct ServerView {
  std::string default_source;
  std::string default_sink;
  std::string default_sink_monitor;
  std::vector<SourceInfo> sources;
};

// Asks the server for its defaults and sources on a private main loop, within a time limit.
std::variant<ServerView, std::string> query_server() {
  struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    ServerView view;
    int pending = 0;
    bool failed = false;
    bool ready = false;
  } q;
  q.loop = pa_mainloop_new();
  if (!q.loop) return backend_error(PA_ERR_INTERNAL);
  q.context = pa_context_new(pa_mainloop_get_api(q.loop), kClientName);
  auto finish = [&] {
    if (q.context) {
      pa_context_disconnect(q.context);
      pa_context_unref(q.context);
    }
    pa_mainloop_free(q.loop);
  };
  if (!q.context || pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::string error = backend_error(q.context ? pa_context_errno(q.context) : PA_ERR_INTERNAL);
    finish();
    return error;
  }
  auto deadline = std::chrono::steady_clock::now() + kServerQueryLimit;
  auto iterate = [&] { return pa_mainloop_iterate(q.loop, 0, nullptr) >= 0; };
  // Wait for the connection.
  while (true) {
    pa_context_state_t state = pa_context_get_state(q.context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) {
      int error = pa_context_errno(q.context);
      finish();
      return backend_error(error ? error : PA_ERR_TIMEOUT);
    }
    if (!iterate()) break;
    std::this_thread::sleep_for(1ms);
  }
  q.pending = 2;
  pa_operation* server = pa_context_get_server_info(
      q.context,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info) {
          if (info->default_source_name) q->view.default_source = info->default_source_name;
          if (info->default_sink_name) q->view.default_sink = info->default_sink_name;
        }
        --q->pending;
      },
      &q);
  pa_operation* sources = pa_context_get_source_info_list(
      q.context,
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (eol < 0) q->failed = true;
        if (eol != 0) {
          --q->pending;
          return;
        }
        q->view.sources.push_back({info->name ? info->name : "",
                                   info->description ? info->description : "", info->sample_spec});
      },
      &q);
  if (server) pa_operation_unref(server);
  if (sources) pa_operation_unref(sources);
  if (!server || !sources) q.failed = true;
  while (!q.failed && q.pending > 0 && std::chrono::steady_clock::now() < deadline) {
    if (!iterate()) break;
    std::this_thread::sleep_for(1ms);
  }
  // The default sink's monitor, for system audio when no loopback source exists.
  if (!q.failed && q.pending == 0 && !q.view.default_sink.empty()) {
    q.pending = 1;
    pa_operation* sink = pa_context_get_sink_info_by_name(
        q.context, q.view.default_sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* q = static_cast<Query*>(data);
          if (eol != 0) {
            q->pending = 0;
            return;
          }
          if (info->monitor_source_name) q->view.default_sink_monitor = info->monitor_source_name;
        },
        &q);
    if (sink)
      pa_operation_unref(sink);
    else
      q.pending = 0;
    while (q.pending > 0 && std::chrono::steady_clock::now() < deadline) {
      if (!iterate()) break;
      std::this_thread::sleep_for(1ms);
    }
  }
  if (q.failed || q.pending > 0) {
    int error = pa_context_errno(q.context);
    finish();
    return backend_error(error ? error : PA_ERR_TIMEOUT);
  }
  ServerView view = std::move(q.view);
  finish();
  return view;
}

// How a stream's server answered a round trip asked at the stop.
enum class Answer { Answered, Gone, Silent };

// One record stream on a connection of its own, run by a threaded main loop of its own. The
// loop's thread reads the stream (the data path) and reports a failure once; nothing here
// waits on the server without a limit, so a server that stops answering (a stopped process)
// holds neither the start nor the stop.
class PulseStream {
 public:
  static std::variant<std::unique_ptr<PulseStream>, std::string> open(
      const SourceInfo& source, std::string role, const CaptureRequest& request,
      std::shared_ptr<std::atomic<bool>> stopped) {
    auto stream = std::unique_ptr<PulseStream>(new PulseStream);
    stream->m_role = std::move(role);
    stream->m_format = sample_format_of(source.spec.format);
    stream->m_audio_format = {source.spec.rate, source.spec.channels};
    stream->m_sender = request.sender;
    stream->m_paused = request.paused;
    stream->m_stopped = std::move(stopped);
    stream->m_on_failed = request.on_stream_failed;
    if (auto error = stream->connect(source)) {
      stream->release();
      return *error;
    }
    return stream;
  }

  ~PulseStream() { release(); }

  // Asks the server for its information; ping_answer() then tells how it answered.
  void ping() {
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
      if (pa_operation* op = pa_context_get_server_info(
              m_context,
              [](pa_context*, const pa_server_info*, void* data) {
                static_cast<PulseStream*>(data)->note([](PulseStream& s) { s.m_answered = true; });
              },
              this))
        pa_operation_unref(op);
      note([](PulseStream& s) { s.m_pinged = true; });
    }
    pa_threaded_mainloop_unlock(m_loop);
  }
  Answer ping_answer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    if (!m_pinged) return Answer::Gone;
    m_changed.wait_until(lock, deadline, [&] { return m_answered || m_broken; });
    return m_answered ? Answer::Answered : m_broken ? Answer::Gone : Answer::Silent;
  }

  // Disconnects and ends the loop's thread, then releases everything the stream held. It
  // sends the server its goodbye without waiting for any answer.
  void release() {
    if (!m_loop) return;
    {
      std::lock_guard lock(m_mutex);
      m_releasing = true;
    }
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_read_callback(m_stream, nullptr, nullptr);
      if (pa_stream_get_state(m_stream) == PA_STREAM_READY) pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    if (m_context) {
      pa_context_set_state_callback(m_context, nullptr, nullptr);
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_sender.reset();
  }

 private:
  PulseStream() = default;

  // Changes the shared record under its lock and wakes the waiters.
  template <typename Change>
  void note(Change change) {
    std::lock_guard lock(m_mutex);
    change(*this);
    m_changed.notify_all();
  }

  // Connects and opens the record stream, each step within kServerQueryLimit.
  std::optional<std::string> connect(const SourceInfo& source) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return backend_error(PA_ERR_INTERNAL);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), kClientName);
    if (!m_context) return backend_error(PA_ERR_INTERNAL);
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* data) { static_cast<PulseStream*>(data)->on_state(); },
        this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return backend_error(pa_context_errno(m_context));
    if (pa_threaded_mainloop_start(m_loop) < 0) return backend_error(PA_ERR_INTERNAL);
    auto deadline = std::chrono::steady_clock::now() + kServerQueryLimit;
    if (!wait_until(deadline, [&] { return m_context_ready; })) return open_failure();

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &source.spec));
    std::string stream_name = "meeting " + m_role;
    pa_threaded_mainloop_lock(m_loop);
    m_stream = pa_stream_new(m_context, stream_name.c_str(), &source.spec, nullptr);
    int rc = -1;
    if (m_stream) {
      pa_stream_set_state_callback(
          m_stream, [](pa_stream*, void* data) { static_cast<PulseStream*>(data)->on_state(); },
          this);
      pa_stream_set_read_callback(
          m_stream,
          [](pa_stream*, std::size_t, void* data) { static_cast<PulseStream*>(data)->on_read(); },
          this);
      rc = pa_stream_connect_record(m_stream, source.name.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
    }
    int error = rc < 0 ? pa_context_errno(m_context) : 0;
    pa_threaded_mainloop_unlock(m_loop);
    if (rc < 0) return backend_error(error ? error : PA_ERR_INTERNAL);
    if (!wait_until(deadline, [&] { return m_stream_ready; })) return open_failure();
    return std::nullopt;
  }

  template <typename Ready>
  bool wait_until(std::chrono::steady_clock::time_point deadline, Ready ready) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return ready() || m_broken; });
    return ready() && !m_broken;
  }

  std::string open_failure() {
    int error = 0;
    {
      std::lock_guard lock(m_mutex);
      error = m_broken ? m_error : PA_ERR_TIMEOUT;
    }
    return backend_error(error ? error : PA_ERR_TIMEOUT);
  }

  // On the loop's thread: the connection's or the stream's state changed.
  void on_state() {
    pa_context_state_t context = pa_context_get_state(m_context);
    pa_stream_state_t stream = m_stream ? pa_stream_get_state(m_stream) : PA_STREAM_UNCONNECTED;
    bool broken = !PA_CONTEXT_IS_GOOD(context) || stream == PA_STREAM_FAILED ||
                  stream == PA_STREAM_TERMINATED;
    int error = broken ? pa_context_errno(m_context) : 0;
    bool report = false;
    {
      std::lock_guard lock(m_mutex);
      if (context == PA_CONTEXT_READY) m_context_ready = true;
      if (stream == PA_STREAM_READY) m_stream_ready = true;
      if (broken && !m_broken) {
        m_broken = true;
        m_error = error;
        // Only a stream that was recording and is not being ended fails in mid-capture.
        report = m_stream_ready && !m_releasing && !m_stopped->load();
      }
      m_changed.notify_all();
    }
    if (!report) return;
    std::string text = error == PA_ERR_CONNECTIONTERMINATED || error == PA_ERR_KILLED ||
                               error == PA_ERR_NOENTITY || error == 0
                           ? std::string(kDeviceGone)
                           : backend_error(error);
    host::log::error(std::string(m_role == "mic" ? "[audio_capture/windows] mic stream error: "
                                                 : "[audio_capture/windows] loopback error: ") +
                         text,
                     kLogTarget);
    if (m_on_failed) m_on_failed(m_role == "mic" ? "mic" : "system", text);
  }

  // On the loop's thread: recorded audio is ready to be taken.
  void on_read() {
    const char* source = m_role == "mic" ? "mic" : "system";
    for (;;) {
      const void* data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(m_stream, &data, &size) < 0 || size == 0) return;
      // A hole (no data) is dropped like the rest of what is not wanted.
      if (data && !m_stopped->load() && !(m_paused && m_paused->load())) {
        std::vector<float> samples =
            convert_samples_to_f32({static_cast<const std::uint8_t*>(data), size}, m_format);
        if (!samples.empty())
          m_sender.try_send({std::move(samples), source, unix_seconds_now(), m_audio_format});
      }
      pa_stream_drop(m_stream);
    }
  }

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  std::string m_role;
  SampleFormat m_format = SampleFormat::Other;
  AudioFormat m_audio_format;
  ChunkSender m_sender;
  std::shared_ptr<std::atomic<bool>> m_paused;
  std::shared_ptr<std::atomic<bool>> m_stopped;
  std::function<void(std::string_view, std::string_view)> m_on_failed;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_context_ready = false, m_stream_ready = false, m_broken = false, m_releasing = false;
  bool m_pinged = false, m_answered = false;
  int m_error = 0;
};

class PulseCapture final : public CaptureHandle {
 public:
  PulseCapture(std::shared_ptr<std::atomic<bool>> stopped, std::unique_ptr<PulseStream> mic,
               std::unique_ptr<PulseStream> system)
      : m_stopped(std::move(stopped)), m_mic(std::move(mic)), m_system(std::move(system)) {}
  ~PulseCapture() override { release(); }

  std::optional<std::string> stop() override {
    m_stopped->store(true);
    // One round trip per connection, all within one limit: a server that does not answer
    // has stopped, and what it still holds of the capture is lost.
    bool silent = false;
    auto deadline = std::chrono::steady_clock::now() + kStopAnswerLimit;
    for (auto* stream : {m_mic.get(), m_system.get()})
      if (stream) stream->ping();
    for (auto* stream : {m_mic.get(), m_system.get()})
      if (stream && stream->ping_answer(deadline) == Answer::Silent) silent = true;
    release();
    if (silent) {
      host::log::error("[audio_capture/windows] " + std::string(kServerSilent), kLogTarget);
      return std::string(kServerSilent);
    }
    return std::nullopt;
  }
  std::vector<std::string> sources() const override {
    std::vector<std::string> out;
    if (m_mic) out.push_back("mic");
    if (m_system) out.push_back("system");
    return out;
  }

 private:
  void release() {
    m_stopped->store(true);
    if (m_mic) m_mic->release();
    if (m_system) m_system->release();
    m_mic.reset();
    m_system.reset();
  }

  std::shared_ptr<std::atomic<bool>> m_stopped;
  std::unique_ptr<PulseStream> m_mic, m_system;
};

}  // namespace

CaptureResult start_pulse_capture(CaptureRequest request) {
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // Everything opened so far is released on every early return (the streams' destructors
  // stop and join them).
  auto fail = [&](std::string error) -> CaptureResult {
    stopped->store(true);
    request.sender.reset();
    return error;
  };
  auto view_or_error = query_server();
  if (auto* error = std::get_if<std::string>(&view_or_error)) return fail(*error);
  ServerView& view = std::get<ServerView>(view_or_error);

  auto find = [&](const std::string& name) -> const SourceInfo* {
    for (const auto& s : view.sources)
      if (s.name == name) return &s;
    return nullptr;
  };
  const SourceInfo* mic_source = view.default_source.empty() ? nullptr : find(view.default_source);
  if (!mic_source) return fail(std::string(kNoDefaultInput));
  auto mic = PulseStream::open(*mic_source, "mic", request, stopped);
  if (auto* error = std::get_if<std::string>(&mic)) return fail(*error);

  std::unique_ptr<PulseStream> system;
  for (const auto& source : view.sources) {
    if (lower(source.name).find("loopback") == std::string::npos &&
        lower(source.description).find("loopback") == std::string::npos)
      continue;
    auto opened = PulseStream::open(source, "system", request, stopped);
    if (auto* stream = std::get_if<std::unique_ptr<PulseStream>>(&opened)) {
      system = std::move(*stream);
      break;
    }
  }
  if (!system) {
    host::log::warn(kNoLoopbackWarning, kLogTarget);
    // A desktop's system audio is the monitor of its default sink; it is used unless it is
    // already the microphone.
    const SourceInfo* monitor =
        view.default_sink_monitor.empty() ? nullptr : find(view.default_sink_monitor);
    if (monitor && monitor->name != mic_source->name) {
      auto opened = PulseStream::open(*monitor, "system", request, stopped);
      if (auto* stream = std::get_if<std::unique_ptr<PulseStream>>(&opened)) {
        system = std::move(*stream);
        host::log::info("[audio_capture/windows] capturing system audio from " + monitor->name,
                        kLogTarget);
      }
    }
  }
  request.sender.reset();
  return std::make_unique<PulseCapture>(
      stopped, std::move(std::get<std::unique_ptr<PulseStream>>(mic)), std::move(system));
}

}  // namespace vora::audio_capture

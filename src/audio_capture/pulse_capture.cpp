// The capture on a PulseAudio server. The server is asked once, at start, for its default
// source, its default sink and its sources; each chosen source is then recorded in its own
// native sample format through a simple-API stream read by a thread of its own, in fragments
// of 20 ms so that the channel receives small, steady chunks.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "audio_capture/capture.h"
#include "host/core/log.h"

namespace vora::audio_capture {

namespace {

using namespace std::chrono_literals;

constexpr auto kServerQueryLimit = 5s;
constexpr pa_usec_t kFragment = 20'000;  // µs of audio per read
constexpr const char* kClientName = "Vora";

std::string backend_error(int error) { return std::string(kBackendError) + pa_strerror(error); }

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

// One record stream and the thread that reads it.
class PulseStream {
 public:
  static std::variant<std::unique_ptr<PulseStream>, std::string> open(
      const SourceInfo& source, std::string role, const CaptureRequest& request,
      std::shared_ptr<std::atomic<bool>> stopped) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &source.spec));
    int error = 0;
    std::string stream_name = "meeting " + role;
    pa_simple* simple = pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD, source.name.c_str(),
                                      stream_name.c_str(), &source.spec, nullptr, &attr, &error);
    if (!simple) return backend_error(error);
    auto stream = std::unique_ptr<PulseStream>(new PulseStream);
    stream->m_simple = simple;
    stream->m_role = std::move(role);
    stream->m_format = sample_format_of(source.spec.format);
    stream->m_audio_format = {source.spec.rate, source.spec.channels};
    stream->m_fragment_bytes = attr.fragsize;
    stream->m_sender = request.sender;
    stream->m_paused = request.paused;
    stream->m_stopped = std::move(stopped);
    stream->m_on_failed = request.on_stream_failed;
    stream->m_thread = std::thread([s = stream.get()] { s->read_loop(); });
    return stream;
  }

  ~PulseStream() { release(); }

  // Waits for the audio thread, then frees the stream with everything its reader held.
  void release() {
    if (m_thread.joinable()) m_thread.join();
    if (m_simple) pa_simple_free(m_simple);
    m_simple = nullptr;
    m_sender.reset();
  }

  const std::string& role() const { return m_role; }

 private:
  PulseStream() = default;

  void read_loop() {
    std::vector<std::uint8_t> buffer(m_fragment_bytes);
    const char* source = m_role == "mic" ? "mic" : "system";
    while (!m_stopped->load()) {
      int error = 0;
      if (pa_simple_read(m_simple, buffer.data(), buffer.size(), &error) < 0) {
        if (m_stopped->load()) return;
        std::string text = error == PA_ERR_CONNECTIONTERMINATED || error == PA_ERR_KILLED ||
                                   error == PA_ERR_NOENTITY
                               ? std::string(kDeviceGone)
                               : backend_error(error);
        host::log::error(std::string(m_role == "mic" ? "[audio_capture/windows] mic stream error: "
                                                     : "[audio_capture/windows] loopback error: ") +
                             text,
                         kLogTarget);
        if (m_on_failed) m_on_failed(source, text);
        return;
      }
      if (m_stopped->load()) return;
      if (m_paused && m_paused->load()) continue;
      std::vector<float> samples = convert_samples_to_f32(buffer, m_format);
      if (samples.empty()) continue;
      m_sender.try_send({std::move(samples), source, unix_seconds_now(), m_audio_format});
    }
  }

  pa_simple* m_simple = nullptr;
  std::string m_role;
  SampleFormat m_format = SampleFormat::Other;
  AudioFormat m_audio_format;
  std::size_t m_fragment_bytes = 0;
  ChunkSender m_sender;
  std::shared_ptr<std::atomic<bool>> m_paused;
  std::shared_ptr<std::atomic<bool>> m_stopped;
  std::function<void(std::string_view, std::string_view)> m_on_failed;
  std::thread m_thread;
};

class PulseCapture final : public CaptureHandle {
 public:
  PulseCapture(std::shared_ptr<std::atomic<bool>> stopped, std::unique_ptr<PulseStream> mic,
               std::unique_ptr<PulseStream> system)
      : m_stopped(std::move(stopped)), m_mic(std::move(mic)), m_system(std::move(system)) {}
  ~PulseCapture() override { stop(); }

  void stop() override {
    m_stopped->store(true);
    if (m_mic) m_mic->release();
    if (m_system) m_system->release();
    m_mic.reset();
    m_system.reset();
  }
  std::vector<std::string> sources() const override {
    std::vector<std::string> out;
    if (m_mic) out.push_back("mic");
    if (m_system) out.push_back("system");
    return out;
  }

 private:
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

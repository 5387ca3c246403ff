/*
 * Runs a private PulseAudio main loop on the calling thread: it connects, waits until the context
 * is ready, requests the sink list, counts the entries and turns the count into the answer. Both
 * waits share one deadline, so time spent connecting is taken from the time left for the list.
 * Once the loop exists, each exit goes through `finish`, which releases the context before the
 * loop it runs on.
 */
#include "audio_capture/sound_output.h"

#include <pulse/pulseaudio.h>

#include <thread>

namespace vora::audio_capture {

SoundOutput pulse_sound_output(std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  struct Query {
    int sinks = 0;
    bool done = false;
    bool failed = false;
  } q;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return SoundOutput::Unknown;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vora");
  auto finish = [&](SoundOutput answer) {
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer;
  };
  if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return finish(SoundOutput::Unknown);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Iterates the loop without blocking until `ready` holds; false once the deadline passed or
  // the connection failed.
  auto run_until = [&](auto ready) {
    while (!ready()) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  if (!run_until([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }))
    return finish(SoundOutput::Unknown);
  pa_operation* list = pa_context_get_sink_info_list(
      context,
      [](pa_context*, const pa_sink_info*, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (eol < 0) q->failed = true;
        // Called with eol 0 for each sink, then once with a nonzero eol and no sink: two sinks
        // give 0, 0, 1, leaving `sinks` at 2.
        if (eol != 0)
          q->done = true;
        else
          ++q->sinks;
      },
      &q);
  if (!list) return finish(SoundOutput::Unknown);
  // This drops only our reference; the request stays pending and its callback runs inside
  // `run_until`.
  pa_operation_unref(list);
  if (!run_until([&] { return q.done; }) || q.failed) return finish(SoundOutput::Unknown);
  return finish(q.sinks > 0 ? SoundOutput::Present : SoundOutput::Missing);
}

}  // namespace vora::audio_capture

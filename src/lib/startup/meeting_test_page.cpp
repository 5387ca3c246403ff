#ifdef VORA_TEST_HOOKS

#include "startup/meeting_test_page.h"

#include "host/core/test_hooks.h"

#include <string_view>

namespace vora {

namespace {

constexpr std::string_view kPagePath = "/__test__/meeting.html";
constexpr std::string_view kScriptPath = "/__test__/meeting.js";

constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>meeting probe</title></head>
<body>meeting probe<script src="/__test__/meeting.js"></script></body></html>)HTML";

constexpr std::string_view kScript = R"JS(
const host = window.__VORA_HOST__;
const params = new URLSearchParams(location.search);
const hold = Number(params.get("hold") || 0);
const stopOnError = params.get("stopOnError") === "1";
const closeAfter = Number(params.get("closeAfter") || 0);
const stopAfterStep = params.get("stopAfterStep");
const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
const settle = (p) => p.then((v) => "resolved " + JSON.stringify(v), (e) => "rejected " + e);
let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  const answer = await settle(host.invoke("stop_meeting_capture"));
  await report("stop " + answer + " at " + Date.now());
  await report("status-after " + await host.invoke("get_capture_status"));
}
(async () => {
  try {
    await host.listen("meeting_segment", (e) => { report("segment " + JSON.stringify(e.payload)); });
    await host.listen("meeting_transcript_ready", (e) => {
      report("transcript " + JSON.stringify(e.payload));
      // Like the front end, the probe tells the host it has nothing more to do with it.
      host.emit("meeting_notes_settled", { captureId: e.payload.captureId });
    });
    await host.listen("meeting_capture_error", (e) => {
      report("capture-error " + JSON.stringify(e.payload));
      if (stopOnError) stop();
    });
    await report("status-before " + await host.invoke("get_capture_status"));
    const started = await settle(host.invoke("start_meeting_capture", { googleSttKey: "" }));
    await report("start " + started + " at " + Date.now());
    if (!started.startsWith("resolved")) return;
    await report("status " + await host.invoke("get_capture_status"));
    if (hold > 0) setTimeout(stop, hold);
    if (stopAfterStep) {
      // The test has done something to the sound server meanwhile.
      await host.invoke("plugin:vora-shell-test|wait_step", { name: stopAfterStep });
      await report("status-after-step " + await host.invoke("get_capture_status"));
      await report("stopping at " + Date.now());
      const stopping = stop();
      // Asked while the stop is under way.
      await new Promise((r) => setTimeout(r, 500));
      await report("status-during-stop " + await host.invoke("get_capture_status"));
      await stopping;
    }
    if (closeAfter > 0) setTimeout(() => host.invoke("plugin:vora-test|close_window", { label: "main" }), closeAfter);
  } catch (e) {
    await report("probe-error " + e);
  }
})();
)JS";

}  // namespace

std::unique_ptr<host::AssetProvider> with_meeting_test_page(
    std::unique_ptr<host::AssetProvider> inner) {
  return host::test_hooks::with_test_files(std::move(inner),
                                           {{kPagePath, kPage}, {kScriptPath, kScript}});
}

}  // namespace vora

#endif

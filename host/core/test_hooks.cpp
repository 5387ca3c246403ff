/*
 * Gives a test run extra pages and a command service, so that the host can be driven from inside a
 * real page; built only with VORA_TEST_HOOKS. Three asset overlays wrap another provider, answer
 * their own paths first and pass the rest on. The probe page calls the commands of the "vora-test"
 * service, which appends the page's reports, and the app events it listens for, to a text file.
 * That file is the record of the run.
 */
#ifdef VORA_TEST_HOOKS

#include "host/core/test_hooks.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "host/core/app.h"
#include "host/core/content_policy.h"
#include "host/core/log.h"

namespace host::test_hooks {

namespace {

// The query string picks the mode, with "checks" as the default and for unknown names. settle()
// turns a rejection into text, so a failed call is reported and the next still runs, and the
// checks await their reports to keep the lines in order. The unlisten check expects count=1, since
// the second event comes after unlisten(). In bench a default pipe round is 64 batches of 64, or
// 4096 calls. The audio mode's WAV has 800 samples at 8000 Hz, 0.1 s in 44 + 1600 bytes.
constexpr std::string_view kProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title></head>
<body style="background:#000;color:#fff">probe
<script>
const host = window.__VORA_HOST__;
const params = new URLSearchParams(location.search);
const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
const settle = (p) => p.then((v) => "resolved " + JSON.stringify(v), (e) => "rejected " + (typeof e) + " " + e);
const raw = (message) => window.webkit.messageHandlers.vora.postMessage(message)
  .then((r) => "reply " + r, (e) => "error " + e);

async function checks() {
  await report("loaded " + location.origin + " frozen=" + Object.isFrozen(host) + " version=" + host.version
    + " secure=" + window.isSecureContext);
  host.listen("deep-link://new-url", (e) => { report("deep-link " + JSON.stringify(e)); });
  await report("echo " + await settle(host.invoke("plugin:vora-test|echo", { value: { a: [1, "x", null], s: "é✓" } })));
  await report("fail " + await settle(host.invoke("plugin:vora-test|fail", { message: "boom: it failed" })));
  await report("unknown-app " + await settle(host.invoke("no_such_command")));
  await report("unknown-service " + await settle(host.invoke("plugin:nope|x", {})));
  await report("unknown-plugin-command " + await settle(host.invoke("plugin:vora-test|nope", {})));
  await report("no-bar " + await settle(host.invoke("plugin:vora-test", {})));
  await report("wrong-type " + await settle(host.invoke("plugin:vora-test|fail", { message: 42 })));
  await report("missing-arg " + await settle(host.invoke("plugin:vora-test|fail", {})));
  await report("args-array " + await settle(host.invoke("plugin:vora-test|echo", [1, 2])));
  await report("cmd-number " + await settle(host.invoke(7)));
  const cyclic = {}; cyclic.self = cyclic;
  await report("cyclic " + await settle(host.invoke("plugin:vora-test|echo", { value: cyclic })));
  await report("forged-key " + await raw(JSON.stringify({ kind: "invoke", cmd: "plugin:vora-test|report", args: { line: "FORGED" }, key: "00" })));
  await report("no-key " + await raw(JSON.stringify({ kind: "emit", event: "probe://page-event", payload: "FORGED" })));
  await report("not-string " + await raw({ kind: "invoke" }));
  await report("not-json " + await raw("{kind:"));
  await report("not-object " + await raw("[1,2,3]"));
  const huge = "x".repeat(65 * 1024 * 1024);
  await report("huge " + await settle(host.invoke("plugin:vora-test|echo", { value: huge })));
  const big = "y".repeat(4 * 1024 * 1024);
  await report("big " + await settle(host.invoke("plugin:vora-test|echo", { value: big }).then((v) => v.length)));
  await report("after-bad-input " + await settle(host.invoke("plugin:vora-test|echo", { value: 1 })));
  const arrived = new Promise((resolve) => { host.listen("probe://from-worker", resolve); });
  await report("emit-from-worker " + await settle(host.invoke("plugin:vora-test|emit_from_worker", { event: "probe://from-worker", payload: { n: 7 } })));
  await report("event " + JSON.stringify(await arrived));
  let count = 0;
  const unlisten = await host.listen("probe://twice", () => { count++; });
  await host.invoke("plugin:vora-test|emit_from_worker", { event: "probe://twice", payload: 1 });
  await new Promise((r) => setTimeout(r, 200));
  unlisten(); unlisten();
  await new Promise((r) => setTimeout(r, 50));
  await host.invoke("plugin:vora-test|emit_from_worker", { event: "probe://twice", payload: 2 });
  await new Promise((r) => setTimeout(r, 200));
  await report("unlisten count=" + count);
  await report("page-emit " + await settle(host.emit("probe://page-event", { x: 1 })));
  const own = new Promise((resolve) => { host.listen("probe://own", resolve); });
  await host.emit("probe://own", "hello");
  await report("own-event " + JSON.stringify(await own));
  await report("done");
}

// The same loop as the bare WebKitGTK program's reply loop, against a no-op command: batches
// of sequential calls and of 64 calls in flight, each batch timed as a whole (the page's clock
// ticks in whole milliseconds).
async function bench() {
  const call = () => host.invoke("plugin:vora-test|noop");
  const SEQ = Number(params.get("seq") || 2000), ROUNDS = Number(params.get("rounds") || 5);
  const WIDTH = 64, PIPE = Number(params.get("pipe") || 64);
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  for (let i = 0; i < 500; i++) await call();
  for (let i = 0; i < 20; i++) await Promise.all(Array.from({ length: WIDTH }, call));
  const seq = [], pipe = [];
  for (let r = 0; r < ROUNDS; r++) {
    let t = performance.now();
    for (let i = 0; i < SEQ; i++) await call();
    seq.push(SEQ / (performance.now() - t) * 1000);
    t = performance.now();
    for (let b = 0; b < PIPE; b++) await Promise.all(Array.from({ length: WIDTH }, call));
    pipe.push(PIPE * WIDTH / (performance.now() - t) * 1000);
  }
  await report(`invoke seq_per_s=${median(seq).toFixed(0)} pipe_per_s=${median(pipe).toFixed(0)}`);
}

(async () => {
  const mode = params.get("mode") || "checks";
  try {
    if (mode === "bench") await bench();
    else if (mode === "idle") { await host.emit("app-ready", null); }
    else if (mode === "audio") {
      // No user gesture has happened: an audio context and an audio element start anyway.
      const ctx = new AudioContext();
      await Promise.race([ctx.resume(), new Promise((r) => setTimeout(r, 1000))]);
      await report("audio-context " + ctx.state);
      const rate = 8000, n = 800, wav = new DataView(new ArrayBuffer(44 + 2 * n));
      const text = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
      text(0, "RIFF"); wav.setUint32(4, 36 + 2 * n, true); text(8, "WAVEfmt ");
      wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
      wav.setUint32(24, rate, true); wav.setUint32(28, 2 * rate, true); wav.setUint16(32, 2, true);
      wav.setUint16(34, 16, true); text(36, "data"); wav.setUint32(40, 2 * n, true);
      for (let i = 0; i < n; i++) wav.setInt16(44 + 2 * i, Math.round(8000 * Math.sin(i / 4)), true);
      const audio = new Audio(URL.createObjectURL(new Blob([wav.buffer], { type: "audio/wav" })));
      await report("audio-element " + await audio.play().then(() => "playing", (e) => "refused " + e.name));
    }
    else if (mode === "lane") {
      // Ten calendar calls whose child never answers; the page's files and SQL must still answer.
      let pending = 10;
      const calls = Array.from({ length: 10 }, () =>
        settle(host.invoke("get_calendar_events", { days: 7 }).finally(() => { pending--; })));
      await report("lane-busy " + await settle(host.invoke("get_calendar_events", { days: 3 })));
      const fetched = await fetch("/__test__/probe.html?fresh=" + Date.now()).then((r) => r.status, (e) => "error " + e);
      await host.invoke("plugin:sql|load", { db: "sqlite:vora.db" });
      const sql = await settle(host.invoke("plugin:sql|select", { db: "sqlite:vora.db", query: "SELECT 41 + 1 AS n", values: [] }));
      await report("lane-served fetch=" + fetched + " sql=" + sql + " calendar-pending=" + pending);
      await report("lane-calendar " + [...new Set(await Promise.all(calls))].join(" | "));
    }
    else if (mode === "fetch") {
      await report("fetch " + await fetch(params.get("url")).then((r) => r.status, (e) => "error " + e));
    }
    else if (mode === "close") {
      const lines = [[0, "[probe] trace line"], [1, "[probe] debug line"], [2, "[probe] info line"], [3, "[probe] warn line"]];
      for (const [level, message] of lines) await host.invoke("plugin:vora-test|log", { level, message });
      await report("closing");
      await host.invoke("plugin:vora-test|close_window", { label: "main" });
    }
    else await checks();
  } catch (e) {
    await report("probe-error " + e);
  }
})();
</script></body></html>)HTML";

// Adds the probe page at kProbePath to whatever inner serves. inner may be null: the page is then
// the sole asset.
class ProbeOverlay final : public AssetProvider {
 public:
  // The hashes are computed from the same constant that get() serves, so an edit of the page can't
  // leave them stale.
  explicit ProbeOverlay(std::unique_ptr<AssetProvider> inner)
      : m_inner(std::move(inner)), m_probe_hashes(inline_script_hashes(kProbePage)) {}
  void setup() override {
    if (m_inner) m_inner->setup();
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    // An exact match, tried before inner, so the probe hides an inner asset of the same path. The
    // view's bytes end before the literal's terminating zero.
    if (path == kProbePath) return std::vector<std::uint8_t>(kProbePage.begin(), kProbePage.end());
    return m_inner ? m_inner->get(path) : std::nullopt;
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn)
      const override {
    // The probe page is left out: a caller that walks the assets sees only inner's, though get()
    // answers for the page.
    if (m_inner) m_inner->iterate(fn);
  }
  std::vector<CspHashEntry> csp_hashes(std::string_view page) const override {
    auto hashes = m_inner ? m_inner->csp_hashes(page) : std::vector<CspHashEntry>{};
    // The probe's own inline script, so that it runs under the program's content policy.
    if (page == kProbePath)
      for (const auto& hash : m_probe_hashes) hashes.push_back({CspHashEntry::Kind::Script, hash});
    return hashes;
  }

 private:
  std::unique_ptr<AssetProvider> m_inner;
  std::vector<std::string> m_probe_hashes;
};

// Serves texts held in memory over inner's assets. Neither iterate() nor csp_hashes() mentions
// them, so an inline script in a test file gets no hash from here.
class TestFilesOverlay final : public AssetProvider {
 public:
  TestFilesOverlay(std::unique_ptr<AssetProvider> inner, std::vector<TestFile> files)
      : m_inner(std::move(inner)), m_files(std::move(files)) {}
  void setup() override {
    if (m_inner) m_inner->setup();
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    // With two files of one path, the first in the list wins. Every request gets a fresh copy of
    // the bytes.
    for (const auto& file : m_files)
      if (path == file.path) return std::vector<std::uint8_t>(file.text.begin(), file.text.end());
    return m_inner ? m_inner->get(path) : std::nullopt;
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn)
      const override {
    if (m_inner) m_inner->iterate(fn);
  }
  std::vector<CspHashEntry> csp_hashes(std::string_view page) const override {
    return m_inner ? m_inner->csp_hashes(page) : std::vector<CspHashEntry>{};
  }

 private:
  std::unique_ptr<AssetProvider> m_inner;
  std::vector<TestFile> m_files;
};

// Serves files from a directory on disk for paths under kTestDirectoryPrefix. They are read at
// each request, so a file changed during the run is served in its new form.
class TestDirectoryOverlay final : public AssetProvider {
 public:
  TestDirectoryOverlay(std::unique_ptr<AssetProvider> inner, std::filesystem::path directory)
      : m_inner(std::move(inner)), m_directory(std::move(directory)) {}
  void setup() override {
    if (m_inner) m_inner->setup();
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    // A path with the prefix never reaches inner: a refused or absent file gives nullopt even if
    // inner has that path.
    if (path.starts_with(kTestDirectoryPrefix)) {
      std::filesystem::path relative(path.substr(kTestDirectoryPrefix.size()));
      // Checked part by part before the disk is touched, so "a/../b" is refused though it would
      // stay inside the directory. A trailing slash, as in "a/", yields an empty last part and is
      // refused too.
      for (const auto& part : relative)
        if (part == ".." || part == "." || part.empty()) return std::nullopt;
      // An empty path has no parts and passes the loop, hence the check here. An absolute one is
      // refused because operator/ would drop m_directory: "/base" / "/etc/x" is "/etc/x".
      if (relative.empty() || relative.is_absolute()) return std::nullopt;
      std::ifstream file(m_directory / relative, std::ios::binary);
      if (!file) return std::nullopt;
      return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
    return m_inner ? m_inner->get(path) : std::nullopt;
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn)
      const override {
    if (m_inner) m_inner->iterate(fn);
  }
  std::vector<CspHashEntry> csp_hashes(std::string_view page) const override {
    return m_inner ? m_inner->csp_hashes(page) : std::vector<CspHashEntry>{};
  }

 private:
  std::unique_ptr<AssetProvider> m_inner;
  std::filesystem::path m_directory;
};

// Wall-clock time, which, unlike the steady clock, can be compared with a time taken in another
// process.
std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The command side of the probe, reached as "plugin:vora-test|<command>". Some handlers and
// listeners capture this, so the object must stay alive and at one address while the app can still
// call them.
class TestService final : public CommandService {
 public:
  // Append mode keeps the lines of an earlier run with the same path, so a restart adds to the
  // record.
  explicit TestService(std::filesystem::path report)
      : CommandService("vora-test"), m_report(report, std::ios::app) {
    add("report", [this](App&, const Invoke& invoke) -> json {
      write(invoke.arg<std::string>("line"));
      return nullptr;
    });
    add("echo", [](App&, const Invoke& invoke) -> json { return invoke.arg<json>("value"); });
    // Does no work, so the page's bench mode times little beyond the call itself.
    add("noop", [](App&, const Invoke&) -> json { return nullptr; });
    // Never returns a value: the message goes through CommandService's exception conversion and
    // reaches reject() as what().
    add("fail", [](App&, const Invoke& invoke) -> json {
      throw std::runtime_error(invoke.arg<std::string>("message"));
    });
    // Runs as a task so that emit() is called off the main thread. The answer names the thread the
    // body ran on, which lets the page confirm it.
    add(
        "emit_from_worker",
        [](App& app, const Invoke& invoke) -> json {
          app.emit(invoke.arg<std::string>("event"), invoke.arg<json>("payload"));
          return app.on_main_thread() ? "main" : "worker";
        },
        RunOn::Task);
    add("log", [](App&, const Invoke& invoke) -> json {
      // The number is cast, not mapped, so the page's 0 for trace up to 3 for warn depend on the
      // enum's values.
      log::write(log::Level(invoke.arg<int>("level")), "app_lib",
                 invoke.arg<std::string>("message"));
      return nullptr;
    });
    add("close_window", [](App& app, const Invoke& invoke) -> json {
      auto label = invoke.arg<std::string>("label");
      // The label is captured by copy because the posted function may run after this handler's
      // locals are gone. The window is looked up inside it, so one that has closed by then is
      // skipped rather than reached through an old pointer.
      app.run_on_main([&app, label] {
        if (Window* w = app.window(label)) w->close();
      });
      return nullptr;
    });
    add("window_state", [](App& app, const Invoke& invoke) -> json {
      Window* w = app.window(invoke.arg<std::string>("label"));
      if (!w) return nullptr;
      return json{{"label", w->label()}, {"visible", w->is_visible()}, {"url", w->url()}};
    });
    // How many listeners the calling page has for `event`: a test waits for the page to listen
    // before it sends what the page reacts to.
    add("page_listeners", [](App& app, const Invoke& invoke) -> json {
      return app.page_listener_count(invoke.source().webview_label, invoke.arg<std::string>("event"));
    });
    add("exit_now",
        [](App& app, const Invoke& invoke) -> json { app.exit_now(invoke.arg<int>("code")); });
  }

  void start(App& app) override {
    write("started");
    // The window is the one whose page sent the event, or "main" when the event has no source
    // label.
    app.listen("app-ready", [this](App& app, const Event& event) {
      Window* w = app.window(event.source_label.empty() ? "main" : event.source_label);
      if (w)
        write("window " + w->label() + " title=" + w->title() + " visible=" +
              (w->is_visible() ? "true" : "false") + " min=" + std::to_string(w->min_size().first) +
              "x" + std::to_string(w->min_size().second));
      // Written even without a window, with "?" for the address. A page that sends app-ready again
      // adds another line with a new time.
      write("app-ready " + (w ? w->url() : std::string("?")) + " " + std::to_string(unix_ms()));
      // A script run in the page once it is ready (VORA_TEST_INJECT), as an attacker's
      // injected markup would run it.
      if (const char* inject = std::getenv("VORA_TEST_INJECT"); inject && w)
        w->evaluate_script(inject);
    });
    // The checks page sends this event in two ways: as a raw message without a key and with
    // payload "FORGED", and through host.emit() with {"x":1}. The payload on the line shows which
    // of them was delivered.
    app.listen("probe://page-event", [this](App&, const Event& event) {
      write("page-event " + event.payload.dump() + " from=" + event.source_label);
    });
  }

 private:
  // Commands and listeners share the stream, so the lock keeps each line whole. The flush makes
  // each line readable from outside while the program runs, and keeps it in the file if the
  // program exits abruptly.
  void write(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_report << line << '\n';
    m_report.flush();
  }

  std::mutex m_mutex;
  std::ofstream m_report;
};

}  // namespace

// Overlays can be stacked: the one applied last is asked first, and its own paths win.
std::unique_ptr<AssetProvider> with_probe_page(std::unique_ptr<AssetProvider> inner) {
  return std::make_unique<ProbeOverlay>(std::move(inner));
}

std::unique_ptr<AssetProvider> with_test_files(std::unique_ptr<AssetProvider> inner,
                                               std::vector<TestFile> files) {
  return std::make_unique<TestFilesOverlay>(std::move(inner), std::move(files));
}

std::unique_ptr<AssetProvider> with_test_directory(std::unique_ptr<AssetProvider> inner,
                                                   std::filesystem::path directory) {
  return std::make_unique<TestDirectoryOverlay>(std::move(inner), std::move(directory));
}

std::unique_ptr<Service> make_test_service(std::filesystem::path report) {
  return std::make_unique<TestService>(std::move(report));
}

}  // namespace host::test_hooks

#endif

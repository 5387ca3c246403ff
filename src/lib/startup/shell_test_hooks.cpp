/*
 * Lets a host test drive the real shell from inside a page and read back what the shell did. The
 * page's script registers its listeners, announces itself, then halts at named steps; the test
 * releases a step by creating a file of that name, which the wait_step command polls for. Between
 * steps the script acts through host events and the service's commands, and sends its findings as
 * text lines to a separate report command. Tray commands look the tray up afresh on each call,
 * while the log of tray changes is shared between calls and the voice-state listener under one
 * mutex.
 */
#ifdef VORA_TEST_HOOKS

#include "startup/shell_test_hooks.h"

#include "host/core/test_hooks.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

#include "host/core/app.h"
#include "host/core/shell.h"
#include "shell/handlers.h"

namespace vora::shell {

namespace {

using json = nlohmann::json;

// The page text below names the script's path literally, so the two have to change together.
constexpr std::string_view kPath = "/__test__/shell.html";
constexpr std::string_view kScriptPath = "/__test__/shell.js";

// The script is a file of its own, so the page runs under any content policy that admits the
// program's own scripts.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>shell</title></head>
<body style="background:#000;color:#fff">shell
<a id="out" href="https://example.test/page?q=1" target="_blank">out</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<script src="/__test__/shell.js"></script></body></html>)HTML";

// Listeners are registered before "app-ready" goes out, so an event sent in answer to it finds
// them in place. A step reports "waiting <name>" before it blocks, which tells the test when to
// create the file. Expected refusals pass through settle and become a "rejected ..." line; another
// failure lands in the catch and ends the walk. Quitting comes last because nothing can be
// reported after it.
constexpr std::string_view kScript = R"JS(
const host = window.__VORA_HOST__;
const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
const t = (cmd, args) => host.invoke("plugin:vora-shell-test|" + cmd, args || {});
const step = async (name) => { await report("waiting " + name); await t("wait_step", { name }); };
const settle = (p) => p.then((v) => "resolved " + JSON.stringify(v), (e) => "rejected " + e);
(async () => {
  try {
    for (const name of ["vora://toggle", "vora://navigate", "vora://clipboard", "deep-link://new-url"])
      await host.listen(name, async (e) => {
        const visible = await t("window_visible");
        await report("event " + name + " " + JSON.stringify(e.payload) + " visible=" + visible);
      });
    await host.emit("app-ready", null);
    await report("ready");
    await step("hide");
    await t("hide_window");
    await report("hidden visible=" + await t("window_visible"));
    await step("voice");
    await host.emit("vora://voice-state", "listening");
    await new Promise((r) => setTimeout(r, 300));
    await report("tray " + JSON.stringify(await t("tray_state")));
    await step("respond");
    await t("hide_window");
    await host.emit("vora://response", "first line\nsecond \"quoted\"");
    await report("responded");
    await step("links");
    document.getElementById("out").click();
    document.getElementById("file").click();
    await report("open-file " + await settle(host.invoke("plugin:opener|open_url", { url: "file:///etc/hostname" })));
    await step("clipboard-on");
    await host.emit("vora://clipboard-switch", true);
    await report("switch on");
    await step("clipboard-off");
    await host.emit("vora://clipboard-switch", false);
    await report("switch off");
    await step("sign-in");
    await report("nonce " + await host.invoke("begin_sign_in_request"));
    await report("waiting dialog");
    const path = await t("wait_step", { name: "dialog" });
    await report("read-before " + await settle(host.invoke("plugin:fs|read_text_file", { path })));
    await report("dialog-open");
    const picked = await host.invoke("plugin:dialog|open", { options: { title: "Pick a file" } });
    await report("picked " + JSON.stringify(picked));
    await report("read-after " + await settle(host.invoke("plugin:fs|read_text_file", { path })));
    await step("quit");
    await report("quitting");
    await t("tray_menu", { id: "quit" });
  } catch (e) {
    await report("page-error " + e);
  }
})();
)JS";

// The tray's tooltip and its listen entry, "<tooltip> | <entry>"; empty without a tray.
std::string tray_line(host::App& app) {
  host::TrayIcon* tray = host::trays(app).find(kTrayId);
  if (!tray) return {};
  std::string line = tray->tooltip() + " | ";
  // The suffix includes its leading space, so an entry reading just "Listening" does not match;
  // the first match wins.
  for (const auto& item : tray->menu())
    if (item->kind() != host::MenuItem::Kind::Separator && item->text().ends_with(" Listening"))
      return line + item->text();
  // A tray without such an entry still gives "<tooltip> | ", which differs from the empty line of
  // a missing tray.
  return line;
}

// Every state the tray takes, as it takes it: a host listener of the voice-state event added
// after the shell's own, so it reads the tray once the shell has changed it. A page polling the
// tray instead misses a state shorter than its polls.
struct TrayChanges {
  // Guards both fields below. It is not recursive, so record must be called without it held.
  std::mutex mutex;
  bool watching = false;
  std::vector<json> changes;  // {"tray": line, "at": unix ms}
  void record(host::App& app) {
    std::string line = tray_line(app);
    std::lock_guard lock(mutex);
    // Drops consecutive repeats alone: the lines A, A, B, A are kept as A, B, A, so a return to an
    // earlier state stays visible.
    if (!changes.empty() && changes.back()["tray"] == line) return;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    changes.push_back({{"tray", line}, {"at", now.count()}});
  }
};

// The handlers capture the steps path and the change log by value rather than `this`, so they do
// not depend on the service object's lifetime.
class ShellTestService final : public host::CommandService {
 public:
  explicit ShellTestService(std::filesystem::path steps) : CommandService("vora-shell-test") {
    // The first call starts the watch (the shell's listener is there by then: setup runs
    // before any page) with the tray as it is; each call answers the changes from `since` on.
    add("tray_changes", [changes = m_tray](host::App& app, const host::Invoke& invoke) -> json {
      bool start = false;
      {
        std::lock_guard lock(changes->mutex);
        // The exchange hands back the old flag, so the first caller alone gets start = true and
        // one listener is added even if calls overlap. The block ends before record runs, as
        // record takes the same mutex.
        start = !std::exchange(changes->watching, true);
      }
      if (start) {
        changes->record(app);
        app.listen(std::string(kVoiceStateEvent),
                   [changes](host::App& app, const host::Event&) { changes->record(app); });
      }
      // With three changes logged, since = 1 answers the second and third, and since = 3 or more
      // answers an empty array. A caller can therefore poll with the count it has received so far.
      std::size_t since = invoke.arg<std::size_t>("since");
      std::lock_guard lock(changes->mutex);
      json out = json::array();
      for (std::size_t i = since; i < changes->changes.size(); ++i)
        out.push_back(changes->changes[i]);
      return out;
    });
    add("hide_window", [](host::App& app, const host::Invoke&) -> json {
      if (host::Window* w = app.window(kMainWindow)) w->hide();
      return nullptr;
    });
    add("window_visible", [](host::App& app, const host::Invoke&) -> json {
      host::Window* w = app.window(kMainWindow);
      // A missing window counts as not visible.
      return w && w->is_visible();
    });
    add("tray_state", [](host::App& app, const host::Invoke&) -> json {
      host::TrayIcon* tray = host::trays(app).find(kTrayId);
      if (!tray) return nullptr;
      json items = json::array();
      // Separators stay in the list as "-", so positions match those in the menu.
      for (const auto& item : tray->menu())
        items.push_back(item->kind() == host::MenuItem::Kind::Separator ? "-" : item->text());
      return json{{"tooltip", tray->tooltip()}, {"items", items}};
    });
    add("tray_menu", [](host::App& app, const host::Invoke& invoke) -> json {
      host::TrayIcon* tray = host::trays(app).find(kTrayId);
      std::string id = invoke.arg<std::string>("id");
      // After the answer: quitting must not cut off the reply.
      app.run_on_main([&app, id] {
        // Looked up again because this runs later, when the tray found above may be gone; the id
        // is copied into the closure for the same reason.
        if (host::TrayIcon* tray = host::trays(app).find(kTrayId)) tray->activate(id);
      });
      // Tells whether a tray existed at the time of the call, not whether the id matched an entry.
      return tray != nullptr;
    });
    add("tray_event", [](host::App& app, const host::Invoke& invoke) -> json {
      host::TrayIcon* tray = host::trays(app).find(kTrayId);
      if (!tray) return false;
      host::TrayEvent event;
      std::string button = invoke.arg<std::string>("button");
      // Names other than "left" and "right" count as the middle button, and below, states other
      // than "down" count as up.
      event.button = button == "left"    ? host::TrayEvent::Button::Left
                     : button == "right" ? host::TrayEvent::Button::Right
                                         : host::TrayEvent::Button::Middle;
      event.state = invoke.arg<std::string>("state") == "down" ? host::TrayEvent::State::Down
                                                               : host::TrayEvent::State::Up;
      tray->deliver(event);
      return true;
    });
    // Registered to run as a task because the handler sleeps between polls and would otherwise
    // hold up the thread that called it.
    add(
        "wait_step",
        [steps](host::App&, const host::Invoke& invoke) -> json {
          auto file = steps / invoke.arg<std::string>("name");
          // 3000 polls 20 ms apart make the 60 s limit, plus the time the checks take.
          for (int i = 0; i < 3000; ++i) {
            // The file is read once, as soon as its name exists, so content meant for the page has
            // to be complete by then. An empty file answers "", which is distinct from the false
            // of a timeout.
            if (std::filesystem::exists(file)) {
              std::ifstream in(file);
              return std::string(std::istreambuf_iterator<char>(in), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          // The script's step helper ignores this value, so after a timeout the page carries on
          // with the next action.
          return false;
        },
        host::RunOn::Task);
  }

 private:
  // Initialised before the constructor's body runs, so the handlers capture a valid pointer; the
  // listener's own copy keeps the log alive.
  std::shared_ptr<TrayChanges> m_tray = std::make_shared<TrayChanges>();
};

}  // namespace

std::unique_ptr<host::AssetProvider> with_shell_test_page(
    std::unique_ptr<host::AssetProvider> inner) {
  // Takes ownership of the inner provider and passes it on wrapped, with the two test paths added.
  return host::test_hooks::with_test_files(std::move(inner),
                                           {{kPath, kPage}, {kScriptPath, kScript}});
}

std::unique_ptr<host::Service> make_shell_test_service(std::filesystem::path steps_dir) {
  return std::make_unique<ShellTestService>(std::move(steps_dir));
}

}  // namespace vora::shell

#endif

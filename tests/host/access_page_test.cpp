// The access decision seen from a real WebKitGTK page: the host runs with the program's own
// access authority, a page served from the host's scheme invokes commands through the bridge,
// and a granted call resolves, refused ones reject with the exact texts, and a message with a
// forged invoke key (or from a sub-frame) runs nothing.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "configuration/permissions/permissions.h"
#include "host/core/access/admit_service.h"
#include "host/core/app.h"
#include "host/services/fs/fs_service.h"
#include "host/services/fs/picked_paths.h"

namespace {

namespace fsys = std::filesystem;
using host::json;

// Serves one page as index.html.
class PageAssets final : public host::AssetProvider {
 public:
  explicit PageAssets(std::string page) : m_page(std::move(page)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    return std::vector<std::uint8_t>(m_page.begin(), m_page.end());
  }
  // The page is handed out only through get; this provider lists nothing and has no hashes to
  // offer.
  void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<host::CspHashEntry> csp_hashes(std::string_view) const override { return {}; }

 private:
  std::string m_page;
};

// Shared by the services and the test. The services keep references to it, so it must outlive the
// run; the lock guards lines, while the counter is atomic and needs none.
struct Report {
  std::mutex mutex;
  std::map<std::string, std::string> lines;  // first word -> rest
  std::atomic<int> dialog_runs{0};
};

// Stands in for the dialog service: "open" answers a fixed file as the user's choice and puts
// it on the allow-list, as the real dialog does.
class FakeDialog final : public host::CommandService {
 public:
  // The report is held by reference, the chosen path by value, so the handler doesn't depend on
  // the caller's path object.
  FakeDialog(Report& report, fsys::path choice) : CommandService("dialog") {
    add("open", [&report, choice](host::App&, const host::Invoke&) -> json {
      // Counted first, so every call that gets this far shows in the total the test checks at the
      // end.
      ++report.dialog_runs;
      // The list belongs to the whole process. This entry is what lets the real fs service read
      // the chosen file while it refuses the other one.
      host::fs::PickedPathAllowList::process().add(choice);
      return choice.string();
    });
  }
};

// The page's way to hand results back; "done" ends the run.
class Reporter final : public host::CommandService {
 public:
  explicit Reporter(Report& report) : CommandService("access-probe") {
    add("report", [&report](host::App& app, const host::Invoke& invoke) -> json {
      std::string line = invoke.arg<std::string>("line");
      // Ends the run without leaving a line in the report.
      if (line == "done") {
        app.exit(0);
        return nullptr;
      }
      // Splits at the first space only: "read resolved "x"" is stored under "read" with the rest
      // whole. A line without a space gets an empty rest, and a repeated first word replaces the
      // earlier line.
      auto space = line.find(' ');
      std::lock_guard lock(report.mutex);
      report.lines[line.substr(0, space)] =
          space == std::string::npos ? "" : line.substr(space + 1);
      return nullptr;
    });
  }
};

// Builds the page that drives the test. It awaits one call after another and reports each outcome
// as text: settle goes through the host's invoke, raw posts straight to the message handler and so
// can choose its own key. An error or the 30-second timer also reports "done", so a broken page
// can't keep the run open. The path goes into a JavaScript string as it is, so it must hold no
// quotes or backslashes.
std::string page_script(const std::string& other_path) {
  // The ?frame test keeps the sub-frame, which loads this same page, from running the script again
  // and opening frames without end.
  return R"HTML(<!doctype html><meta charset="utf-8"><body><script>
if (location.search !== "?frame") {
const host = window.__VORA_HOST__;
const report = (line) => host.invoke("plugin:access-probe|report", { line: String(line) });
const settle = (p) => p.then((v) => "resolved " + JSON.stringify(v), (e) => "rejected " + e);
const raw = (message) => window.webkit.messageHandlers.vora.postMessage(message)
  .then((r) => "reply " + r, (e) => "error " + e);
(async () => {
  const picked = await host.invoke("plugin:dialog|open", { options: { multiple: false } });
  await report("read " + await settle(host.invoke("plugin:fs|read_text_file", { path: picked })));
  await report("read-bytes " + await settle(host.invoke("plugin:fs|read_file", { path: picked })));
  await report("read-other " + await settle(host.invoke("plugin:fs|read_text_file", { path: ")HTML" +
         other_path + R"HTML(" })));
  await report("write " + await settle(host.invoke("plugin:fs|write_text_file", { path: picked, data: "x" })));
  await report("save " + await settle(host.invoke("plugin:dialog|save", {})));
  await report("contacts " + await settle(host.invoke("plugin:contacts|search_contacts", { query: "a" })));
  await report("log " + await settle(host.invoke("plugin:log|log", { level: 3, message: "x" })));
  await report("case " + await settle(host.invoke("plugin:Dialog|open", {})));
  await report("blank " + await settle(host.invoke("plugin:dialog|open ", {})));
  await report("unimplemented " + await settle(host.invoke("plugin:menu|append", {})));
  await report("app " + await settle(host.invoke("no_such_command", {})));
  await report("forged " + await raw(JSON.stringify({ kind: "invoke", cmd: "plugin:dialog|open", args: {}, key: "forged" })));
  await report("keyless " + await raw(JSON.stringify({ kind: "invoke", cmd: "plugin:dialog|open", args: {} })));
  const frame = document.createElement("iframe");
  // A sub-frame of the same page: the bridge and its key exist only in the top frame.
  frame.src = "/index.html?frame";
  const loaded = new Promise((resolve) => { frame.onload = () => resolve(true); setTimeout(() => resolve(false), 5000); });
  document.body.append(frame);
  if (!await loaded) await report("frame-timeout");
  await report("frame-host " + typeof frame.contentWindow.__VORA_HOST__);
  const handlers = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.vora;
  if (handlers) {
    await report("frame-post " + await handlers.postMessage(JSON.stringify({ kind: "invoke", cmd: "plugin:dialog|open", args: {}, key: "" }))
      .then((r) => "reply " + r, (e) => "error " + e));
  }
  await report("done");
})().catch((e) => report("page-error " + e).then(() => report("done")));
setTimeout(() => report("page-error timed out").then(() => report("done")), 30000);
}
</script></body>)HTML";
}

TEST(AccessInPage, GrantedCallsResolveRefusedOnesRejectAndForgedKeysRunNothing) {
  // Asserted before anything is created, so a run without a display stops here with the hint.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
      << "no display: run under tests/harness/with-display.sh";
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir_template[] = "/tmp/vora-access-page-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  fsys::path dir = dir_template;
  fsys::path chosen = dir / "chosen.txt";
  fsys::path other = dir / "other.txt";
  // The last two bytes are one accented letter in UTF-8. Read as text they are a single character,
  // read as bytes they are 195 and 169, so the two read commands can be told apart.
  std::ofstream(chosen) << "picked text \xC3\xA9";
  std::ofstream(other) << "never read";
  // Set before the host is built, so data, settings, cache and state looked up through these
  // variables land in the temporary folder.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);

  Report report;
  host::AppBuilder builder;
  // The file service is the real one; only the dialog and the reporter are made here. No menu
  // service is registered, and the "unimplemented" case below relies on that.
  builder.service(host::fs::make_fs_service())
      .service(std::make_unique<FakeDialog>(report, chosen))
      .service(std::make_unique<Reporter>(report));

  host::ApplicationContext context;
  context.config.app_identifier = "app.vora.access-page-test";
  host::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "access";
  context.config.application.windows = {window};
  context.assets = std::make_unique<PageAssets>(page_script(other.string()));
  // The program's own authority; only the reporting service of this test is added.
  context.access_authority =
      host::access::admit_service(vora::permissions::build_access_authority(), "access-probe");

  // Returns once the page reports "done" and the reporter calls exit. The context is moved in and
  // must not be used afterwards.
  int code = builder.run(std::move(context));
  EXPECT_EQ(code, 0);

  // A report that never came reads as "<missing>", which keeps it apart from one that came with an
  // empty rest.
  auto line = [&](const std::string& key) {
    std::lock_guard lock(report.mutex);
    auto it = report.lines.find(key);
    return it == report.lines.end() ? std::string("<missing>") : it->second;
  };
  // Checked first, because a script error or timeout explains any missing lines below.
  EXPECT_EQ(line("page-error"), "<missing>");
  EXPECT_EQ(line("read"), "resolved \"picked text \xC3\xA9\"");
  // Twelve ASCII bytes for "picked text " and then the two of the accented letter.
  EXPECT_EQ(line("read-bytes"), "resolved [112,105,99,107,101,100,32,116,101,120,116,32,195,169]");
  // The command itself is granted, so this refusal comes from the file service and its own text
  // names the path.
  EXPECT_EQ(line("read-other"), "rejected forbidden path: " + other.string());
  // The picked path doesn't help here: the command is refused whatever file it names.
  EXPECT_EQ(line("write"), "rejected Command plugin:fs|write_text_file not allowed by ACL");
  // The fake dialog has no "save" at all, yet the answer is the access text and not "not found",
  // so the access decision comes before the search for a handler.
  EXPECT_EQ(line("save"), "rejected Command plugin:dialog|save not allowed by ACL");
  EXPECT_EQ(line("contacts"),
            "rejected Command plugin:contacts|search_contacts not allowed by ACL");
  EXPECT_EQ(line("log"), "rejected Command plugin:log|log not allowed by ACL");
  // Names must match exactly: another case or a trailing blank is refused, although
  // "plugin:dialog|open" is granted.
  EXPECT_EQ(line("case"), "rejected Command plugin:Dialog|open not allowed by ACL");
  // Two spaces before "not": one ends the command name, the other belongs to the message.
  EXPECT_EQ(line("blank"), "rejected Command plugin:dialog|open  not allowed by ACL");
  // This one passes the access decision and fails only because nobody handles it; the text then
  // names the command without its plugin part.
  EXPECT_EQ(line("unimplemented"), "rejected Command append not found");
  EXPECT_EQ(line("app"), "rejected Command no_such_command not found");
  // Forged, missing and sub-frame keys: a generic rejection, and the dialog ran only for the
  // page's own call.
  EXPECT_NE(line("forged").find("invalid invoke"), std::string::npos) << line("forged");
  // Only part of the text is compared, since raw puts "reply " or "error " in front.
  EXPECT_NE(line("keyless").find("invalid invoke"), std::string::npos) << line("keyless");
  EXPECT_EQ(line("frame-timeout"), "<missing>");
  // typeof gives "undefined" when the sub-frame has no host object, so it also has no key to call
  // with.
  EXPECT_EQ(line("frame-host"), "undefined");
  // The page posts from the frame only if the message handler is visible there, so a missing line
  // is accepted too.
  if (line("frame-post") != "<missing>") {
    EXPECT_NE(line("frame-post").find("invalid invoke"), std::string::npos) << line("frame-post");
  }
  // One run for the page's first call. The wrong-case, blank, forged, keyless and sub-frame calls
  // also aimed at "open", and any of them getting through would raise the count.
  EXPECT_EQ(report.dialog_runs.load(), 1);

  // The list outlives this test, so the path is taken out before another test in the same process
  // can see it.
  host::fs::PickedPathAllowList::process().clear();
  fsys::remove_all(dir);
}

}  // namespace

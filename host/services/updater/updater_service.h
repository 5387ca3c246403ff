// The updater service ("updater"): "plugin:updater|check", "download", "install" and
// "download_and_install" over the update feed named by the "updater" settings
// ({"endpoints": [...], "pubkey": "..."}).
//
//   check {headers?, timeout?, proxy?, target?, allowDowngrades?} -> null, or {rid,
//     currentVersion, version, date, body, rawJson}; rid is a resource handle to the update.
//   download {rid, onEvent?, headers?, timeout?} -> the handle of the verified package.
//   install {updateRid, bytesRid} -> null.
//   download_and_install {rid, onEvent?, headers?, timeout?} -> null.
// `timeout` is in milliseconds; `headers` an object of header names and texts; `onEvent` the
// name of the event that carries the progress messages to the invoking web view.
//
// The page's own check (no arguments) is shared: after a check that got the feed's answer, the
// feed is asked again only once `check_interval` has passed; a check within it, from a reload
// or another page, gets that answer (a fresh handle to the same update) without asking. A
// check that failed stands only for `retry_interval`, and so does one whose update then failed
// to download (a damaged or tampered package): the next page check after it asks the feed
// again, which may have been mended meanwhile. A failure the client has logged already is not
// logged again until a check succeeds. A check with arguments always asks the feed.
//
// Installing never ends the running program. On this platform the verified package is staged
// in <data dir>/updates, where the user installs it; with an installer launcher (the Windows
// back end) the installer is prepared at once and started when the program quits. A download
// of the update already staged (same version and signature, intact file) fetches nothing.
//
// Threads: the commands run on workers; progress events are delivered on the main loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/core/app.h"
#include "host/services/updater/windows_installer.h"

namespace host::updater {

struct UpdaterServiceOptions {
  // Hands a Windows installer over when the program quits; none stages the package instead.
  std::shared_ptr<InstallerLauncher> launcher;
  InstallMode mode = InstallMode::Passive;
  std::string system_folder;  // for msiexec
  // How long the answer of a page's check stands before the feed is asked again.
  std::chrono::milliseconds check_interval = std::chrono::hours(6);
  // How long a failed page check, or one whose update failed to download, stands.
  std::chrono::milliseconds retry_interval = std::chrono::minutes(1);
  // The clock those intervals are measured on (tests give their own).
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

std::unique_ptr<Service> make_updater_service(UpdaterServiceOptions options = {});

}  // namespace host::updater

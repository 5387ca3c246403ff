/*
 * Offers the updater to the page as commands and decides when the feed is asked and when an
 * installer runs. A check puts an Update into the resource table and returns its handle; a
 * download turns that handle into a verified package with a handle of its own, and install takes
 * both. start() has to run first, since it creates the client and the staging path. Commands run
 * as tasks and may overlap, so one mutex guards the shared check result and another the pending
 * installer. With a launcher, install only prepares the launch and stop() carries it out.
 */
#include "host/services/updater/updater_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "host/core/log.h"
#include "host/services/resources/resources_service.h"
#include "host/services/updater/update_client.h"

namespace host::updater {

namespace {

constexpr std::string_view kTag = "updater";
// One hour, 3600000 ms; the error text in read_timeout() repeats the number and must change with
// it.
constexpr std::int64_t kMaxTimeoutMs = 60LL * 60 * 1000;

std::map<std::string, std::string> read_headers(const Invoke& invoke) {
  std::map<std::string, std::string> headers;
  auto value = invoke.optional_arg<json>("headers");
  if (!value) return headers;
  if (!value->is_object()) throw ArgumentError("headers", "expected an object of texts");
  for (const auto& [name, text] : value->items()) {
    if (!text.is_string()) throw ArgumentError("headers", "expected an object of texts");
    // A name holding a separator or blank cannot be an HTTP header name: "X-Id" passes, "X Id"
    // does not.
    bool token =
        !name.empty() && name.find_first_of(" \t\r\n:()<>@,;\\\"/[]?={}") == std::string::npos;
    auto header = text.get<std::string>();
    // A line break in the value would end the header early and let the rest count as a further
    // header line.
    if (!token || header.find_first_of("\r\n") != std::string::npos)
      throw ArgumentError("headers", "invalid header " + name);
    headers[name] = header;
  }
  return headers;
}

std::optional<std::chrono::milliseconds> read_timeout(const Invoke& invoke) {
  auto ms = invoke.optional_arg<std::int64_t>("timeout");
  // No value leaves the choice to the client, which has separate defaults for checks and
  // downloads.
  if (!ms) return std::nullopt;
  if (*ms <= 0 || *ms > kMaxTimeoutMs)
    throw ArgumentError("timeout", "expected milliseconds between 1 and 3600000");
  return std::chrono::milliseconds(*ms);
}

ResourceTable::Rid read_rid(const Invoke& invoke, std::string_view name) {
  auto rid = invoke.arg<std::uint64_t>(name);
  // Tested before the cast, since a larger number could be narrowed to the id of some other
  // resource.
  if (rid > UINT32_MAX) throw ArgumentError(std::string(name), "invalid resource id");
  return static_cast<ResourceTable::Rid>(rid);
}

// The deep-link schemes ("deep-link" settings: desktop.schemes).
std::vector<std::string> deep_link_schemes(App& app) {
  std::vector<std::string> schemes;
  const json& settings = app.plugin_settings("deep-link");
  // contains() has to come before the index: on a const json, operator[] with a missing key is
  // undefined. Missing settings give an empty list, not an error.
  if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object()) {
    const json& list = settings["desktop"].value("schemes", json::array());
    for (const auto& scheme : list)
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

template <typename T>
T take(Outcome<T> outcome) {
  if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
  return std::move(std::get<T>(outcome));
}

#ifdef VORA_TEST_HOOKS
// Test hook: every answer of this service and every progress message, one line each.
class Recorder {
 public:
  void open(const char* path) {
    std::lock_guard lock(m_mutex);
    m_out.open(path, std::ios::app);
  }
  void line(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // std::endl flushes each line, so a test can read the file while the program still runs.
    if (m_out) m_out << text << std::endl;
  }

 private:
  std::mutex m_mutex;
  std::ofstream m_out;
};
#endif

class UpdaterService final : public CommandService {
 public:
  explicit UpdaterService(UpdaterServiceOptions options)
      : CommandService("updater"), m_options(std::move(options)) {
    add(
        "check",
        [this](App& app, const Invoke& invoke) {
          return recorded(invoke, [&] { return check(app, invoke); });
        },
        RunOn::Task);
    add(
        "download",
        [this](App& app, const Invoke& invoke) {
          return recorded(invoke, [&] {
            // The resource table keeps the package, and with it the file on disk, until the handle
            // goes; the page receives only the number.
            auto package = download(app, invoke);
            return json(resource_table(app).add(std::move(package)));
          });
        },
        RunOn::Task);
    add(
        "install",
        [this](App& app, const Invoke& invoke) {
          return recorded(invoke, [&] {
            // The shared pointers keep both objects alive for the whole install, even if the page
            // closes its handles meanwhile.
            auto update = resource_table(app).get<const Update>(read_rid(invoke, "updateRid"));
            auto package =
                resource_table(app).get<const VerifiedPackage>(read_rid(invoke, "bytesRid"));
            if (!update) throw std::runtime_error("the update handle is invalid");
            if (!package) throw std::runtime_error("the downloaded package handle is invalid");
            // The handles come separately from the page, so they must be shown to belong together.
            // Version and URL are compared, not the object, so handles from two checks of the same
            // release still match.
            if (package->update.version != update->version ||
                package->update.package.url != update->package.url)
              throw std::runtime_error("the downloaded package belongs to another update");
            install(app, *package);
            return json(nullptr);
          });
        },
        RunOn::Task);
    add(
        "download_and_install",
        [this](App& app, const Invoke& invoke) {
          return recorded(invoke, [&] {
            // No handle is given out: the package lives until this statement ends, and a file that
            // was not staged by then is deleted with it.
            install(app, *download(app, invoke));
            return json(nullptr);
          });
        },
        RunOn::Task);
  }

  void start(App& app) override {
    std::string version = app.config().version_text.value_or("");
    UpdaterSettings settings = read_settings(app.plugin_settings("updater"), version);
    m_staging = app.paths().data_dir / "updates";
#ifdef VORA_TEST_HOOKS
    // Test hooks: another feed, key and trusted CA, shorter time limits, and a record of the
    // answers. Release builds have none of these; their feed and key are build settings.
    if (const char* endpoint = std::getenv("VORA_TEST_UPDATE_ENDPOINT"))
      settings.endpoints = {endpoint};
    if (const char* key = std::getenv("VORA_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
    if (const char* ca = std::getenv("VORA_TEST_UPDATE_CA")) settings.extra_ca_file = ca;
    if (const char* ms = std::getenv("VORA_TEST_UPDATE_TIMEOUT_MS")) {
      settings.check_timeout = settings.download_timeout =
          std::chrono::milliseconds(std::atoll(ms));
    }
    if (const char* report = std::getenv("VORA_TEST_UPDATE_REPORT")) m_recorder.open(report);
    if (const char* ms = std::getenv("VORA_TEST_UPDATE_RETRY_MS"))
      m_options.retry_interval = std::chrono::milliseconds(std::atoll(ms));
#endif
    // Set after the settings are read, because read_settings() leaves it empty; the client and
    // install() must use the same folder.
    settings.staging_folder = m_staging;
    m_client = std::make_shared<UpdateClient>(std::move(settings));
    // A download killed midway leaves its temporary file: the folder keeps only a verified
    // update.
    app.spawn_task([folder = m_staging] { remove_stale_temporaries(folder); });
  }

  void stop(App&) override {
    std::lock_guard lock(m_mutex);
    // Nothing is pending unless an install prepared a launch in this run.
    if (!m_pending_launch || !m_options.launcher) return;
    // The user is quitting: the prepared installer takes over now.
    if (auto error = m_options.launcher->launch(*m_pending_launch))
      log::error("the update installer did not start: " + *error, kTag);
    // Cleared even when the launch failed, so a second stop() does not try again.
    m_pending_launch.reset();
  }

 private:
  // Wraps each command body so that its answer or error can be recorded; the exception is thrown
  // on unchanged, and without the test hooks this is a plain call.
  json recorded(const Invoke& invoke, const std::function<json()>& body) {
#ifdef VORA_TEST_HOOKS
    try {
      json value = body();
      m_recorder.line(invoke.command() + " resolved " + value.dump());
      return value;
    } catch (const std::exception& e) {
      m_recorder.line(invoke.command() + " rejected " + e.what());
      throw;
    }
#else
    (void)invoke;
    return body();
#endif
  }

  json check(App& app, const Invoke& invoke) {
    CheckOptions options;
    options.headers = read_headers(invoke);
    options.timeout = read_timeout(invoke);
    options.proxy = invoke.optional_arg<std::string>("proxy");
    options.target = invoke.optional_arg<std::string>("target");
    auto downgrades = invoke.optional_arg<bool>("allowDowngrades");
    options.allow_downgrades = downgrades.value_or(false);
    // Any option makes the check a private one, since its answer may not suit other callers. The
    // optional itself is tested, so allowDowngrades given as false also bypasses the shared
    // answer.
    bool plain = options.headers.empty() && !options.timeout && !options.proxy &&
                 !options.target && !downgrades;
    std::shared_ptr<const Update> update;
    if (plain) {
      update = take(shared_check());
    } else if (auto found = take(m_client->check(options))) {
      update = std::make_shared<const Update>(std::move(*found));
    }
    // No update is answered with null, and no handle is created.
    if (!update) return nullptr;
    // Callers served by the shared check hold the same Update object, which is what lets
    // download_failed() recognize it by pointer.
    auto rid = resource_table(app).add(update);
    return {{"rid", rid},
            {"currentVersion", update->current_version},
            {"version", update->version},
            {"date", update->date ? json(*update->date) : json(nullptr)},
            {"body", update->body ? json(*update->body) : json(nullptr)},
            {"rawJson", update->raw_json}};
  }

  // The page's check: one feed request per interval, whoever asks (per retry interval while
  // checks fail); a caller that comes while it runs waits for its answer.
  Outcome<std::shared_ptr<const Update>> shared_check() {
    std::unique_lock lock(m_check_mutex);
    // A caller that waited here normally finds a fresh answer below and returns it without a
    // request of its own.
    m_check_done.wait(lock, [&] { return !m_check_running; });
    auto now = m_options.clock();
    // With a check interval of 6 hours and a retry interval of 10 minutes, a successful answer
    // serves callers for 6 hours and an error for 10 minutes; from then on the next caller asks
    // the feed.
    if (m_checked_at && now - *m_checked_at < m_answer_stands) return m_last_check;
    // The flag stands in for the lock during the request, so download_failed() need not wait for
    // the network.
    m_check_running = true;
    lock.unlock();
    Outcome<std::shared_ptr<const Update>> outcome = std::shared_ptr<const Update>();
    // An exception becomes an error answer, so the flag is still reset below; left set, it would
    // keep later callers waiting forever.
    try {
      auto found = m_client->check(CheckOptions{});
      if (auto* error = std::get_if<std::string>(&found))
        outcome = *error;
      else if (auto& update = std::get<std::optional<Update>>(found))
        outcome = std::make_shared<const Update>(std::move(*update));
    } catch (const std::exception& e) {
      outcome = std::string(e.what());
    }
    lock.lock();
    m_last_check = outcome;
    // Taken after the request, so a slow feed does not eat into the time its answer stands.
    m_checked_at = m_options.clock();
    m_answer_stands =
        std::holds_alternative<std::string>(outcome) ? retry_interval() : m_options.check_interval;
    m_check_running = false;
    m_check_done.notify_all();
    return outcome;
  }

  std::chrono::milliseconds retry_interval() const {
    // The smaller of the two, so a failure never stands longer than a good answer would.
    return std::min(m_options.retry_interval, m_options.check_interval);
  }

  // The shared answer held `update` and its download failed: the next page check asks the feed
  // again once the retry interval from that check has passed.
  void download_failed(const std::shared_ptr<const Update>& update) {
    std::lock_guard lock(m_check_mutex);
    auto* shared = std::get_if<std::shared_ptr<const Update>>(&m_last_check);
    // Only the answer still being shared is shortened; an update from a private check or an older
    // answer changes nothing. With a 10 minute retry, a failure 3 minutes after the check allows a
    // new request at minute 10, and one after an hour allows it at once.
    if (shared && *shared == update) m_answer_stands = std::min(m_answer_stands, retry_interval());
  }

  std::shared_ptr<const VerifiedPackage> download(App& app, const Invoke& invoke) {
    auto update = resource_table(app).get<const Update>(read_rid(invoke, "rid"));
    if (!update) throw std::runtime_error("the update handle is invalid");
    DownloadOptions options;
    options.headers = read_headers(invoke);
    options.timeout = read_timeout(invoke);
    auto channel = invoke.optional_arg<std::string>("onEvent");
    std::string label = invoke.webview_label();
    // Captures `app` and this service by reference, which holds because the client calls it only
    // while download() below is running.
    ProgressSink progress = [&, channel, label](const json& message) {
#ifdef VORA_TEST_HOOKS
      m_recorder.line("event " + message.dump());
#endif
      if (channel && !channel->empty()) app.emit_to(label, *channel, message);
    };
    auto downloaded = m_client->download(*update, options, progress);
    // Has to come before take(), which throws on an error and would skip it.
    if (std::holds_alternative<std::string>(downloaded)) download_failed(update);
    return std::make_shared<const VerifiedPackage>(take(std::move(downloaded)));
  }

  void install(App& app, const VerifiedPackage& package) {
    // Held throughout, so two installs do not mix their files and stop() does not see a
    // half-prepared launch.
    std::lock_guard lock(m_mutex);
    // Without a launcher the work ends with the staged package, and nothing is started at quit.
    if (!m_options.launcher) {
      take(stage_update(m_staging, package));
      log::info("update " + package.update.version + " staged in " + m_staging.string() +
                    " for the user to install",
                kTag);
      return;
    }
    // The kind is read from the first 16 bytes before staging, so a package that holds no known
    // installer leaves an earlier staged update in place.
    auto kind = sniff_installer(package.head(16));
    if (!kind) throw std::runtime_error(std::string(kNoInstallerInArchive));
    auto staged = take(stage_update(m_staging, package));
    auto installer = staged.package;
    // Only the last suffix changes: "vora-1.2.0.update" keeps "vora-1.2.0" and gets the extension
    // of its kind. The launch below is built with this path, so the rename comes first.
    installer.replace_extension(installer_extension(*kind));
    std::error_code ec;
    std::filesystem::rename(staged.package, installer, ec);
    if (ec) throw std::runtime_error("cannot prepare the installer: " + ec.message());
    // A later install replaces the launch of an earlier one, so at most one installer starts at
    // quit.
    m_pending_launch =
        take(build_installer_launch(*kind, m_options.mode, installer.string(), app.args(),
                                    deep_link_schemes(app), m_options.system_folder));
    log::info("update " + package.update.version + " installs when the program quits", kTag);
  }

  UpdaterServiceOptions m_options;
  std::shared_ptr<UpdateClient> m_client;
  std::filesystem::path m_staging;
  // Guards m_pending_launch, and the staging done by install().
  std::mutex m_mutex;
  std::optional<InstallerLaunch> m_pending_launch;
  // Guards the fields of the shared check below; it is not held during the feed request.
  std::mutex m_check_mutex;
  std::condition_variable m_check_done;
  bool m_check_running = false;
  // Empty until the first shared check ends, which makes that check ask the feed whatever
  // m_answer_stands says.
  std::optional<std::chrono::steady_clock::time_point> m_checked_at;
  std::chrono::milliseconds m_answer_stands{0};
  // A null pointer means that the feed offered no update; a text is the error of the last check.
  Outcome<std::shared_ptr<const Update>> m_last_check = std::shared_ptr<const Update>();
#ifdef VORA_TEST_HOOKS
  Recorder m_recorder;
#endif
};

}  // namespace

std::unique_ptr<Service> make_updater_service(UpdaterServiceOptions options) {
  return std::make_unique<UpdaterService>(std::move(options));
}

}  // namespace host::updater

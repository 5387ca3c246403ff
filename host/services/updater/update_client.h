// The updater's work without the bridge: check the feed, download and verify the package,
// stage a verified package for the user to install. The updater service (updater_service.h) runs
// these on workers and holds their results behind resource handles.
//
// A package is written to a private file in the staging folder as it arrives and verified
// over that file, so memory stays flat whatever its size. A package already staged for the
// same version, with the same signature and an intact file, is not fetched again.
//
// Threads: any; every call blocks on the network or the disk. Owns: its settings.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "host/core/context.h"
#include "host/services/updater/minisign.h"
#include "host/services/updater/release.h"

namespace host::updater {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key file
  std::string current_version;
  Machine machine;
  std::optional<std::string> extra_ca_file;  // tests only
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds download_timeout{15 * 60'000};
  std::size_t max_feed_size = 1u << 20;
  // The largest package written to disk.
  std::size_t max_package_size = 512u << 20;
  // Where packages are downloaded and staged (<data dir>/updates).
  std::filesystem::path staging_folder;
};

// Reads the "updater" settings entry ({"endpoints": [...], "pubkey": "..."}).
UpdaterSettings read_settings(const nlohmann::json& entry, std::string current_version);

struct CheckOptions {
  std::map<std::string, std::string> headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw_json;
  PackageRef package;
};

struct DownloadOptions {
  std::map<std::string, std::string> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// A downloaded file that is removed with its last holder unless it was staged.
struct PackageFile {
  // The file counts as in use (never stale) while its holder exists.
  explicit PackageFile(std::filesystem::path path, bool keep = false);
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile();
  std::filesystem::path path;
  std::atomic<bool> keep;
};

// A package whose signature verified over its file; only download() makes one.
struct VerifiedPackage {
  Update update;
  std::shared_ptr<PackageFile> file;
  std::uint64_t size = 0;
  std::string sha256;   // hex, of the file
  bool staged = false;  // the file is the staged package already
  // The first bytes of the file (at most `count`).
  std::vector<std::uint8_t> head(std::size_t count) const;
};

// Progress messages: {"event": "Started", "contentLength": n|null},
// {"event": "Progress", "chunkLength": n}, {"event": "Finished"}.
using ProgressSink = std::function<void(const nlohmann::json& message)>;

template <typename T>
using Outcome = std::variant<T, std::string>;  // the value, or the error text

class UpdateClient {
 public:
  explicit UpdateClient(UpdaterSettings settings);
  const UpdaterSettings& settings() const { return m_settings; }

  // The update, nothing when the feed offers none, or the error text. A failure is logged
  // once: the same line again is not logged until a check gets the feed's answer.
  Outcome<std::optional<Update>> check(const CheckOptions& options) const;
  // Downloads the package into the staging folder (reporting progress) and verifies its
  // signature over the file; a staged package of the same version and signature is verified
  // again and taken instead of a download.
  Outcome<VerifiedPackage> download(const Update& update, const DownloadOptions& options,
                                    const ProgressSink& progress) const;

 private:
  std::string user_agent() const;
  // Logs `line` unless it was logged since the feed last answered.
  void log_failure(const std::string& line) const;
  void feed_answered() const;
  // The staged package of `update` when its record names the same version and signature and
  // its file is intact and verifies again against `signature_file` (the decoded ".sig").
  std::optional<VerifiedPackage> staged_package(const Update& update, const MinisignPublicKey& key,
                                                const std::string& signature_file) const;
  UpdaterSettings m_settings;
  mutable std::mutex m_logged_mutex;
  mutable std::set<std::string> m_logged;
};

// The text when the feed's signature is no base64.
std::string undecodable_signature_message(std::string_view signature);

// Puts a verified package in place in `folder` (staged): the package as
// "vora-<version>.update" (its downloaded file renamed) and the record "staged.json" (version,
// file, size, sha256, signature) through a private temporary file renamed into place, so a
// reader sees either the old or the new update and never a part. An earlier staged package is
// removed.
struct StagedUpdate {
  std::filesystem::path package;
  std::filesystem::path record;
};
Outcome<StagedUpdate> stage_update(const std::filesystem::path& folder,
                                   const VerifiedPackage& package);

// Removes from `folder` the temporary files that earlier downloads and record writes left (the
// program killed or the machine stopped midway: ".vora-<version>.update.XXXXXX",
// ".staged.json.XXXXXX"), but none that this process is writing or holding. The number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace host::updater

/*
 * Finds a newer release in a feed, fetches its package and leaves it verified on disk. check()
 * asks the configured endpoints in turn and yields an Update; download() takes that Update and
 * either reuses a staged copy through staged_package() or streams the package into a temporary
 * file, hashing it and feeding the signature check as the bytes pass. stage_update() then renames
 * the file and writes staged.json, which a later download() reads back. Expected failures travel
 * as text inside Outcome. PackageFile ties the file on disk to its holders, so an early return
 * also cleans up.
 */
#include "host/services/updater/update_client.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/core/log.h"
#include "host/core/private_file.h"
#include "host/services/updater/https_fetch.h"
#include "host/services/updater/minisign.h"

namespace host::updater {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kTag = "updater";

// A temporary file of a download ("." + "vora-<version>.update" + ".XXXXXX") or of the record
// (".staged.json.XXXXXX").
bool update_temporary(std::string_view stem) {
  // The stems must agree with staged_name() and with the record name given to write_atomically():
  // a temporary under another stem would not match here and would stay in the folder.
  return stem == "staged.json" || (stem.starts_with("vora-") && stem.ends_with(".update"));
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // High half first, so the byte 0xA5 gives digits[10] and digits[5], "a5". staged_package()
  // compares this text with the recorded one, so the lower case matters.
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

UpdaterSettings read_settings(const json& entry, std::string current_version) {
  UpdaterSettings settings;
  settings.current_version = std::move(current_version);
  settings.machine = this_machine();
  // A malformed entry is no error here: it leaves the endpoints empty, and check() then answers
  // kNoEndpoints. The staging folder is not read from the entry; the caller has to set it, or
  // download() refuses.
  if (!entry.is_object()) return settings;
  if (auto it = entry.find("endpoints"); it != entry.end() && it->is_array())
    for (const auto& endpoint : *it)
      if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
  if (auto it = entry.find("pubkey"); it != entry.end() && it->is_string())
    settings.pubkey = it->get<std::string>();
  return settings;
}

std::string undecodable_signature_message(std::string_view signature) {
  return "The signature " + std::string(signature) +
         " could not be decoded, please check if it is a valid base64 string. The signature "
         "must be the contents of the `.sig` file generated for the update package, as a string.";
}

UpdateClient::UpdateClient(UpdaterSettings settings) : m_settings(std::move(settings)) {}

std::string UpdateClient::user_agent() const {
  return "vora-updater/" + m_settings.current_version;
}

void UpdateClient::log_failure(const std::string& line) const {
  std::lock_guard lock(m_logged_mutex);
  // insert() reports whether the line was new, so a feed that stays down under repeated checks
  // gives one log entry per distinct text.
  if (m_logged.insert(line).second) log::error(line, kTag);
}

void UpdateClient::feed_answered() const {
  std::lock_guard lock(m_logged_mutex);
  // Runs on a 204 and on a release that parsed, not on an error status or a body that fails to
  // parse; those leave the feed counted as failing.
  m_logged.clear();
}

Outcome<std::optional<Update>> UpdateClient::check(const CheckOptions& options) const {
  if (m_settings.endpoints.empty()) return std::string(kNoEndpoints);
  // Every endpoint is tested before the first request, so a single one without https refuses the
  // whole check, even when an earlier endpoint would have answered.
  for (const auto& endpoint : m_settings.endpoints)
    if (!is_https(endpoint)) return std::string(kInsecureEndpoint);
  auto running = parse_semver(m_settings.current_version);
  if (!running) return "invalid running version `" + m_settings.current_version + "`";

  // Holds the last such failure only: a later endpoint overwrites it, and a release from any
  // endpoint makes it irrelevant.
  std::optional<std::string> failure;  // of an endpoint that failed to answer or to parse
  std::optional<Release> release;
  for (const auto& endpoint : m_settings.endpoints) {
    FetchRequest request;
    request.url = substitute_endpoint(endpoint, m_settings.current_version, m_settings.machine);
    request.accept = "application/json";
    request.user_agent = user_agent();
    request.headers = options.headers;
    request.proxy = options.proxy;
    request.connect_timeout = m_settings.connect_timeout;
    request.total_timeout = options.timeout.value_or(m_settings.check_timeout);
    request.max_body = m_settings.max_feed_size;
    request.extra_ca_file = m_settings.extra_ca_file;
    auto fetched = https_get(request);
    if (auto* reason = std::get_if<std::string>(&fetched)) {
      failure = "failed to check for updates: " + *reason;
      // Said plainly on the terminal; the caller gets the bare reason.
      if (is_unreachable(*reason))
        log_failure("failed to check for updates: the update feed cannot be reached (" + *reason +
                    ")");
      else
        log_failure(*failure);
      continue;
    }
    auto& response = std::get<FetchResponse>(fetched);
    // "No content" is a full answer, meaning no update, so the remaining endpoints are not asked.
    if (response.status == 204) {
      log::debug("update endpoint returned 204 No Content", kTag);
      feed_answered();
      return std::optional<Update>();
    }
    // An error status is logged but does not set `failure`. When every endpoint answers this way
    // the caller gets kNoValidRelease; when another one was unreachable, the caller gets that
    // reason.
    if (response.status < 200 || response.status > 299) {
      log_failure("update endpoint did not respond with a successful status code");
      continue;
    }
    auto parsed = parse_release(response.body);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
      failure = "failed to deserialize update response: " + *reason;
      log_failure(*failure);
      continue;
    }
    release = std::move(std::get<Release>(parsed));
    feed_answered();
    // The first release that parses decides, even when it turns out to be no update: later
    // endpoints are fallbacks and are not searched for a higher version.
    break;
  }
  if (!release) return failure.value_or(std::string(kNoValidRelease));
  if (!is_update(release->version, *running, options.allow_downgrades))
    return std::optional<Update>();

  auto keys = target_keys(m_settings.machine.os, m_settings.machine.arch, m_settings.machine.kind);
  auto chosen = choose_package(*release, keys, options.target);
  // A release that counts as an update but has no package for this machine or target is reported
  // as an error, not as "no update".
  if (auto* error = std::get_if<std::string>(&chosen)) return *error;

  Update update;
  update.current_version = m_settings.current_version;
  update.version = release->version_text;
  update.date = release->pub_date;
  update.body = release->notes;
  update.raw_json = release->raw;
  update.package = std::get<PackageRef>(chosen);
  return std::optional<Update>(std::move(update));
}

PackageFile::PackageFile(fs::path file, bool keep_file) : path(std::move(file)), keep(keep_file) {
  // The hold is registered under the path text, so whoever changes `path` must first release the
  // old text, as stage_update() does.
  private_file::hold(path.string());
}

PackageFile::~PackageFile() {
  // An unkept file is unlinked while it is still held, so a clean-up on another thread does not
  // take it for a leftover in between.
  if (!keep.load()) ::unlink(path.c_str());
  private_file::release(path.string());
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
  std::size_t removed = private_file::remove_stale_temporaries(folder, update_temporary);
  if (removed)
    log::info("removed " + std::to_string(removed) + " unfinished download file(s) from " +
                  folder.string(),
              kTag);
  return removed;
}

std::vector<std::uint8_t> VerifiedPackage::head(std::size_t count) const {
  std::vector<std::uint8_t> bytes(count);
  std::ifstream in(file->path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // Cut to what was read: a file of 10 bytes asked for 16 gives 10, and one that cannot be opened
  // gives an empty vector.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

namespace {

// The file's digest and signature check fed as the bytes pass.
struct Digests {
  crypto_hash_sha256_state sha256;
  // Borrowed, not owned: the SignatureCheck must outlive this object and stay at its address.
  SignatureCheck* signature;
  // Counts the bytes really seen, independent of any length the server or the record states.
  std::uint64_t size = 0;
  explicit Digests(SignatureCheck& check) : signature(&check) { crypto_hash_sha256_init(&sha256); }
  void update(std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(&sha256, bytes.data(), bytes.size());
    signature->update(bytes);
    size += bytes.size();
  }
  std::string sha256_hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // Finalizing ends the hash state, so this may be called once, after the last update().
    crypto_hash_sha256_final(&sha256, digest);
    return hex(digest, sizeof digest);
  }
};

// The staging folder, made private.
std::optional<std::string> prepare_folder(const fs::path& folder) {
  // An empty result means the folder is ready; a text is the error.
  if (folder.empty()) return std::string("the updater has no staging folder");
  return private_file::make_private_folder(folder);
}

std::optional<json> staged_record(const fs::path& folder) {
  std::ifstream in(folder / "staged.json");
  if (!in) return std::nullopt;
  // A missing, unparsable or non-object record gives the same empty result, so callers treat a
  // damaged record as nothing staged and the package is fetched anew.
  try {
    auto record = json::parse(in);
    if (record.is_object()) return record;
  } catch (const json::exception&) {
  }
  return std::nullopt;
}

// The final name, the base of the temporary's name and the name expected in the record all come
// from here, so version 1.2.0 is "vora-1.2.0.update" in each.
std::string staged_name(const std::string& version) { return "vora-" + version + ".update"; }

}  // namespace

Outcome<VerifiedPackage> UpdateClient::download(const Update& update,
                                                const DownloadOptions& options,
                                                const ProgressSink& progress) const {
  // The signature is read before anything is fetched: a package whose signature cannot
  // verify is not downloaded at all.
  std::string key_error;
  // Both are parsed first, but a bad signature is reported ahead of a bad key.
  auto key = parse_public_key_setting(m_settings.pubkey, &key_error);
  auto signature = decode_base64(update.package.signature);
  if (!signature) return undecodable_signature_message(update.package.signature);
  if (!key) return key_error;
  // The version becomes part of a file name below, so text that is not a semantic version is
  // refused before any path is built from it.
  if (!parse_semver(update.version)) return "invalid version `" + update.version + "`";
  const fs::path& folder = m_settings.staging_folder;
  if (folder.empty()) return std::string("the updater has no staging folder");

  if (auto staged = staged_package(update, *key, *signature)) {
    log::info("update " + update.version + " is staged already; not downloaded again", kTag);
    // The page sees the same event sequence as for a real download, with the whole file as one
    // chunk: for 5000 bytes, contentLength 5000 and then chunkLength 5000.
    if (progress) {
      progress({{"event", "Started"}, {"contentLength", staged->size}});
      progress({{"event", "Progress"}, {"chunkLength", staged->size}});
      progress({{"event", "Finished"}});
    }
    return std::move(*staged);
  }

  // staged_package() used up a check of its own; this one starts with no bytes fed.
  auto begun = SignatureCheck::begin(*key, *signature);
  if (auto* error = std::get_if<std::string>(&begun)) return *error;
  // A reference into `begun`, which `digests` points to as well, so `begun` has to stay alive and
  // unmoved until finish().
  auto& check = std::get<SignatureCheck>(begun);

  // A folder this download made goes again when the download leaves nothing in it.
  std::error_code ec;
  // Declared before `file`, so it is destroyed after it: the temporary is unlinked first, and only
  // then can the empty folder be removed.
  struct MadeFolder {
    fs::path path;
    ~MadeFolder() {
      std::error_code ignored;
      if (!path.empty()) fs::remove(path, ignored);  // only when empty
    }
  } made{fs::exists(folder, ec) ? fs::path() : folder};
  if (auto error = prepare_folder(folder)) return *error;

  // What an earlier download left (the program killed midway) goes first.
  remove_stale_temporaries(folder);
  auto temporary = private_file::create_temporary(folder, staged_name(update.version));
  if (auto* error = std::get_if<std::string>(&temporary)) return *error;
  const int fd = std::get<private_file::Temporary>(temporary).fd;
  // Taken over at once, so from here each failing return unlinks the temporary through this
  // object.
  auto file = std::make_shared<PackageFile>(std::get<private_file::Temporary>(temporary).path);
  Digests digests(check);
  std::string write_error;

  FetchRequest request;
  request.url = update.package.url;
  request.accept = "application/octet-stream";
  request.user_agent = user_agent();
  request.headers = options.headers;
  request.connect_timeout = m_settings.connect_timeout;
  request.total_timeout = options.timeout.value_or(m_settings.download_timeout);
  request.max_body = m_settings.max_package_size;
  request.extra_ca_file = m_settings.extra_ca_file;
  request.on_start = [&](std::optional<std::uint64_t> length) {
    if (progress)
      progress({{"event", "Started"}, {"contentLength", length ? json(*length) : json(nullptr)}});
  };
  // The chunk is written before it is hashed, so the digest and signature cover only bytes that
  // reached the file. The callback can answer only true or false, so the reason goes into
  // write_error.
  request.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    if (!private_file::write_all(fd, chunk.data(), chunk.size())) {
      write_error = "cannot write the downloaded update: " + std::string(std::strerror(errno));
      return false;
    }
    digests.update(chunk);
    if (progress) progress({{"event", "Progress"}, {"chunkLength", chunk.size()}});
    return true;
  };
  auto fetched = https_get(request);
  bool closed = ::fsync(fd) == 0;
  // close() comes first in the condition so that the descriptor is closed even when fsync()
  // failed.
  closed = ::close(fd) == 0 && closed;
  // A disk error is reported ahead of the fetch result, because stopping the transfer would
  // otherwise show up as a network failure and hide the cause.
  if (!write_error.empty()) return write_error;
  if (auto* reason = std::get_if<std::string>(&fetched)) return *reason;
  auto& response = std::get<FetchResponse>(fetched);
  if (response.status < 200 || response.status > 299)
    return "Download request failed with status: " + std::to_string(response.status);
  if (!closed) return "cannot write the downloaded update: " + std::string(std::strerror(errno));
  // "Finished" says that the bytes have arrived. The signature is decided after it, so the call
  // can still fail once the page has seen this event.
  if (progress) progress({{"event", "Finished"}});

  if (auto failed = check.finish()) return *failed;
  // Success: the folder now has to stay, so its guard is disarmed.
  made.path.clear();
  // The file still bears its temporary name and is deleted with its last holder; stage_update()
  // gives it the final name.
  VerifiedPackage package;
  package.update = update;
  package.file = std::move(file);
  package.size = digests.size;
  package.sha256 = digests.sha256_hex();
  return package;
}

std::optional<VerifiedPackage> UpdateClient::staged_package(
    const Update& update, const MinisignPublicKey& key, const std::string& signature_file) const {
  const fs::path& folder = m_settings.staging_folder;
  auto record = staged_record(folder);
  const std::string name = staged_name(update.version);
  // The signature is compared in the feed's base64 form, so a package published again under the
  // same version with a new signature is not taken from the folder.
  if (!record || record->value("version", "") != update.version ||
      record->value("file", "") != name ||
      record->value("signature", "") != update.package.signature)
    return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(folder / name, ec);
  // Indexing a record without "size" yields null, which is not an unsigned number, so that record
  // is refused too. Comparing sizes first avoids reading a truncated file.
  if (ec || !(*record)["size"].is_number_unsigned() ||
      (*record)["size"].get<std::uint64_t>() != size)
    return std::nullopt;
  // The file is read once more: its digest must be the recorded one and the feed's signature
  // must verify over it, whatever happened to the folder since.
  auto begun = SignatureCheck::begin(key, signature_file);
  if (!std::holds_alternative<SignatureCheck>(begun)) return std::nullopt;
  auto& check = std::get<SignatureCheck>(begun);
  Digests digests(check);
  std::ifstream in(folder / name, std::ios::binary);
  std::vector<std::uint8_t> buffer(1u << 16);
  // The last read usually comes up short and sets eof and fail, yet gcount() still tells what
  // arrived: 100000 bytes come as 65536 and then 34464.
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) digests.update({buffer.data(), static_cast<std::size_t>(in.gcount())});
  }
  // Leaving the loop without eof means a read error or a file that did not open; a differing count
  // means the file changed after its size was taken.
  if (!in.eof() || digests.size != size) return std::nullopt;
  // finish() returns a text on failure, so a value there means refusal.
  if (digests.sha256_hex() != record->value("sha256", "") || check.finish()) return std::nullopt;
  // Built with keep set, so dropping this package leaves the staged file on disk.
  VerifiedPackage package;
  package.update = update;
  package.file = std::make_shared<PackageFile>(folder / name, /*keep=*/true);
  package.size = size;
  package.sha256 = record->value("sha256", "");
  package.staged = true;
  return package;
}

Outcome<StagedUpdate> stage_update(const fs::path& folder, const VerifiedPackage& package) {
  // The version is a semantic version (letters, digits, ".", "-", "+"), so the name stays in
  // the folder.
  auto version = parse_semver(package.update.version);
  if (!version) return "invalid version `" + package.update.version + "`";
  if (auto error = prepare_folder(folder)) return *error;
  const std::string name = staged_name(package.update.version);
  // Such a package came from staged_package(), so its file and record are in place already and
  // rewriting them would gain nothing.
  if (package.staged) return StagedUpdate{folder / name, folder / "staged.json"};

  // The downloaded file sits in the folder already: it is renamed into place.
  if (::rename(package.file->path.c_str(), (folder / name).c_str()) != 0)
    return "cannot write the staged update: " + std::string(std::strerror(errno));
  package.file->keep = true;
  // Released under the old text before `path` changes, because that is the text the constructor
  // registered.
  private_file::release(package.file->path.string());
  package.file->path = folder / name;

  // staged_package() reads these keys back; a renamed key or a changed format makes it refuse the
  // record and download again.
  json record = {{"version", package.update.version},
                 {"file", name},
                 {"size", package.size},
                 {"sha256", package.sha256},
                 {"signature", package.update.package.signature}};
  std::string text = record.dump(2) + "\n";
  // The previous record names the file to remove once the new record is in place.
  std::optional<std::string> previous;
  // Has to be read before the write below replaces the record.
  if (auto old = staged_record(folder); old && old->contains("file") && (*old)["file"].is_string())
    previous = (*old)["file"].get<std::string>();
  // The package was renamed before this write, so a reader that finds the new record also finds
  // the file it names.
  if (auto error = private_file::write_atomically(folder, "staged.json", folder / "staged.json",
                                                  text, "the staged update"))
    return *error;
  std::error_code ec;
  // The name comes from a file on disk, so only a bare "vora-" name is removed: "../vora-1.update"
  // has the filename "vora-1.update", differs from it and is left alone. An equal name is the
  // package just staged.
  if (previous && *previous != name && fs::path(*previous).filename() == *previous &&
      previous->starts_with("vora-"))
    fs::remove(folder / *previous, ec);
  return StagedUpdate{folder / name, folder / "staged.json"};
}

}  // namespace host::updater

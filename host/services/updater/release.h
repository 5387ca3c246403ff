// The update feed's data: version order, target keys, the release description in its two
// shapes, and the choice of the package for this machine.
//
// Threads: any; pure functions. Log lines of the package choice go through host::log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/core/context.h"

namespace host::updater {

// Semantic-version order: major, minor and patch, then the pre-release part (a version without
// one is higher than any of its pre-releases; identifiers compare numerically when both are
// numbers, numbers sort before names, and a shorter list of equal identifiers sorts first),
// then the build-metadata part by the same identifier rules (none sorts first).
// Negative, zero or positive, as a <=> b.
int compare_versions(const SemVer& a, const SemVer& b);

// A release is an update when its version is higher than the running one; with
// `allow_downgrades` any other version is.
bool is_update(const SemVer& release, const SemVer& running, bool allow_downgrades);

// "windows-x86_64-nsis": operating system, architecture and, when known, the package kind
// ("nsis" for the setup program, "msi" for the Windows installer package).
std::string target_key(std::string_view os, std::string_view arch,
                       std::optional<std::string_view> kind = std::nullopt);
// The keys tried in order: with the kind first (when known), then without it.
std::vector<std::string> target_keys(std::string_view os, std::string_view arch,
                                     std::optional<std::string_view> kind);

// The machine this program was built for.
struct Machine {
  std::string os;                   // "linux", "windows"
  std::string arch;                 // "x86_64", "aarch64"
  std::optional<std::string> kind;  // how it was installed, when known
};
Machine this_machine();

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" (and their
// percent-encoded forms) in an endpoint address.
std::string substitute_endpoint(std::string endpoint, std::string_view current_version,
                                const Machine& machine);

struct PackageRef {
  std::string url;
  std::string signature;
};

struct Release {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Either the "platforms" object (target key -> entry) or the tailored package.
  std::optional<nlohmann::json> platforms;
  std::optional<PackageRef> tailored;
  nlohmann::json raw;
};

// Parses a release description; on failure the reason (logged after "failed to deserialize
// update response: ").
std::variant<Release, std::string> parse_release(std::string_view body);

// Picks the package: the tailored one, else `explicit_target` exactly, else the first of
// `keys` whose entry has both "url" and "signature". Logs each key tried at debug level. On
// failure the error text.
std::variant<PackageRef, std::string> choose_package(
    const Release& release, const std::vector<std::string>& keys,
    const std::optional<std::string>& explicit_target);

}  // namespace host::updater

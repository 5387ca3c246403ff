/*
 * Turns a feed response into the one package to fetch and decides whether its version counts as an
 * update. parse_release checks the JSON and fills either the platforms object or the single
 * tailored package; choose_package then reads that result, looking up keys such as those
 * target_keys builds. compare_versions gives the three-way order that is_update reduces to yes or
 * no, and substitute_endpoint fills in the address such a response is asked from. Parsing and
 * choosing report failure as the string alternative of a variant.
 */
#include "host/services/updater/release.h"

#include <algorithm>
#include <cctype>

#include "host/core/log.h"

namespace host::updater {

namespace {

// An empty string is not a number here, so an empty identifier, as between the dots of "a..b", is
// compared as text.
bool all_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Empty text gives no parts rather than one empty part, while "rc.1" gives "rc" and "1". The parts
// are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

int compare_identifier(std::string_view a, std::string_view b) {
  bool an = all_digits(a), bn = all_digits(b);
  // "9" against "10" is decided by length, 1 below 2, and gives -1; a plain text comparison would
  // put "10" first.
  if (an && bn) {
    // No leading zeros in valid versions, so length first, then text, is numeric order and
    // needs no overflow care.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier_lists(std::string_view a, std::string_view b) {
  auto pa = split_dots(a), pb = split_dots(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i)
    if (int c = compare_identifier(pa[i], pb[i])) return c;
  // Reached only when the shared positions are equal: "rc" against "rc.1" has 1 part against 2 and
  // gives -1.
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

// Compares instead of subtracting, because an unsigned 1 - 2 would wrap to a huge positive number.
int three_way(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contains `from` is not
  // replaced again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Replaces `from` wherever it occurs with any letter case (for "%7b" as well as "%7B").
void replace_all_nocase(std::string& text, std::string_view from, std::string_view to) {
  std::string needle = lower(std::string(from));
  // The bound is worked out anew each round because a replacement changes the length; as a sum it
  // also holds for a text shorter than the needle, where a subtraction would wrap.
  for (std::size_t at = 0; at + needle.size() <= text.size();) {
    if (lower(text.substr(at, needle.size())) == needle) {
      text.replace(at, needle.size(), to);
      at += to.size();
    } else {
      ++at;
    }
  }
}

// The pointer leads into `object` and is good only while that value lives unchanged. A missing
// member and one that is not text both give null.
const nlohmann::json* text_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

int compare_versions(const SemVer& a, const SemVer& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // Must come before the list comparison, which would rank the empty list lower: 1.3.0 against
  // 1.3.0-rc.1 returns 1 here.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (int c = compare_identifier_lists(a.pre_release, b.pre_release)) return c;
  // Build metadata counts in this order, so 1.2.3+5 ranks above 1.2.3 and is_update accepts it
  // even without `allow_downgrades`.
  if (a.build_metadata.empty() != b.build_metadata.empty())
    return a.build_metadata.empty() ? -1 : 1;
  return compare_identifier_lists(a.build_metadata, b.build_metadata);
}

bool is_update(const SemVer& release, const SemVer& running, bool allow_downgrades) {
  int c = compare_versions(release, running);
  return allow_downgrades ? c != 0 : c > 0;
}

std::string target_key(std::string_view os, std::string_view arch,
                       std::optional<std::string_view> kind) {
  std::string key = std::string(os) + "-" + std::string(arch);
  // An empty kind is treated as absent, which avoids a key ending in "-"; target_keys makes the
  // same test, so the bare key is not listed twice.
  if (kind && !kind->empty()) key += "-" + std::string(*kind);
  return key;
}

std::vector<std::string> target_keys(std::string_view os, std::string_view arch,
                                     std::optional<std::string_view> kind) {
  std::vector<std::string> keys;
  if (kind && !kind->empty()) keys.push_back(target_key(os, arch, kind));
  keys.push_back(target_key(os, arch));
  return keys;
}

// The preprocessor picks the values, so they describe the build, not the hardware: a 32-bit x86
// program on a 64-bit system reports "i686". `kind` stays unset for the caller to fill in.
Machine this_machine() {
  Machine machine;
#if defined(_WIN32)
  machine.os = "windows";
#elif defined(__APPLE__)
  machine.os = "darwin";
#else
  machine.os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  machine.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  machine.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  machine.arch = "i686";
#else
  machine.arch = "unknown";
#endif
  return machine;
}

std::string substitute_endpoint(std::string endpoint, std::string_view current_version,
                                const Machine& machine) {
  const std::pair<std::string_view, std::string> variables[] = {
      {"current_version", std::string(current_version)},
      {"target", machine.os},
      {"arch", machine.arch},
      {"bundle_type", machine.kind.value_or("unknown")},
  };
  // With os "linux" and arch "x86_64", "/{{target}}/{{arch}}" becomes "/linux/x86_64". The plain
  // form must match in exact case, the percent-encoded one in any.
  for (const auto& [name, value] : variables) {
    replace_all(endpoint, "{{" + std::string(name) + "}}", value);
    replace_all_nocase(endpoint, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return endpoint;
}

std::variant<Release, std::string> parse_release(std::string_view body) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  if (!doc.is_object()) return std::string("the release description is not a JSON object");
  Release release;
  auto version = doc.find("version");
  if (version == doc.end()) return std::string("missing field `version`");
  if (!version->is_string()) return std::string("field `version` is not a string");
  release.version_text = version->get<std::string>();
  auto parsed = parse_semver(release.version_text);
  if (!parsed) return "invalid semantic version `" + release.version_text + "`";
  release.version = *parsed;
  // Null counts as absent and leaves the optional empty, but a value of another type rejects the
  // whole release.
  for (auto [name, slot] : {std::pair{"notes", &release.notes}, {"pub_date", &release.pub_date}}) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return "field `" + std::string(name) + "` is not a string";
    *slot = it->get<std::string>();
  }
  // A non-null `platforms` wins even when it is an empty object, and a top-level url and signature
  // are then ignored; null falls through to the tailored shape.
  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::string("field `platforms` is not an object");
    release.platforms = *it;
  } else {
    auto url = text_member(doc, "url");
    auto signature = text_member(doc, "signature");
    if (!url || !signature)
      return std::string(
          "the release description has neither `platforms` nor `url` and "
          "`signature`");
    release.tailored = PackageRef{url->get<std::string>(), signature->get<std::string>()};
  }
  // Moved only at the end, because the iterators and pointers above lead into `doc`; what the
  // release needs from them has been copied by now.
  release.raw = std::move(doc);
  return release;
}

std::variant<PackageRef, std::string> choose_package(
    const Release& release, const std::vector<std::string>& keys,
    const std::optional<std::string>& explicit_target) {
  // A tailored package is returned before any key is looked at, so `explicit_target` has no effect
  // on it.
  if (release.tailored) return *release.tailored;
  auto entry_for = [&](const std::string& key) -> std::optional<PackageRef> {
    log::debug("Searching for updater target '" + key + "' in release data", "updater");
    if (!release.platforms) return std::nullopt;
    auto it = release.platforms->find(key);
    // An unusable entry is handled like an absent key, so the loop over `keys` goes on to the next
    // one instead of failing.
    if (it == release.platforms->end() || !it->is_object()) return std::nullopt;
    auto url = text_member(*it, "url");
    auto signature = text_member(*it, "signature");
    if (!url || !signature) return std::nullopt;
    return PackageRef{url->get<std::string>(), signature->get<std::string>()};
  };
  // An explicit target has no fallback: when its entry is missing or incomplete, `keys` is not
  // consulted.
  if (explicit_target) {
    if (auto found = entry_for(*explicit_target)) return *found;
    return "the platform `" + *explicit_target +
           "` was not found in the response `platforms` object";
  }
  for (const auto& key : keys)
    if (auto found = entry_for(key)) return *found;
  std::string tried = "[";
  // Builds a quoted list, so a single key gives ["linux-x86_64"]. The feed test compares the whole
  // message, including its leading space.
  for (std::size_t i = 0; i < keys.size(); ++i) tried += (i ? ", \"" : "\"") + keys[i] + "\"";
  tried += "]";
  return " None of the fallback platforms `" + tried +
         "` were found in the response `platforms` object";
}

}  // namespace host::updater

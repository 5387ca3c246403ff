/*
 * Parses the three-number version form, such as "1.4.0-beta.2+build.7", and answers nullopt for
 * text that doesn't fit. parse_semver() cuts the optional tails from the right, build metadata
 * first and then the pre-release, and checks both with valid_identifiers(). That leaves only the
 * dotted core for parse_number().
 */
#include <cctype>
#include <charconv>

#include "host/core/context.h"

namespace host {

namespace {

// The whole text must be digits: "0" passes, while "01" and a value above 64 bits fail.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The bound includes size(), so "a." gets one more round with an empty part and fails.
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    auto part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The plus is looked for first because build metadata may hold dashes: in "1.0.0+a-b" the dash
  // doesn't begin a pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build_metadata = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build_metadata)) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch))
    return std::nullopt;
  return version;
}

}  // namespace host

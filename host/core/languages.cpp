/*
 * Turns locale names into language tags by cutting suffixes, swapping underscores for hyphens and
 * keeping the first of each duplicate.
 */
#include "host/core/languages.h"

#include <algorithm>
#include <cctype>

namespace host {

std::vector<std::string> web_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const std::string& name : locale_names) {
    // language[_territory][.codeset][@modifier]
    std::string tag = name.substr(0, name.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" is skipped as well.
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    bool plain = std::all_of(tag.begin(), tag.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '-';
    });
    if (!plain) continue;
    // A linear search keeps the order of preference.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace host

// The languages the web view reports to pages (navigator.language, Accept-Language), from the
// process's locale names.
//
// Threads: any (pure function).
#pragma once

#include <string>
#include <vector>

namespace host {

// BCP 47 tags for locale names in order of preference ("en_US.UTF-8" -> "en-US", "de" ->
// "de"), without duplicates. The C and POSIX locales name no language: when nothing else is
// left the list is {"en-US"}, so pages never see "C" as their language.
std::vector<std::string> web_languages(const std::vector<std::string>& locale_names);

}  // namespace host

// The page's languages from the process's locale names.
#include "host/core/languages.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(WebLanguages, TagsFromLocaleNamesAndEnglishForTheCLocale) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> tags;
  } cases[] = {
      // What GLib lists for LANG=de_DE.UTF-8.
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"pt_BR@latin", "pt"}, {"pt-BR", "pt"}},
      {{"ja_JP.eucJP", "ja_JP", "ja", "C"}, {"ja-JP", "ja"}},
      // LANG unset or C: a language tag, never "C".
      {{"C"}, {"en-US"}},
      {{"POSIX", "C.UTF-8", "C"}, {"en-US"}},
      {{}, {"en-US"}},
      {{"", "x y", "fr"}, {"fr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(web_languages(c.names), c.tags);
}

}  // namespace
}  // namespace host

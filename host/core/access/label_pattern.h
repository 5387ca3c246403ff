// Shell-style wildcard patterns for window and web-view labels and for the opener's addresses.
//
// A pattern is matched case-sensitively against the whole text. `*` matches any run of
// characters ("/" included), `?` exactly one character, `[abc]`, `[a-z]` and `[!abc]` one
// character of (or not of) a set, and `\` makes the next character literal. Patterns are
// checked once; a pattern with an unterminated or reversed set or a trailing `\` does not
// compile. Matching is the C library's fnmatch(3) in the "C" locale (bytes, not characters,
// whatever locale the program runs in).
//
// Threads: any; a compiled pattern is immutable. Owns: its source text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::access {

class LabelPattern {
 public:
  // Nothing when `source` is no valid pattern.
  static std::optional<LabelPattern> compile(std::string_view source);
  // Throws std::invalid_argument naming the pattern when it does not compile.
  static LabelPattern compile_or_throw(std::string_view source);

  bool matches(std::string_view text) const;
  const std::string& source() const { return m_source; }

 private:
  std::string m_source;
};

}  // namespace host::access

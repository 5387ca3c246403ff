// Shell-style wildcard patterns for window and web-view labels and for the opener's addresses.
//
// A pattern is matched case-sensitively against the whole text. `*` matches any run of
// characters ("/" included), `?` exactly one character, `[abc]`, `[a-z]` and `[!abc]` one
// character of (or not of) a set, and `\` makes the next character literal. Patterns are
// compiled once; a pattern with an unterminated set or a trailing `\` does not compile.
//
// Threads: any; a compiled pattern is immutable. Owns: its source text and compiled form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    Kind kind = Kind::Literal;
    char literal = 0;
    bool negated = false;
    // Inclusive byte ranges of a set ([a-z] is one range, [abc] three of length one).
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };

  bool token_matches(const Token&, unsigned char) const;

  std::string m_source;
  std::vector<Token> m_tokens;
};

}  // namespace host::access

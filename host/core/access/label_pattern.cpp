#include "host/core/access/label_pattern.h"

#include <fnmatch.h>
#include <locale.h>

#include <stdexcept>

namespace host::access {

namespace {

// fnmatch(3) takes a malformed pattern literally; the access rules refuse it instead, so that a
// typing error in a rule is reported when the rules are built.
bool well_formed(std::string_view source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\0') return false;
    if (c == '\\') {
      if (++i == source.size()) return false;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < source.size() && source[j] == '!') ++j;
      for (bool first = true;; first = false) {
        if (j >= source.size()) return false;
        // A "]" right after "[" or "[!" is a member, not the end.
        if (source[j] == ']' && !first) break;
        if (j + 2 < source.size() && source[j + 1] == '-' && source[j + 2] != ']') {
          if (static_cast<unsigned char>(source[j + 2]) < static_cast<unsigned char>(source[j]))
            return false;
          j += 2;
        }
        ++j;
      }
      i = j;
    }
  }
  return true;
}

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::optional<LabelPattern> LabelPattern::compile(std::string_view source) {
  if (!well_formed(source)) return std::nullopt;
  LabelPattern pattern;
  pattern.m_source = std::string(source);
  return pattern;
}

LabelPattern LabelPattern::compile_or_throw(std::string_view source) {
  auto pattern = compile(source);
  if (!pattern)
    throw std::invalid_argument("label pattern does not compile: " + std::string(source));
  return std::move(*pattern);
}

bool LabelPattern::matches(std::string_view text) const {
  // A NUL would end the C string early ("main\0x" would pass for "main").
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string subject(text);
  // Flags 0: "*" and "?" match "/" and a leading ".", "\" escapes.
  const locale_t previous = uselocale(c_locale());
  const int result = fnmatch(m_source.c_str(), subject.c_str(), 0);
  uselocale(previous);
  return result == 0;
}

}  // namespace host::access

#include "host/core/access/label_pattern.h"

#include <stdexcept>

namespace host::access {

std::optional<LabelPattern> LabelPattern::compile(std::string_view source) {
  LabelPattern pattern;
  pattern.m_source = std::string(source);
  for (std::size_t i = 0; i < source.size(); ++i) {
    Token token;
    char c = source[i];
    if (c == '*') {
      // Runs of stars mean the same as one.
      if (!pattern.m_tokens.empty() && pattern.m_tokens.back().kind == Token::Kind::AnyRun)
        continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '\\') {
      if (++i == source.size()) return std::nullopt;
      token.literal = source[i];
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < source.size() && source[j] == '!') {
        token.negated = true;
        ++j;
      }
      bool first = true;
      for (;; first = false) {
        if (j >= source.size()) return std::nullopt;
        // A "]" right after "[" or "[!" is a member, not the end.
        if (source[j] == ']' && !first) break;
        auto low = static_cast<unsigned char>(source[j]);
        auto high = low;
        if (j + 2 < source.size() && source[j + 1] == '-' && source[j + 2] != ']') {
          high = static_cast<unsigned char>(source[j + 2]);
          if (high < low) return std::nullopt;
          j += 2;
        }
        token.ranges.emplace_back(low, high);
        ++j;
      }
      i = j;
    } else {
      token.literal = c;
    }
    pattern.m_tokens.push_back(std::move(token));
  }
  return pattern;
}

LabelPattern LabelPattern::compile_or_throw(std::string_view source) {
  auto pattern = compile(source);
  if (!pattern)
    throw std::invalid_argument("label pattern does not compile: " + std::string(source));
  return std::move(*pattern);
}

bool LabelPattern::token_matches(const Token& token, unsigned char c) const {
  switch (token.kind) {
    case Token::Kind::Literal:
      return static_cast<unsigned char>(token.literal) == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      bool in = false;
      for (auto [low, high] : token.ranges) in = in || (c >= low && c <= high);
      return in != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool LabelPattern::matches(std::string_view text) const {
  // Iterative matching with one backtrack point (the latest star): linear in practice and
  // never worse than tokens × text, whatever the pattern.
  std::size_t t = 0, s = 0;
  std::optional<std::size_t> star_token;
  std::size_t star_text = 0;
  while (s < text.size()) {
    if (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_text = s;
    } else if (t < m_tokens.size() && token_matches(m_tokens[t], text[s])) {
      ++t;
      ++s;
    } else if (star_token) {
      t = *star_token + 1;
      s = ++star_text;
    } else {
      return false;
    }
  }
  while (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) ++t;
  return t == m_tokens.size();
}

}  // namespace host::access

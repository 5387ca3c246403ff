/*
 * Compiles scope values into lists of component patterns and matches absolute paths against them,
 * one component at a time. The constructor sorts the compiled values into an allow list and a deny
 * list. allows() splits the path into components too and tries the denials first.
 */
#include "host/services/fs/path_scope.h"

namespace host::fs {

namespace {

// Makes a pattern that matches only the text itself: a folder named a[1] becomes a\[1\], so its
// brackets are not read as a set.
std::string escape_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Drops the root and the empty part left by a trailing slash, so /srv/a/ gives srv and a.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    std::string text = part.string();
    if (text.empty() || text == "/") continue;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

std::optional<PathScope::Pattern> PathScope::compile(const access::Json& value,
                                                     const BaseDirectoryResolver& dirs) {
  if (!value.is_object()) return std::nullopt;
  auto path = value.find("path");
  if (path == value.end() || !path->is_string()) return std::nullopt;
  const std::string& text = path->get_ref<const std::string&>();
  std::filesystem::path base;
  std::string rest;
  if (text.starts_with('$')) {
    auto split = dirs.split_pattern(text);
    if (!split) return std::nullopt;
    std::tie(base, rest) = *split;
  } else if (text.starts_with('/')) {
    rest = text;
  } else {
    return std::nullopt;
  }
  Pattern pattern;
  for (const auto& part : components(base.lexically_normal())) {
    if (part == "..") return std::nullopt;
    pattern.push_back({false, access::LabelPattern::compile_or_throw(escape_literal(part))});
  }
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('/', start);
    std::string part =
        rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? rest.size() : end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (part == "**") {
      // The "*" only fills the field: matches() tests any_depth first and does not consult this
      // pattern.
      pattern.push_back({true, access::LabelPattern::compile_or_throw("*")});
      continue;
    }
    auto compiled = access::LabelPattern::compile(part);
    if (!compiled) return std::nullopt;
    pattern.push_back({false, std::move(*compiled)});
  }
  return pattern;
}

PathScope::PathScope(const std::vector<access::ScopeValues>& scopes,
                     const BaseDirectoryResolver& dirs) {
  for (const auto& scope : scopes) {
    for (const auto& value : scope.allow)
      if (auto pattern = compile(value, dirs)) m_allow.push_back(std::move(*pattern));
    for (const auto& value : scope.deny)
      if (auto pattern = compile(value, dirs)) m_deny.push_back(std::move(*pattern));
  }
}

bool PathScope::matches(const Pattern& pattern, const std::vector<std::string>& parts) {
  // reach[j]: the first i pattern components can match the first j path components.
  std::vector<bool> reach(parts.size() + 1, false);
  reach[0] = true;
  for (const auto& component : pattern) {
    std::vector<bool> next(parts.size() + 1, false);
    for (std::size_t j = 0; j <= parts.size(); ++j) {
      if (component.any_depth) {
        // Either takes no component (reach[j]) or one more (next[j - 1]), so j must run upward.
        next[j] = reach[j] || (j > 0 && next[j - 1]);
      } else if (j > 0) {
        next[j] = reach[j - 1] && component.pattern.matches(parts[j - 1]);
      }
    }
    reach = std::move(next);
  }
  // The pattern has to use up the whole path; matching a leading part is not enough.
  return reach[parts.size()];
}

bool PathScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  auto parts = components(path.lexically_normal());
  for (const auto& pattern : m_deny)
    if (matches(pattern, parts)) return false;
  for (const auto& pattern : m_allow)
    if (matches(pattern, parts)) return true;
  return false;
}

}  // namespace host::fs

#include "shell/sign_in_links.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace vora::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Constant-time comparison of two texts of the same length.
bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

SignInLinkGate::SignInLinkGate(Clock clock) : m_clock(std::move(clock)) {}

std::string SignInLinkGate::begin() {
  if (sodium_init() < 0) throw std::runtime_error("no random source for the sign-in request");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  std::lock_guard lock(m_mutex);
  m_pending.push_back({hex, m_clock()});
  while (m_pending.size() > kMaxPending) m_pending.pop_front();
  return hex;
}

bool SignInLinkGate::admit(std::string_view link) {
  if (!is_sign_in_link(link)) return true;
  std::string state = query_value(link, "state");
  if (state.empty()) return false;
  std::lock_guard lock(m_mutex);
  auto now = m_clock();
  std::erase_if(m_pending, [&](const Pending& p) { return now - p.issued > kLifetime; });
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (same_secret(it->nonce, state)) {
      m_pending.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::string> SignInLinkGate::link_route(std::string_view link) {
  // The parser drops leading and trailing C0 controls and spaces, and every tab and line
  // break inside.
  std::string text;
  std::size_t first = 0, last = link.size();
  while (first < last && static_cast<unsigned char>(link[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(link[last - 1]) <= 0x20) --last;
  for (std::size_t i = first; i < last; ++i)
    if (link[i] != '\t' && link[i] != '\n' && link[i] != '\r') text += link[i];

  auto colon = text.find(':');
  if (colon == std::string::npos || lower(std::string_view(text).substr(0, colon)) != "vora")
    return std::nullopt;
  std::string_view rest = std::string_view(text).substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));

  std::string host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find('/'));
    rest.remove_prefix(authority.size());
    // Credentials are dropped; an empty port is dropped, any other stays with the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
      if (authority.empty()) return std::nullopt;
    }
    auto port = authority.rfind(':');
    if (port != std::string_view::npos && authority.find(']', port) == std::string_view::npos &&
        port + 1 == authority.size())
      authority.remove_suffix(1);
    host = authority;
    if (host.find('\\') != std::string::npos) return std::nullopt;
  } else if (!rest.starts_with("/")) {
    // "vora:auth/callback": an opaque path, taken as it stands.
    return std::string(rest);
  }

  // A hierarchical path: "." and ".." segments (also as %2e) are resolved.
  auto is_dot = [](std::string_view s) { return s == "." || lower(s) == "%2e"; };
  auto is_dot_dot = [](std::string_view s) {
    std::string l = lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
  };
  std::vector<std::string> segments;
  if (!rest.empty()) {
    rest.remove_prefix(1);
    for (;;) {
      auto slash = rest.find('/');
      std::string_view segment = rest.substr(0, slash);
      bool final = slash == std::string_view::npos;
      if (is_dot_dot(segment)) {
        if (!segments.empty()) segments.pop_back();
        if (final) segments.emplace_back();
      } else if (is_dot(segment)) {
        if (final) segments.emplace_back();
      } else {
        segments.emplace_back(segment);
      }
      if (final) break;
      rest.remove_prefix(slash + 1);
    }
  }
  std::string route = host;
  for (const auto& segment : segments) route += "/" + segment;
  return route;
}

bool SignInLinkGate::is_sign_in_link(std::string_view link) {
  auto parsed = link_route(link);
  if (!parsed) return false;
  // Read more widely than the page does (percent-decoded, any letter case, any number of
  // slashes around it), so that every link the page takes for the callback is checked.
  std::string route = lower(percent_decode(*parsed));
  route.erase(0, route.find_first_not_of('/'));
  while (!route.empty() && route.back() == '/') route.pop_back();
  return route == "auth/callback";
}

std::string SignInLinkGate::query_value(std::string_view link, std::string_view name) {
  auto query = link.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = link.substr(query + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

}  // namespace vora::shell

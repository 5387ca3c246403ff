#include "shell/sign_in_links.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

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

bool SignInLinkGate::is_sign_in_link(std::string_view link) {
  auto colon = link.find(':');
  if (colon == std::string_view::npos || lower(link.substr(0, colon)) != "vora") return false;
  std::string_view rest = link.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string route = percent_decode(rest);
  route.erase(0, route.find_first_not_of('/'));
  while (!route.empty() && route.back() == '/') route.pop_back();
  return lower(route) == "auth/callback";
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

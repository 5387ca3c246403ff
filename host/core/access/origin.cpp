/*
 * Turns page addresses into comparable parts and answers two questions with them: whether a page
 * is the host's own, and whether it fits the URL pattern of a remote grant. parse_url() brings
 * scheme, host and port into one normal form, and both OriginClassifier and UrlPattern::matches()
 * rely on that form instead of normalising again. UrlPattern::compile() cuts a pattern at the same
 * borders and compiles each piece as a LabelPattern, so a wildcard cannot run from the host into
 * the path.
 */
#include "host/core/access/origin.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

namespace host::access {

namespace {

// Folds only A to Z, so the result does not depend on the locale and the bytes of non-ASCII text
// stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Splits "scheme:rest"; nothing when there is no valid scheme.
std::optional<std::pair<std::string_view, std::string_view>> split_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> ParsedUrl::effective_port() const {
  if (port) return port;
  return default_port(scheme);
}

// Compares effective ports, so a port left out equals the scheme's default one. A scheme without a
// default yields nothing, which differs from every explicit port.
bool ParsedUrl::same_origin(const ParsedUrl& other) const {
  return scheme == other.scheme && has_authority == other.has_authority && host == other.host &&
         effective_port() == other.effective_port();
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Page addresses come from the web view already serialised; one carrying blanks or control
  // characters (or a NUL that would cut the C string short) is refused rather than repaired.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  // GLib needs a terminated C string, which a string_view does not promise.
  const std::string owned(text);
  // GLib's RFC 3986 parser; components stay percent-encoded (no decoding of the path), the
  // scheme comes back in lower case and dot segments are removed.
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // The getters return strings that belong to uri, so each part is copied before g_uri_unref().
  ParsedUrl url;
  url.scheme = lower(g_uri_get_scheme(uri));
  if (const char* host = g_uri_get_host(uri)) {
    url.has_authority = true;
    url.host = lower(host);
    // An IPv6 literal keeps its brackets, as in the address text.
    if (url.host.find(':') != std::string::npos) url.host = "[" + url.host + "]";
    if (int port = g_uri_get_port(uri); port >= 0) url.port = static_cast<std::uint16_t>(port);
  }
  url.path = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) url.query = query;
  if (const char* fragment = g_uri_get_fragment(uri)) url.fragment = fragment;
  g_uri_unref(uri);
  // A second "@" leaves one in the host, which no browser accepts as a host.
  if (url.host.find('@') != std::string::npos) return std::nullopt;
  if (url.port && url.port == default_port(url.scheme)) url.port.reset();
  return url;
}

// The asset address must have a host, while the start address need only parse. A start address
// without a host matches no page, since is_local() turns away pages without one first.
OriginClassifier::OriginClassifier(const LocalOrigins& origins) {
  auto asset = parse_url(origins.asset_address);
  if (!asset || !asset->has_authority)
    throw std::invalid_argument("asset address is no URL with a host: " + origins.asset_address);
  m_asset = std::move(*asset);
  if (origins.start_address) {
    m_start = parse_url(*origins.start_address);
    if (!m_start) throw std::invalid_argument("start address is no URL: " + *origins.start_address);
  }
  for (const auto& protocol : origins.registered_protocols)
    m_protocol_hosts.push_back(lower(protocol) + ".localhost");
}

bool OriginClassifier::is_local(std::string_view page_url) const {
  auto page = parse_url(page_url);
  if (!page || !page->has_authority) return false;
  if (page->same_origin(m_asset)) return true;
  if (m_start && page->same_origin(*m_start)) return true;
  // The "<protocol>.localhost" hosts count only under the asset address's scheme and without an
  // explicit port.
  if (page->scheme == m_asset.scheme && !page->port &&
      std::find(m_protocol_hosts.begin(), m_protocol_hosts.end(), page->host) !=
          m_protocol_hosts.end())
    return true;
  return false;
}

std::optional<UrlPattern> UrlPattern::compile(std::string_view source) {
  for (char c : source)
    if (c == '(' || c == ')' || c == '{' || c == '}' || static_cast<unsigned char>(c) <= 0x20)
      return std::nullopt;
  auto parts = split_scheme(source);
  // A wildcard scheme ("*://host/") is allowed too.
  std::string_view scheme_text, rest;
  if (source.starts_with("*:")) {
    scheme_text = "*";
    rest = source.substr(2);
  } else if (parts) {
    scheme_text = parts->first;
    rest = parts->second;
  } else {
    return std::nullopt;
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  // The fragment is cut off first, then the query, because a "?" after "#" belongs to the
  // fragment. In host and path the first "?" therefore starts the query and is not a wildcard.
  std::optional<std::string_view> query, fragment;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path =
      slash == std::string_view::npos ? std::string_view{"/"} : rest.substr(slash);
  if (path.find(':') != std::string_view::npos) return std::nullopt;  // named groups
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (auto colon = authority.rfind(':');
      colon != std::string_view::npos && !authority.starts_with('[')) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;

  // Scheme and host are lowered because parse_url() lowers them in the address. The path keeps its
  // case and is compared case-sensitively.
  auto scheme_pattern = LabelPattern::compile(lower(scheme_text));
  auto host_pattern = LabelPattern::compile(lower(host));
  auto path_pattern = LabelPattern::compile(path);
  if (!scheme_pattern || !host_pattern || !path_pattern) return std::nullopt;
  UrlPattern pattern(std::string(source), std::move(*scheme_pattern), std::move(*host_pattern),
                     std::move(*path_pattern));
  // A part that is absent leaves its pattern empty and counts as success; only a part that is
  // present and malformed makes compile() fail.
  auto compile_part = [](std::optional<std::string_view> text, std::optional<LabelPattern>& out) {
    if (!text) return true;
    out = LabelPattern::compile(*text);
    return out.has_value();
  };
  if (!compile_part(port, pattern.m_port) || !compile_part(query, pattern.m_query) ||
      !compile_part(fragment, pattern.m_fragment))
    return std::nullopt;
  return pattern;
}

bool UrlPattern::matches(const ParsedUrl& url) const {
  if (!url.has_authority || !m_scheme.matches(url.scheme) || !m_host.matches(url.host))
    return false;
  std::string path = url.path.empty() ? "/" : url.path;
  if (!m_path.matches(path)) return false;
  if (m_port) {
    auto port = url.effective_port();
    if (!m_port->matches(port ? std::to_string(*port) : std::string{})) return false;
  } else if (url.port) {
    return false;
  }
  // A missing query is matched as empty text, so "?*" accepts an address without one and "?a=*"
  // does not.
  if (m_query && !m_query->matches(url.query.value_or(""))) return false;
  if (m_fragment && !m_fragment->matches(url.fragment.value_or(""))) return false;
  return true;
}

}  // namespace host::access

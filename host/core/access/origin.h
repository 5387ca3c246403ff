// Page addresses for the access decision: URL parsing (GLib's GUri), the test that tells a page the
// host serves itself ("local") from any other ("remote"), and the URL patterns of remote grants.
//
// Local means: the scheme, host and port of the host's asset address (where it serves the
// embedded front end), or those of the application's start address, or the asset address's
// scheme with the host "<registered protocol>.localhost". Ports are compared too, so a page on
// the asset host but another port is remote.
//
// Threads: any; everything here is immutable after construction. Owns: parsed copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/access/label_pattern.h"

namespace host::access {

struct ParsedUrl {
  std::string scheme;  // lower case, without ":"
  bool has_authority = false;
  std::string host;  // lower case; IPv6 literals keep their brackets
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The port, or the scheme's default one (http 80, https 443, ws 80, wss 443).
  std::optional<std::uint16_t> effective_port() const;
  bool same_origin(const ParsedUrl& other) const;
};

// Nothing when `text` is no absolute URL (no scheme, bad port, blanks or control characters,
// an "@" left in the host).
std::optional<ParsedUrl> parse_url(std::string_view text);

struct LocalOrigins {
  std::string asset_address;                 // e.g. "vora://localhost/"
  std::optional<std::string> start_address;  // e.g. a development server
  std::vector<std::string> registered_protocols;
};

class OriginClassifier {
 public:
  // Throws std::invalid_argument when the asset or start address does not parse.
  explicit OriginClassifier(const LocalOrigins&);
  bool is_local(std::string_view page_url) const;

 private:
  ParsedUrl m_asset;
  std::optional<ParsedUrl> m_start;
  std::vector<std::string> m_protocol_hosts;  // "<protocol>.localhost"
};

// The URL pattern of a remote grant. This program grants nothing to remote pages, so only a
// plain subset of the URL Pattern syntax is supported: "scheme://host[:port][/path][?query]"
// where each part may use the wildcards of LabelPattern. A part left out after the path (query,
// fragment) matches anything; a left-out port matches the scheme's default port only. Named
// groups, regular expressions and "{...}" groups do not compile.
class UrlPattern {
 public:
  static std::optional<UrlPattern> compile(std::string_view source);
  bool matches(const ParsedUrl& url) const;
  const std::string& source() const { return m_source; }

 private:
  std::string m_source;
  LabelPattern m_scheme, m_host, m_path;
  std::optional<LabelPattern> m_port, m_query, m_fragment;
  UrlPattern(std::string source, LabelPattern scheme, LabelPattern host, LabelPattern path)
      : m_source(std::move(source)),
        m_scheme(std::move(scheme)),
        m_host(std::move(host)),
        m_path(std::move(path)) {}
};

}  // namespace host::access

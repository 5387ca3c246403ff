/*
 * Merges script hashes into a policy string and decides which responses carry it.
 * content_policy_for takes the configured policy, fetches the hashes stored under the response's
 * key and passes both to policy_with_hashes. inline_script_hashes stands apart from that path: it
 * computes sources of the same form directly from HTML text. No state is kept between calls.
 */
#include "host/core/content_policy.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "host/core/context.h"

namespace host {

namespace {

std::string sha256_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // A 32-byte digest encodes to 44 characters; the 45th byte holds the NUL that EVP_EncodeBlock
  // also writes, and the resize drops it.
  std::string b64(4 * ((sizeof digest + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, sizeof digest);
  b64.resize(std::size_t(n));
  return "'sha256-" + b64 + "'";
}

// Maps byte for byte, so offsets found in the result also fit the original text;
// inline_script_hashes depends on this.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Whether the attribute text of a start tag names `name` as an attribute.
bool has_attribute(std::string_view attributes, std::string_view name) {
  std::string text = lower(attributes);
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    // Requires a whole name, so looking for "src" does not match "data-src". `name` must be lower
    // case, since only the attribute text is lowered.
    bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
    std::size_t end = at + name.size();
    bool ends = end == text.size() || text[end] == '=' || text[end] == '/' ||
                std::isspace(static_cast<unsigned char>(text[end]));
    if (starts && ends) return true;
  }
  return false;
}

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are searched in the lowered copy, but the hashed text is cut from `html`, because
  // changing its case would change the digest.
  const std::string text = lower(html);
  std::size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    std::size_t name_end = at + 7;
    // Skips longer tag names that merely begin with "script", such as "<scripts>".
    if (name_end < text.size() && text[name_end] != '>' && text[name_end] != '/' &&
        !std::isspace(static_cast<unsigned char>(text[name_end]))) {
      at = name_end;
      continue;
    }
    std::size_t tag_end = text.find('>', name_end);
    if (tag_end == std::string::npos) break;
    std::size_t close = text.find("</script", tag_end + 1);
    // An element without an end tag stops the scan; hashes gathered so far are still returned.
    if (close == std::string::npos) break;
    if (!has_attribute(html.substr(name_end, tag_end - name_end), "src"))
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    at = close + 8;
  }
  return hashes;
}

std::string policy_with_hashes(std::string_view policy, const std::vector<CspHashEntry>& hashes) {
  std::string added;
  // Each source brings its own leading space, so the list can be appended directly to a directive.
  for (const auto& hash : hashes)
    if (hash.kind == CspHashEntry::Kind::Script && !hash.source.empty())
      added += " " + std::string(hash.source);
  std::vector<std::string> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    std::string directive =
        trim(policy.substr(start, end == std::string_view::npos ? policy.npos : end - start));
    // Empty pieces, such as the one after a trailing ';', are dropped.
    if (!directive.empty()) directives.push_back(std::move(directive));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto named = [](const std::string& directive, std::string_view name) {
    // Directive names are case-insensitive, so "Script-Src" matches too.
    return lower(directive.substr(0, directive.find(' '))) == name;
  };
  bool found = false;
  for (auto& directive : directives) {
    if (named(directive, "script-src")) {
      directive += added;
      found = true;
    }
  }
  // A script-src replaces default-src for scripts, so the new one repeats its sources:
  // "default-src 'self' data:" with hash H gains "; script-src 'self' data: H". Without hashes
  // nothing is added and default-src keeps governing scripts.
  if (!found && !added.empty()) {
    std::string sources = "'self'";
    for (const auto& directive : directives)
      if (named(directive, "default-src") && directive.find(' ') != std::string::npos)
        sources = directive.substr(directive.find(' ') + 1);
    directives.push_back("script-src " + sources + added);
  }
  std::string out;
  for (const auto& directive : directives) out += (out.empty() ? "" : "; ") + directive;
  return out;
}

std::string content_policy_for(const ApplicationContext& context, const AssetResponse& response) {
  const auto& security = context.config.application.security;
  if (!security.content_policy || response.status != 200 || response.mime_type != "text/html")
    return {};
  // With rewriting disabled or no provider, the configured text goes out exactly as written,
  // without the splitting and rejoining.
  if (security.policy_rewrite_disabled || !context.assets) return *security.content_policy;
  return policy_with_hashes(*security.content_policy, context.assets->csp_hashes(response.key));
}

}  // namespace host

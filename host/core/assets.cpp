/*
 * Turns a request path into a response from a table of Brotli-compressed files. serve_asset
 * decodes and normalises the path, then asks the provider for up to four candidate keys. For the
 * embedded table, get() finds the entry by binary search, bounds-checks its slice of the blob and
 * decompresses it into a new buffer. The key that answered, not the requested path, decides the
 * media type. Calls share only read-only table data, so they need no particular order.
 */
#include "host/core/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "host/core/log.h"

namespace host {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input,
                                                           std::size_t max_size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Room starts at the input's size, at least 64 bytes and at most max_size, and doubles when
  // full: 1000 input bytes get 1000, then 2000, then 4000.
  out.reserve(std::min(max_size, std::max<std::size_t>(input.size(), 64)));
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (out.size() == out.capacity()) {
      // Leaving with the buffer at the cap keeps the result at NEEDS_MORE_OUTPUT, so hitting the
      // limit counts as failure below.
      if (out.capacity() >= max_size) break;
      out.reserve(std::min(max_size, out.capacity() * 2));
    }
    std::size_t used = out.size();
    // The decoder writes through a raw pointer, so the vector is first sized to its full capacity,
    // then cut back by what stayed unused; between rounds its size is the number of bytes decoded.
    out.resize(out.capacity());
    std::size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.resize(out.size() - available_out);
  }
  // A truncated stream ends the loop with NEEDS_MORE_INPUT, and bytes after the stream's end leave
  // available_in above zero; both are rejected.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

namespace {

const EmbeddedAssetEntry* find_entry(const EmbeddedAssetData& data, std::string_view path) {
  auto it =
      std::lower_bound(data.entries.begin(), data.entries.end(), path,
                       [](const EmbeddedAssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound gives the first entry not below `path`, which on a miss is a neighbour or the end,
  // hence the equality test.
  if (it == data.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::span<const std::uint8_t> bytes_of(const EmbeddedAssetData& data,
                                       const EmbeddedAssetEntry& entry) {
  // The offset is widened before the addition so a 64-bit size_t cannot wrap. An entry reaching
  // past the blob gives an empty span, which get() then fails to decompress, while stored() still
  // reports the path as present.
  if (std::size_t(entry.offset) + entry.size > data.blob_size) return {};
  return {data.blob + entry.offset, entry.size};
}

}  // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedAssetTable::stored(
    std::string_view path) const {
  const EmbeddedAssetEntry* entry = find_entry(m_data, path);
  if (!entry) return std::nullopt;
  return bytes_of(m_data, *entry);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
  auto bytes = stored(path);
  if (!bytes) return std::nullopt;
  return brotli_decompress(*bytes);
}

void EmbeddedAssetTable::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn) const {
  // Entries are sorted for lookup, so table order comes from this separate index list; an index
  // outside the entries is skipped. The callback receives compressed bytes.
  for (std::uint32_t index : m_data.order) {
    if (index >= m_data.entries.size()) continue;
    const auto& entry = m_data.entries[index];
    fn(entry.path, bytes_of(m_data, entry));
  }
}

std::vector<CspHashEntry> EmbeddedAssetTable::csp_hashes(std::string_view page) const {
  std::vector<CspHashEntry> out(m_data.global_hashes.begin(), m_data.global_hashes.end());
  // The page must equal the table key exactly, such as "/index.html"; global hashes come first,
  // and every matching record is appended.
  for (const auto& entry : m_data.page_hashes)
    if (entry.page == page) out.insert(out.end(), entry.hashes.begin(), entry.hashes.end());
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Only the last component is searched for a dot, so "/v1.2/readme" has no extension.
  // "/app.min.JS" yields "JS", lowered to "js".
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "apple-app-site-association") return "application/json";
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"txt", "text/plain"},        {"xml", "application/xml"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},       {"pdf", "application/pdf"},
  };
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%'. Decoding is a single pass: "%2541" becomes "%41" and is
    // not decoded again.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Splits at '/' or '\\' and joins the non-empty components behind a leading '/'.
std::string table_key(std::string_view candidate) {
  // For example, "docs\a//b/" becomes "/docs/a/b", and an empty candidate becomes "/".
  std::string key;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    auto end = candidate.find_first_of("/\\", start);
    auto part = candidate.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) {
      key += '/';
      key += part;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

// Expects a key from table_key, which always has a slash. A dot counts only with text on both
// sides, so "/.hidden" and "/v1." are not files but "/docs/v1.2" is.
bool names_a_file(std::string_view key) {
  if (key.starts_with("/assets/")) return true;
  auto slash = key.find_last_of('/');
  std::string_view name = key.substr(slash + 1);
  auto dot = name.find_last_of('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

}  // namespace

AssetResponse serve_asset(const AssetProvider& provider, std::string_view request_path) {
  AssetResponse response;
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // Decoding comes before the NUL and ".." checks so that escaped forms such as "%2e%2e" are seen
  // by them.
  std::string path = percent_decode(raw);
  if (path.find('\0') != std::string::npos) return response;
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // With separators unified and a leading '/' ensured, the two tests below catch ".." in any
  // position, including "a\..\b".
  std::string normalized = table_key(path);
  // The table holds no such key, but a ".." component never names anything we serve.
  if (normalized.find("/../") != std::string::npos || normalized.ends_with("/..")) return response;

  const bool file_like = names_a_file(normalized);
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    // Index 3 is the index.html fallback. "/about/" tries /about, /about.html, /about/index.html
    // and /index.html; a missing "/assets/app.js" stops after three, so a script request does not
    // receive an HTML page.
    if (i == 3 && file_like) break;
    std::string key = table_key(candidates[i]);
    if (auto body = provider.get(key)) {
      response.status = 200;
      // content_policy_for looks up the page's hashes by this key, so a fallback response must
      // carry "/index.html" and not the requested path.
      response.key = key;
      response.mime_type = std::string(mime_type_for(key));
      response.body = std::move(*body);
      return response;
    }
    if (i + 1 < std::size(candidates))
      log::debug("[assets] asset " + key + " not found; trying " + candidates[i + 1]);
  }
  log::debug("[assets] no asset for " + std::string(request_path));
  return response;
}

}  // namespace host

// The asset provider the host serves pages from, and its one implementation: the embedded,
// Brotli-compressed table generated at build time from the built front end.
//
// Threads: any; the table is immutable static data and every get() works on its own buffer.
// Owns: nothing of the static data; get() returns a fresh decompressed copy each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct CspHashEntry {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view source;  // "'sha256-<base64>'"
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  // The decompressed bytes of `path` ("/index.html"), or nothing when the path is not in the
  // table or its data does not decompress.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every (path, stored bytes) pair in table order.
  virtual void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn) const = 0;
  // The global hash list, plus the page's own records if the per-page map has `page`.
  virtual std::vector<CspHashEntry> csp_hashes(std::string_view page) const = 0;
};

// The generated data (configuration/assets): entries sorted by path for binary search; each
// entry points into one blob, so identical files share their bytes.
struct EmbeddedAssetEntry {
  std::string_view path;
  std::uint32_t offset;
  std::uint32_t size;
};
struct EmbeddedPageHashes {
  std::string_view page;
  std::span<const CspHashEntry> hashes;
};
struct EmbeddedAssetData {
  std::span<const EmbeddedAssetEntry> entries;  // sorted by path, byte order
  std::span<const std::uint32_t> order;         // indexes into entries, in table order
  const std::uint8_t* blob = nullptr;
  std::size_t blob_size = 0;
  std::span<const CspHashEntry> global_hashes;
  std::span<const EmbeddedPageHashes> page_hashes;  // the pages' inline scripts
};

class EmbeddedAssetTable final : public AssetProvider {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : m_data(data) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn)
      const override;
  std::vector<CspHashEntry> csp_hashes(std::string_view page) const override;

  // The stored (compressed) bytes of `path`, without decompressing.
  std::optional<std::span<const std::uint8_t>> stored(std::string_view path) const;
  std::size_t size() const { return m_data.entries.size(); }

 private:
  EmbeddedAssetData m_data;
};

// Decompresses one Brotli stream; nothing when it is not a complete valid stream or would
// exceed max_size bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input,
                                                           std::size_t max_size = 256u << 20);

// The serving rule: turns a request path into a response from the provider.
struct AssetResponse {
  int status = 404;       // 200 or 404
  std::string key;        // table key that answered ("/index.html")
  std::string mime_type;  // "text/html", "text/javascript", ...
  std::vector<std::uint8_t> body;
};

// Request path (as in the URL, still percent-encoded, without query or fragment) -> response.
// Candidates: the path, path + ".html", path + "/index.html", then "index.html"; a request that
// names a file (the last component has an extension, or the path lies under /assets/) gets 404
// instead of the index.html fallback. Percent-decoding that yields NUL, or a ".." component,
// gets 404.
AssetResponse serve_asset(const AssetProvider& provider, std::string_view request_path);

// The media type for a table key, by extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace host

/*
 * Answers requests with files below a root folder or with a ready body, using entity tags so that
 * a client's copy can be confirmed with a 304. serve_static_file maps the URL path to a file, lets
 * negotiate_encoding choose among it and its compressed neighbours, builds a tag from size and
 * time, and sends the bytes; reply_revalidated hashes the body instead. Both go through matches
 * and send_bytes and keep no state between calls. The caching headers are set before the tag is
 * compared, so a 304 carries them too.
 */
#include "static_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

namespace standin {

namespace fs = std::filesystem;

namespace {

// The build names every file under /assets/ by a hash of its content: a changed file is a new
// name, so an answer there never goes stale.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
// "no-cache" lets a client keep the answer but makes it ask again before each use.
constexpr const char* kRevalidate = "no-cache";

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* media_type(const fs::path& file) {
  // The iOS app association file has no extension and must be served as JSON.
  if (file.filename() == "apple-app-site-association") return "application/json";
  static const std::map<std::string, const char*> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml; charset=utf-8"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},
  };
  // Lower-cased first, so "PHOTO.JPG" finds ".jpg"; only the last extension counts.
  auto it = kTypes.find(lower(file.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// True when If-None-Match names `etag` (or is "*"); weak and strong forms compare alike.
bool matches(const httplib::Request& req, const std::string& etag) {
  const std::string header = req.get_header_value("If-None-Match");
  std::string_view rest = header;
  // Each round cuts one comma-separated tag off the front: W/"a", "b" gives "a", then "b", with
  // their quotes, which the tags made here carry too.
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view tag = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// Extends a Vary header that is already there instead of replacing it. The erase comes first
// because set_header adds a further line.
void add_vary(httplib::Response& res, const std::string& field) {
  const std::string vary = res.get_header_value("Vary");
  res.headers.erase("Vary");
  res.set_header("Vary", vary.empty() ? field : vary + ", " + field);
}

// The bytes as they are: a provider of known length, which httplib sends without compressing
// them again (it compresses a body of a text type whenever the request accepts it).
void send_bytes(httplib::Response& res, std::string bytes, const char* type) {
  if (bytes.empty()) {
    res.set_content("", type);
    return;
  }
  // The provider runs after this function has returned, so the lambda shares ownership of the
  // bytes.
  auto data = std::make_shared<std::string>(std::move(bytes));
  res.set_content_provider(data->size(), type,
                           [data](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(data->data() + offset, length);
                           });
}

// A path below the root, or nullopt for one that would leave it.
std::optional<fs::path> below_root(const fs::path& root, const std::string& url_path) {
  if (url_path.empty() || url_path.front() != '/') return std::nullopt;
  if (url_path.find('\0') != std::string::npos || url_path.find('\\') != std::string::npos)
    return std::nullopt;
  fs::path relative;
  std::string_view rest = std::string_view(url_path).substr(1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // ".." is refused outright, even where it would stay below the root, as in "/a/../b". Empty
    // segments and "." drop out, so "/a//./b" is a/b below the root.
    if (segment == "..") return std::nullopt;
    if (segment.empty() || segment == ".") continue;
    relative /= std::string(segment);
  }
  // "/" becomes index.html and "/docs/" becomes docs/index.html. "/docs" without the slash names
  // the folder itself, which the caller's regular-file test turns down.
  if (url_path.back() == '/') relative /= "index.html";
  return root / relative;
}

}  // namespace

// Collects the weights the request names, then compares the copies that exist. For "gzip;q=0.8,
// br;q=0.5" with both present, br is taken first at 0.5 and gzip then replaces it at 0.8. For
// "identity, br;q=0.5" the plain file has weight 1, br loses and the result is "".
std::string negotiate_encoding(std::string_view accept_encoding, bool has_br, bool has_gzip) {
  std::map<std::string, double> weights;
  std::string_view rest = accept_encoding;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string coding = lower(trim(item.substr(0, semicolon)));
    if (coding.empty()) continue;
    // A coding without a q parameter counts as 1. A given q is clamped to 0..1, and text that is
    // no number reads as 0, which refuses the coding.
    double q = 1;
    if (semicolon != std::string_view::npos) {
      const std::string param = lower(trim(item.substr(semicolon + 1)));
      if (param.starts_with("q=")) q = std::clamp(std::strtod(param.c_str() + 2, nullptr), 0.0, 1.0);
    }
    weights[coding] = q;
  }
  auto weight = [&](const std::string& coding) {
    if (auto it = weights.find(coding); it != weights.end()) return it->second;
    if (auto it = weights.find("*"); it != weights.end()) return it->second;
    return 0.0;
  };
  // The file as it is is the fallback: it wins only where the request ranks it above a copy.
  const auto identity = weights.find("identity");
  // An identity the request does not name counts as 0, so an accepted copy beats it.
  double best_q = identity == weights.end() ? 0.0 : identity->second;
  std::string best;
  for (const auto& [coding, present] : {std::pair{"br", has_br}, std::pair{"gzip", has_gzip}}) {
    const double q = weight(coding);
    // A copy beats the file as it is on a tie, and Brotli beats gzip.
    if (present && q > 0 && (best.empty() ? q >= best_q : q > best_q)) {
      best = coding;
      best_q = q;
    }
  }
  return best;
}

bool serve_static_file(const fs::path& root, const std::string& url_path,
                       const httplib::Request& req, httplib::Response& res) {
  const auto file = below_root(root, url_path);
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec)) return false;

  const auto copy = [&](const char* suffix) {
    fs::path p = *file;
    p += suffix;
    return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
  };
  const auto br = copy(".br"), gz = copy(".gz");
  const std::string coding =
      negotiate_encoding(req.get_header_value("Accept-Encoding"), bool(br), bool(gz));
  const fs::path served = coding == "br" ? *br : coding == "gzip" ? *gz : *file;

  const auto size = fs::file_size(served, ec);
  if (ec) return false;
  const auto mtime = fs::last_write_time(served, ec).time_since_epoch().count();
  char etag[80];
  // The coding is part of the tag because each copy is a representation of its own: a plain file
  // of 500 bytes has a tag starting with 1f4, and a Brotli copy's tag ends in -br.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(mtime), coding.empty() ? "" : "-",
                coding.c_str());

  const bool hashed = url_path.starts_with("/assets/");
  res.set_header("Cache-Control", hashed ? kImmutable : kRevalidate);
  res.set_header("ETag", etag);
  // Caches must tell answers apart by Accept-Encoding once a copy exists, also when this request
  // got the plain file.
  if (br || gz) add_vary(res, "Accept-Encoding");
  if (matches(req, etag)) {
    res.status = 304;
    return true;
  }
  std::string bytes;
  if (!read_file(served, bytes)) return false;
  // The status is left to httplib: 200, or 206 for a range of the bytes (audio and video ask so).
  if (!coding.empty()) res.set_header("Content-Encoding", coding);
  // The type comes from the original name: "app.js.br" has the extension ".br" and would be sent
  // as application/octet-stream.
  send_bytes(res, std::move(bytes), media_type(*file));
  return true;
}

void reply_revalidated(const httplib::Request& req, httplib::Response& res, std::string body,
                       const char* type) {
  // Equal bodies get equal tags, also across restarts. The multiplication wraps modulo 2^64, as
  // the hash intends. 16 hex digits, two quotes and the terminator take 19 of the 24 bytes below.
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : body) hash = (hash ^ c) * 1099511628211ull;
  char etag[24];
  std::snprintf(etag, sizeof etag, "\"%016llx\"", static_cast<unsigned long long>(hash));
  res.set_header("Cache-Control", kRevalidate);
  res.set_header("ETag", etag);
  if (matches(req, etag)) {
    res.status = 304;
    return;
  }
  send_bytes(res, std::move(body), type);
}

}  // namespace standin

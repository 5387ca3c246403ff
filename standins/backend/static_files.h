#pragma once

// The web root's files as a web deployment serves them: the Brotli or gzip copy the build wrote
// beside a file (".br", ".gz") when the request accepts it, the build's hashed assets cached for
// good, and everything else (the page, the site files) revalidated on each load.

#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace standin {

// The content coding to send, "br", "gzip" or "" (the file as it is), for a request's
// Accept-Encoding, given which copies exist. A coding with q=0 is refused, "*" stands for the
// codings not named, and of those accepted the higher q wins (Brotli on a tie).
std::string negotiate_encoding(std::string_view accept_encoding, bool has_br, bool has_gzip);

// Answers a GET or HEAD with the file at `url_path` under `root` (a folder path answers its
// index.html); false, leaving `res` alone, when there is no such file.
bool serve_static_file(const std::filesystem::path& root, const std::string& url_path,
                       const httplib::Request& req, httplib::Response& res);

// Answers `body` to be revalidated on each use (no-cache, an ETag of the content): 304 when the
// request already holds it.
void reply_revalidated(const httplib::Request& req, httplib::Response& res, std::string body,
                       const char* type);

}  // namespace standin

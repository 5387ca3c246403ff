#include "server.h"

// Media types of the public site's root files that the file mount cannot tell by extension:
// the iOS app association file has none and must be served as JSON; the crawler files get an
// explicit character set.

namespace standin {

namespace {

const char* site_file_type(const std::string& path) {
  if (path == "/.well-known/apple-app-site-association") return "application/json";
  if (path == "/robots.txt" || path == "/llms.txt") return "text/plain; charset=utf-8";
  if (path == "/sitemap.xml") return "application/xml; charset=utf-8";
  return nullptr;
}

}  // namespace

void install_site_routes(Server& server) {
  server.http().set_file_request_handler([](const httplib::Request& req, httplib::Response& res) {
    if (const char* type = site_file_type(req.path)) {
      res.headers.erase("Content-Type");
      res.set_header("Content-Type", type);
    }
  });
}

}  // namespace standin

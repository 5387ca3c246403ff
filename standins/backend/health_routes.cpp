#include "server.h"

namespace standin {

void install_health_routes(Server& server) {
  server.get("/health", [](const httplib::Request&, httplib::Response& res) {
    reply_json(res, {{"status", "ok"}, {"service", "vora-standin"}});
  });
  // Lets tests (and the control surface) exercise every method on one harmless path.
  server.post("/health", [](const httplib::Request&, httplib::Response& res) {
    reply_json(res, {{"status", "ok"}});
  });
}

}  // namespace standin

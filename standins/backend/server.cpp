#include "helpers.h"
#include "server.h"
#include "static_files.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "webauthn.h"

namespace standin {

namespace {

constexpr const char* kControlPrefix = "/__control/";

double precise_now_ms() {
  return double(std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count()) /
         1000.0;
}

// The file the build wrote for a route's page ("/legal/terms" gives "/legal/terms.html"; "/"
// gives index.html).
std::string page_file(std::string_view route) {
  while (route.size() > 1 && route.back() == '/') route.remove_suffix(1);
  if (route.size() <= 1) return "/index.html";
  return std::string(route) + ".html";
}

}  // namespace

void reply_json(httplib::Response& res, const nlohmann::json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
  reply_json(res, {{"detail", message}}, status);
}

std::optional<nlohmann::json> parse_body(const httplib::Request& req, httplib::Response& res) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    reply_error(res, 400, "request body is not JSON");
    return std::nullopt;
  }
  return body;
}

Server::Server(Options options) : m_options(std::move(options)), m_store(m_options.database) {
  if (m_options.site_url.empty()) m_options.site_url = STANDIN_SITE_URL;
  while (!m_options.site_url.empty() && m_options.site_url.back() == '/') m_options.site_url.pop_back();
  // httplib's default shares the port (SO_REUSEPORT) with any process already listening on it,
  // and the kernel then splits the connections between the two: a second `make run` would get
  // half of the first one's requests. Only a port left in TIME_WAIT may be taken again.
  m_http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  m_store.exec(
      "CREATE TABLE IF NOT EXISTS requests ("
      " id INTEGER PRIMARY KEY, method TEXT, path TEXT, query TEXT, headers TEXT, body TEXT,"
      " at_ms INTEGER);");

  m_http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return before_route(req, res);
  });
  m_http.Options(R"(.*)",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

  if (m_options.test_control) install_control_routes();
  install_routes(*this);
}

Server::~Server() { stop(); }

int Server::bind() {
  m_port = m_options.port == 0
               ? m_http.bind_to_any_port(m_options.host)
               : (m_http.bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
  return m_port;
}

void Server::serve() { m_http.listen_after_bind(); }

void Server::stop() {
  if (m_http.is_running()) m_http.stop();
}

httplib::Server::HandlerResponse Server::before_route(const httplib::Request& req,
                                                      httplib::Response& res) {
  // Any page may call the stand-in: the web deployment runs on another port and the desktop
  // program on its own scheme.
  const std::string origin = req.get_header_value("Origin");
  res.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Credentials", "true");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers",
                 req.has_header("Access-Control-Request-Headers")
                     ? req.get_header_value("Access-Control-Request-Headers")
                     : "Authorization, Content-Type");

  const bool is_control = req.path.rfind(kControlPrefix, 0) == 0;
  if (is_control) {
    if (!m_options.test_control) {
      reply_error(res, 404, "Not Found");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }
  // The served front end's run-time configuration; revalidated on every load, so a restart
  // against another backend is seen on the next one. The backend is the one named, else this stand-in itself
  // ("" is the site's own origin, however the browser reached it), whatever backend the bundle
  // was built with. The partner service is no backend: it names one only when told.
  if (!m_options.web_root.empty() && req.method == "GET" && req.path == "/config.json") {
    nlohmann::json config = nlohmann::json::object();
    if (!m_options.api_base.empty())
      config["apiBase"] = m_options.api_base;
    else if (!m_options.partner)
      config["apiBase"] = "";
    if (!m_options.partner_base.empty()) config["partnerBase"] = m_options.partner_base;
    if (config.empty()) return httplib::Server::HandlerResponse::Unhandled;
    reply_revalidated(req, res, config.dump(), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (m_options.web_root.empty()) return httplib::Server::HandlerResponse::Unhandled;
  // A page navigation to a client-side route gets the page the build wrote for it ("/faq" gets
  // faq.html), else index.html, even when an API endpoint shares the path (the test build serves
  // the page and the API from one origin). A file of the web root comes before the API too; a
  // request naming a missing file goes on to the routes.
  const std::filesystem::path root(m_options.web_root);
  if ((serves_page(req) && (serve_static_file(root, page_file(req.path), req, res) ||
                            serve_static_file(root, "/index.html", req, res))) ||
      ((req.method == "GET" || req.method == "HEAD") && serve_static_file(root, req.path, req, res)))
    return httplib::Server::HandlerResponse::Handled;
  return httplib::Server::HandlerResponse::Unhandled;
}

bool Server::serves_page(const httplib::Request& req) const {
  if (m_options.web_root.empty() || req.method != "GET") return false;
  const std::filesystem::path path(req.path);
  const bool names_file = path.has_extension() || req.path.rfind("/assets/", 0) == 0;
  return !names_file && req.get_header_value("Accept").find("text/html") != std::string::npos;
}

httplib::Server::Handler Server::controlled(httplib::Server::Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (!m_options.test_control) {
      handler(req, res);
      return;
    }
    record(req);
    if (apply_fault(req, res)) return;
    // Timed from here: a scripted stall is the test's, not the stand-in's work.
    Timing timing{req.method, req.path, precise_now_ms(), 0};
    handler(req, res);
    if (res.content_provider_) {
      // Streamed: done when the last byte of content has gone. The row is recorded before the
      // stream's closing marker is written, so a client that has read the whole answer finds it
      // listed; a stream that ends otherwise (the peer gone, the provider failing) is recorded
      // when httplib releases it. Both run on this request's thread.
      auto row = std::make_shared<std::optional<Timing>>(std::move(timing));
      auto finish = [this, row] {
        if (!*row) return;
        (*row)->end_ms = precise_now_ms();
        add_timing(std::move(**row));
        row->reset();
      };
      res.content_provider_ = [provider = std::move(res.content_provider_), finish](
                                  size_t offset, size_t length, httplib::DataSink& sink) {
        auto done = sink.done;
        sink.done = [&done, &finish] {
          finish();
          if (done) done();
        };
        const bool more = provider(offset, length, sink);
        sink.done = std::move(done);
        return more;
      };
      auto release = std::move(res.content_provider_resource_releaser_);
      res.content_provider_resource_releaser_ = [finish, release](bool success) {
        finish();
        if (release) release(success);
      };
    } else {
      timing.end_ms = precise_now_ms();
      add_timing(std::move(timing));
    }
  };
}

void Server::get(const std::string& p, httplib::Server::Handler h) {
  m_http.Get(p, controlled(std::move(h)));
}
void Server::post(const std::string& p, httplib::Server::Handler h) {
  m_http.Post(p, controlled(std::move(h)));
}
void Server::put(const std::string& p, httplib::Server::Handler h) {
  m_http.Put(p, controlled(std::move(h)));
}
void Server::patch(const std::string& p, httplib::Server::Handler h) {
  m_http.Patch(p, controlled(std::move(h)));
}
void Server::del(const std::string& p, httplib::Server::Handler h) {
  m_http.Delete(p, controlled(std::move(h)));
}

bool Server::apply_fault(const httplib::Request& req, httplib::Response& res) {
  std::optional<FaultRule> rule;
  {
    std::lock_guard lock(m_rules_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
      if (it->path != req.path || (!it->method.empty() && it->method != req.method)) continue;
      if (!it->body_contains.empty() && req.body.find(it->body_contains) == std::string::npos)
        continue;
      if (it->skip > 0) {
        --it->skip;
        break;
      }
      rule = *it;
      if (it->times > 0 && --it->times == 0) m_rules.erase(it);
      break;
    }
  }
  if (!rule) return false;
  if (rule->stall_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->stall_ms));
  if (rule->status == 0) return false;
  res.status = rule->status;
  res.set_content(rule->body, rule->content_type);
  return true;
}

void Server::add_timing(Timing timing) {
  std::lock_guard lock(m_timings_mutex);
  m_timings.push_back(std::move(timing));
}

void Server::record(const httplib::Request& req) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) headers[name] = value;
  std::string query;
  for (const auto& [name, value] : req.params) {
    query += (query.empty() ? "" : "&") + name + "=" + value;
  }
  m_store.query(
      "INSERT INTO requests (method, path, query, headers, body, at_ms) VALUES (?,?,?,?,?,?)",
      {req.method, req.path, query, headers.dump(), req.body, now_ms()});
}

void Server::install_control_routes() {
  // POST /__control/rules {path, method?, body_contains?, status?, stall_ms?, body?, content_type?,
  // times?, skip?}
  m_http.Post("/__control/rules", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object() || !body->contains("path") || !(*body)["path"].is_string()) {
      reply_error(res, 400, "a rule needs a \"path\"");
      return;
    }
    FaultRule rule;
    rule.path = (*body)["path"];
    rule.method = body->value("method", "");
    rule.body_contains = body->value("body_contains", "");
    rule.status = body->value("status", 0);
    rule.stall_ms = body->value("stall_ms", 0);
    rule.times = body->value("times", 0);
    rule.skip = body->value("skip", 0);
    rule.content_type = body->value("content_type", "application/json");
    if (body->contains("body")) {
      const auto& b = (*body)["body"];
      rule.body = b.is_string() ? b.get<std::string>() : b.dump();
    }
    std::lock_guard lock(m_rules_mutex);
    m_rules.push_back(rule);
    reply_json(res, {{"rules", m_rules.size()}});
  });
  m_http.Delete("/__control/rules", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m_rules_mutex);
    m_rules.clear();
    reply_json(res, {{"rules", 0}});
  });
  // GET /__control/requests[?path=/x][&body=base64url] lists what was received, oldest first;
  // with body=base64url each body is given as unpadded base64url (audio uploads, byte for byte).
  m_http.Get("/__control/requests", [this](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json rows = req.has_param("path")
                              ? m_store.query("SELECT * FROM requests WHERE path = ? ORDER BY id",
                                              {req.get_param_value("path")})
                              : m_store.query("SELECT * FROM requests ORDER BY id");
    const bool encoded = req.get_param_value("body") == "base64url";
    for (auto& row : rows) {
      row["headers"] = nlohmann::json::parse(row["headers"].get<std::string>());
      if (encoded && row["body"].is_string())
        row["body"] = webauthn::base64url_encode(row["body"].get<std::string>());
    }
    // Bodies may be binary (audio uploads): bytes that are not UTF-8 are listed as U+FFFD.
    res.set_content(rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
  });
  // GET /__control/timings lists how long each endpoint took, oldest first:
  // [{method, path, start_ms, end_ms}] (milliseconds since the epoch, fractional).
  m_http.Get("/__control/timings", [this](const httplib::Request&, httplib::Response& res) {
    nlohmann::json rows = nlohmann::json::array();
    std::lock_guard lock(m_timings_mutex);
    for (const auto& t : m_timings)
      rows.push_back(
          {{"method", t.method}, {"path", t.path}, {"start_ms", t.start_ms}, {"end_ms", t.end_ms}});
    reply_json(res, rows);
  });
  m_http.Delete("/__control/timings", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m_timings_mutex);
    m_timings.clear();
    reply_json(res, {{"timings", 0}});
  });
  m_http.Delete("/__control/requests", [this](const httplib::Request&, httplib::Response& res) {
    m_store.exec("DELETE FROM requests;");
    reply_json(res, {{"requests", 0}});
  });
}

}  // namespace standin

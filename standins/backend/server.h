#pragma once

// The backend stand-in: a small HTTP server that answers what the front end calls, keeps its
// data in SQLite and, when started with the test-control flag, lets tests make any path fail,
// stall or answer a given status and read back every request it received.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace standin {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string database = ":memory:";
  std::string web_root;  // built front end to serve; empty serves none
  // The backend the served front end talks to, answered as /config.json next to the web root;
  // empty names this stand-in itself (the partner service names none).
  std::string api_base;
  bool test_control = false;  // enables /__control/*
  // The demo's delivery of sign-ins: each phone code and e-mail sign-in link is printed on
  // standard output (the terminal of `make run`), as the messages it stands in for would carry
  // them.
  bool print_sign_ins = false;
  // Plays the partner identity service (permits) instead of the companion backend.
  bool partner = false;
  // The partner service the served front end talks to, answered in /config.json.
  std::string partner_base;
  // The public site's address (no trailing slash): links meant for other people, such as
  // referral links, point there whatever page asked. Empty is the build's VORA_SITE_URL.
  std::string site_url;
};

// A scripted answer for requests whose path (and method, when given) match.
struct FaultRule {
  std::string path;
  std::string method;  // empty matches every method
  std::string body_contains;  // non-empty: only requests whose body holds this text
  int status = 0;      // 0 lets the request through after the stall
  int stall_ms = 0;
  std::string body;
  std::string content_type = "application/json";
  int times = 0;  // how many requests it applies to; 0 is unlimited
  int skip = 0;   // how many matching requests pass untouched before it applies
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the socket; returns the port (the chosen one when the option was 0).
  int bind();
  // Serves until stop(); blocks.
  void serve();
  void stop();

  int port() const { return m_port; }

  // Registers a backend endpoint. Every endpoint goes through here so that, with the test
  // control on, its requests are recorded and scripted faults apply to it.
  void get(const std::string& pattern, httplib::Server::Handler handler);
  void post(const std::string& pattern, httplib::Server::Handler handler);
  void put(const std::string& pattern, httplib::Server::Handler handler);
  void patch(const std::string& pattern, httplib::Server::Handler handler);
  void del(const std::string& pattern, httplib::Server::Handler handler);

  httplib::Server& http() { return m_http; }
  Store& store() { return m_store; }
  const Options& options() const { return m_options; }

 private:
  httplib::Server::HandlerResponse before_route(const httplib::Request&, httplib::Response&);
  httplib::Server::Handler controlled(httplib::Server::Handler handler);
  // Applies a matching fault rule; true when the rule answered the request.
  bool apply_fault(const httplib::Request&, httplib::Response&);
  void record(const httplib::Request&);
  void install_control_routes();
  // A GET page navigation (Accept: text/html) that names no file, with a web root to serve.
  bool serves_page(const httplib::Request&) const;

  Options m_options;
  httplib::Server m_http;
  Store m_store;
  int m_port = 0;

  std::mutex m_rules_mutex;
  std::vector<FaultRule> m_rules;

  // How long each endpoint took to answer (test control only): from the request's arrival to
  // the answer made, or for a streamed answer to its last byte; milliseconds since the epoch.
  struct Timing {
    std::string method, path;
    double start_ms = 0, end_ms = 0;
  };
  void add_timing(Timing timing);
  std::mutex m_timings_mutex;
  std::vector<Timing> m_timings;
};

// Adds the endpoints of every feature; each feature keeps its routes in its own file.
void install_routes(Server&);

// Feature route installers (one per file).
void install_health_routes(Server&);
void install_auth_routes(Server&);
void install_account_routes(Server&);
void install_shell_routes(Server&);
void install_talk_routes(Server&);
void install_sync_routes(Server&);
void install_tts_routes(Server&);
void install_transcribe_routes(Server&);
void install_civic_routes(Server&);
void install_missions_routes(Server&);
void install_partner_routes(Server&);
void install_tools_routes(Server&);
void install_vision_routes(Server&);
void install_clinical_routes(Server&);
void install_talk_page_routes(Server&);
void install_learn_routes(Server&);
void install_integrations_routes(Server&);
void install_profile_routes(Server&);
void install_admin_routes(Server&);
void install_operator_routes(Server&);
void install_wallet_routes(Server&);
void install_studio_routes(Server&);
void install_studio_publish_routes(Server&);

// The admin console's analytics summary (admin_routes.cpp), answered by GET /admin/stats.
nlohmann::json admin_stats(Store&);

// Helpers for route handlers.
void reply_json(httplib::Response&, const nlohmann::json&, int status = 200);
void reply_error(httplib::Response&, int status, const std::string& message);
// Parses a JSON request body; answers 400 and returns nullopt when it is not JSON.
std::optional<nlohmann::json> parse_body(const httplib::Request&, httplib::Response&);

// Sessions (auth_routes.cpp). The subject (`sub`) of a valid, unexpired bearer access token of
// this stand-in, or nullopt; route handlers answer 401 for nullopt where sign-in is required.
std::optional<std::string> authenticated_subject(const httplib::Request&);
// The staff role (admin_routes.cpp): a subject beginning with "admin" is staff here.
bool is_staff(const std::string& sub);
// Answers 401 without a valid session, 403 for a user who is not staff, and returns false;
// true for a staff session.
bool require_staff(const httplib::Request&, httplib::Response&);
// Creates or updates the user {sub?, email?, phone_number?, first_name?, user_region?} and
// issues a session: {access_token, refresh_token, token_type, expires_in, sub}.
nlohmann::json issue_session(Server&, const nlohmann::json& user, int64_t access_ttl_s = 3600);

}  // namespace standin

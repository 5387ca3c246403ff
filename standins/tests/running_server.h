#pragma once

// A backend stand-in on a free loopback port for the length of a test.

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "server.h"

namespace standin::testing {

inline Options with_test_control() {
  Options o;
  o.test_control = true;
  return o;
}

class RunningServer {
 public:
  explicit RunningServer(Options options = with_test_control()) : m_server(std::move(options)) {
    if (m_server.bind() <= 0) throw std::runtime_error("bind failed");
    m_thread = std::thread([this] { m_server.serve(); });
    while (!m_server.http().is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RunningServer() {
    m_server.stop();
    m_thread.join();
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  int port() const { return m_server.port(); }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", m_server.port());
    // A bound for a stand-in that never answers, not a speed check: on a loaded machine speech
    // synthesis or recognition can take longer than httplib's five seconds.
    c.set_read_timeout(60, 0);
    return c;
  }

  // Signs a user in through the test control surface; answers the issued session.
  nlohmann::json session(const nlohmann::json& user = nlohmann::json::object()) {
    auto res = client().Post("/__control/auth/session", user.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error("session refused");
    return nlohmann::json::parse(res->body);
  }
  std::string token_for(const std::string& sub) {
    return session({{"sub", sub}})["access_token"].get<std::string>();
  }

 private:
  Server m_server;
  std::thread m_thread;
};

}  // namespace standin::testing

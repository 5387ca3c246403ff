#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server.h"

namespace {

class ShellServer {
 public:
  ShellServer() : m_server(options()) {
    if (m_server.bind() <= 0) throw std::runtime_error("bind failed");
    m_thread = std::thread([this] { m_server.serve(); });
    while (!m_server.http().is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~ShellServer() {
    m_server.stop();
    m_thread.join();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", m_server.port());
    c.set_read_timeout(5, 0);
    return c;
  }
  std::string token_for(const std::string& sub) {
    auto res = client().Post("/__control/auth/session", nlohmann::json{{"sub", sub}}.dump(),
                             "application/json");
    return nlohmann::json::parse(res->body)["access_token"];
  }

 private:
  static standin::Options options() {
    standin::Options o;
    o.test_control = true;
    return o;
  }
  standin::Server m_server;
  std::thread m_thread;
};

TEST(ShellRoutes, AdminStatsAnswersOnlyAdministrators) {
  ShellServer server;
  auto c = server.client();
  EXPECT_EQ(c.Get("/admin/stats")->status, 401);
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  EXPECT_EQ(c.Get("/admin/stats", user)->status, 403);
  const httplib::Headers admin = {{"Authorization", "Bearer " + server.token_for("admin-1")}};
  auto res = c.Get("/admin/stats", admin);
  ASSERT_EQ(res->status, 200);
  EXPECT_GE(nlohmann::json::parse(res->body)["users"].get<int>(), 2);
}

TEST(ShellRoutes, DevLogStoresABatchAndRefusesOtherBodies) {
  ShellServer server;
  auto c = server.client();
  const std::string batch =
      R"({"batch":[{"level":"error","message":"boom","url":"http://x/a","ts":1},"junk"]})";
  auto res = c.Post("/api/dev/log", batch, "application/json");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["stored"], 1);
  EXPECT_EQ(c.Post("/api/dev/log", R"({"entries":[]})", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/api/dev/log", "not json", "application/json")->status, 400);
}

}  // namespace

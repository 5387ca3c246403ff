#include "running_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using standin::testing::RunningServer;

TEST(StandinServer, AnswersHealth) {
  RunningServer server(standin::Options{});
  auto res = server.client().Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["status"], "ok");
}

TEST(StandinServer, ControlSurfaceIsOffWithoutTheFlag) {
  RunningServer server(standin::Options{});
  auto c = server.client();
  auto res = c.Post("/__control/rules", R"({"path":"/health","status":500})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(c.Get("/health")->status, 200);
}

TEST(StandinServer, RuleMakesAPathAnswerAGivenStatusForSoManyRequests) {
  RunningServer server;
  auto c = server.client();
  ASSERT_EQ(c.Post("/__control/rules",
                   R"({"path":"/health","status":503,"body":{"detail":"down"},"times":2})",
                   "application/json")
                ->status,
            200);
  auto first = c.Get("/health");
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(nlohmann::json::parse(first->body)["detail"], "down");
  EXPECT_EQ(c.Get("/health")->status, 503);
  EXPECT_EQ(c.Get("/health")->status, 200) << "the rule ends after its count";
}

TEST(StandinServer, RuleMatchesMethodAndClearsOnDelete) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","method":"POST","status":418})",
         "application/json");
  EXPECT_EQ(c.Get("/health")->status, 200);
  EXPECT_EQ(c.Post("/health", "", "text/plain")->status, 418);
  c.Delete("/__control/rules");
  EXPECT_NE(c.Post("/health", "", "text/plain")->status, 418);
}

TEST(StandinServer, RuleWithABodyTextAppliesOnlyToRequestsCarryingIt) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","body_contains":"\"Yes.\"","status":503,"times":1})",
         "application/json");
  EXPECT_NE(c.Post("/health", R"({"text":"No."})", "application/json")->status, 503)
      << "another body passes and leaves the rule's count alone";
  EXPECT_EQ(c.Post("/health", R"({"text":"Yes."})", "application/json")->status, 503);
  EXPECT_NE(c.Post("/health", R"({"text":"Yes."})", "application/json")->status, 503);
}

TEST(StandinServer, StallDelaysTheAnswer) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","stall_ms":300,"times":1})", "application/json");
  const auto start = std::chrono::steady_clock::now();
  auto res = c.Get("/health");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(res->status, 200) << "a stall without status lets the request through";
  EXPECT_GE(took, std::chrono::milliseconds(280));
}

TEST(StandinServer, RecordsWhatWasSent) {
  RunningServer server;
  auto c = server.client();
  httplib::Headers headers{{"Authorization", "Bearer abc"}};
  c.Post("/health?x=1", headers, R"({"hello":"world"})", "application/json");
  auto res = c.Get("/__control/requests?path=/health");
  ASSERT_EQ(res->status, 200);
  auto rows = nlohmann::json::parse(res->body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["method"], "POST");
  EXPECT_EQ(rows[0]["query"], "x=1");
  EXPECT_EQ(rows[0]["body"], R"({"hello":"world"})");
  EXPECT_EQ(rows[0]["headers"]["Authorization"], "Bearer abc");
  c.Delete("/__control/requests");
  EXPECT_TRUE(nlohmann::json::parse(c.Get("/__control/requests")->body).empty());
}

TEST(StandinServer, TimesEachAnswerAndAStreamedOneToItsLastByte) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","stall_ms":500,"times":1})", "application/json");
  c.Get("/health");
  // Five pieces 60 ms apart: the stream ends well after its handler returned.
  c.Post("/__control/talk", R"({"reply":"one two three four five six seven eight nine ten","piece_delay_ms":60})",
         "application/json");
  auto talk = c.Post("/talk-free", R"({"messages":[{"role":"user","content":"hi"}]})",
                     "application/json");
  ASSERT_EQ(talk->status, 200);
  // Read at once: the stream's row is recorded before its last byte reaches the client.
  auto rows = nlohmann::json::parse(c.Get("/__control/timings")->body);
  ASSERT_EQ(rows.size(), 2u) << rows;
  // A stalled answer counts neither: faults are the test's, not the stand-in's work.
  EXPECT_EQ(rows[0]["path"], "/health");
  EXPECT_LT(double(rows[0]["end_ms"]) - double(rows[0]["start_ms"]), 500.0) << rows;
  EXPECT_EQ(rows[1]["path"], "/talk-free");
  EXPECT_EQ(rows[1]["method"], "POST");
  EXPECT_GE(double(rows[1]["end_ms"]) - double(rows[1]["start_ms"]), 100.0) << rows;
  c.Delete("/__control/timings");
  EXPECT_TRUE(nlohmann::json::parse(c.Get("/__control/timings")->body).empty());
}

TEST(StandinServer, RefusesAPortAnotherServerListensOn) {
  RunningServer first;
  standin::Options options;
  options.port = first.port();
  standin::Server second(options);
  EXPECT_EQ(second.bind(), -1) << "both would listen on " << first.port();
}

TEST(StandinServer, BadControlInputIsRefusedClearly) {
  RunningServer server;
  auto c = server.client();
  EXPECT_EQ(c.Post("/__control/rules", "not json", "application/json")->status, 400);
  EXPECT_EQ(c.Post("/__control/rules", R"({"status":500})", "application/json")->status, 400);
}

TEST(StandinServer, ServesTheWebRootWithRouteFallback) {
  const auto root =
      std::filesystem::temp_directory_path() / ("standin-web-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "assets");
  std::ofstream(root / "index.html") << "<!doctype html><title>index</title>";
  std::ofstream(root / "assets" / "app.js") << "console.log(1)";
  standin::Options options;
  options.web_root = root.string();
  {
    RunningServer server(options);
    auto c = server.client();
    httplib::Headers page{{"Accept", "text/html"}};
    struct Case {
      const char* path;
      int status;
      const char* contains;
    } cases[] = {
        {"/", 200, "index"},
        {"/assets/app.js", 200, "console"},
        {"/account/settings", 200, "index"},
        {"/assets/missing.js", 404, ""},
        {"/missing.png", 404, ""},
        {"/assets/noext", 404, ""},
    };
    for (const auto& tc : cases) {
      auto res = c.Get(tc.path, page);
      ASSERT_TRUE(res) << tc.path;
      EXPECT_EQ(res->status, tc.status) << tc.path;
      EXPECT_NE(res->body.find(tc.contains), std::string::npos) << tc.path;
    }
    EXPECT_EQ(c.Get("/no-such-api")->status, 404) << "a fetch that is not a page stays 404";
  }
  // The served configuration names the backend: the one given, else this stand-in itself ("",
  // the site's own origin), never the one the bundle was built with; the partner service names
  // no backend of its own.
  struct ConfigCase {
    const char* api_base;
    bool partner;
    const char* partner_base;
    const char* expected;  // the body, or nullptr for no configuration (404)
  } config_cases[] = {
      {"", false, "", R"({"apiBase":""})"},
      {"http://127.0.0.1:9/v1", false, "", R"({"apiBase":"http://127.0.0.1:9/v1"})"},
      {"", false, "http://127.0.0.1:7", R"({"apiBase":"","partnerBase":"http://127.0.0.1:7"})"},
      {"", true, "", nullptr},
  };
  for (const auto& tc : config_cases) {
    options.api_base = tc.api_base;
    options.partner = tc.partner;
    options.partner_base = tc.partner_base;
    RunningServer server(options);
    auto res = server.client().Get("/config.json");
    ASSERT_TRUE(res);
    if (!tc.expected) {
      EXPECT_EQ(res->status, 404) << tc.api_base;
      continue;
    }
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json::parse(tc.expected))
        << tc.api_base << " " << tc.partner_base;
  }
  std::filesystem::remove_all(root);
}

}  // namespace

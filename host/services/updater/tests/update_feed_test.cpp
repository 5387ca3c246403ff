// The update client against the update feed stand-in over HTTPS with its test CA: a newer
// release is found, downloaded with its progress messages and verified; every bad feed,
// package or signature gives its exact error and yields no package.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/services/updater/minisign.h"
#include "host/services/updater/tests/feed_fixtures.h"
#include "host/services/updater/update_client.h"

namespace {

using namespace host::updater;
using nlohmann::json;
using updater_test::FeedStandin;
using updater_test::fixtures;

class UpdateFeed : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_feed = new FeedStandin(); }
  static void TearDownTestSuite() {
    delete s_feed;
    s_feed = nullptr;
  }
  static UpdaterSettings settings_for(const std::string& scenario) {
    UpdaterSettings settings;
    settings.endpoints = {s_feed->url("/" + scenario + "/latest.json")};
    settings.pubkey = updater_test::feed_key_setting();
    settings.current_version = "1.2.3";
    settings.machine = Machine{"linux", "x86_64", std::nullopt};
    settings.extra_ca_file = (fixtures() / "ca.pem").string();
    settings.check_timeout = std::chrono::milliseconds(1500);
    return settings;
  }
  // Check, then download: "no update", the error text of the first failing step, or "ok".
  static std::string run(const UpdaterSettings& settings, std::vector<json>* events = nullptr) {
    UpdateClient client(settings);
    auto checked = client.check({});
    if (auto* error = std::get_if<std::string>(&checked)) return *error;
    auto& update = std::get<std::optional<Update>>(checked);
    if (!update) return "no update";
    auto downloaded = client.download(*update, {}, [&](const json& message) {
      if (events) events->push_back(message);
    });
    if (auto* error = std::get_if<std::string>(&downloaded)) return *error;
    return "ok";
  }
  static inline FeedStandin* s_feed = nullptr;
};

TEST_F(UpdateFeed, NewerReleaseIsDownloadedWithProgressAndVerified) {
  UpdateClient client(settings_for("ok"));
  auto checked = client.check({});
  ASSERT_TRUE(std::holds_alternative<std::optional<Update>>(checked))
      << std::get<std::string>(checked);
  auto update = std::get<std::optional<Update>>(checked);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->version, "1.3.0");
  EXPECT_EQ(update->current_version, "1.2.3");
  EXPECT_EQ(update->body, "Faster replies and a calmer voice.");
  EXPECT_EQ(update->date, "2026-12-01T09:30:00Z");
  EXPECT_EQ(update->raw_json["version"], "1.3.0");

  std::vector<json> events;
  auto downloaded = client.download(*update, {}, [&](const json& m) { events.push_back(m); });
  ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(downloaded))
      << std::get<std::string>(downloaded);
  const auto& bytes = std::get<VerifiedPackage>(downloaded).bytes;
  EXPECT_EQ(bytes.size(), 300000u);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json({{"event", "Started"}, {"contentLength", 300000}}));
  EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, bytes.size());
}

TEST_F(UpdateFeed, EveryScenarioGivesItsOutcome) {
  const std::string origin = "https://127.0.0.1:" + std::to_string(s_feed->port());
  const std::pair<std::string, std::string> rows[] = {
      {"legacy", "ok"},
      {"tailored", "ok"},
      {"same-version", "no update"},
      {"pre-release", "no update"},
      {"no-content", "no update"},
      {"tampered-package", std::string(kVerificationFailed)},
      {"other-key", std::string(kOtherKey)},
      {"wrong-key-id", std::string(kOtherKey)},
      {"truncated-signature", std::string(kInvalidEncoding)},
      {"tampered-comment", std::string(kVerificationFailed)},
      {"non-base64-signature", undecodable_signature_message("this is not base64!")},
      {"server-error", std::string(kNoValidRelease)},
      {"package-error", "Download request failed with status: 500"},
      {"missing-platform",
       R"( None of the fallback platforms `["linux-x86_64"]` were found in the response `platforms` object)"},
      {"redirect-http", "failed to check for updates: the server redirected to http://127.0.0.1:" +
                            std::to_string(s_feed->port()) +
                            "/ok/latest.json, which does not use `https`"},
      {"stall", "failed to check for updates: Timeout was reached"},
      {"not-json",
       "failed to deserialize update response: [json.exception.parse_error.101] parse error at "
       "line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"},
  };
  for (const auto& [scenario, outcome] : rows)
    EXPECT_EQ(run(settings_for(scenario)), outcome) << scenario;
  EXPECT_TRUE(
      run(settings_for("truncated-feed"))
          .starts_with("failed to deserialize update response: [json.exception.parse_error"));
}

TEST_F(UpdateFeed, EndpointsAreHttpsOnlyAndTriedInOrder) {
  auto settings = settings_for("ok");
  settings.endpoints = {};
  EXPECT_EQ(run(settings), kNoEndpoints);
  settings.endpoints = {"http://127.0.0.1:" + std::to_string(s_feed->port()) + "/ok/latest.json"};
  EXPECT_EQ(run(settings), kInsecureEndpoint);
  // Without the test CA the stand-in's certificate is not trusted.
  settings = settings_for("ok");
  settings.extra_ca_file.reset();
  EXPECT_EQ(run(settings).rfind("failed to check for updates: ", 0), 0u) << run(settings);
  // A failing endpoint does not stop the check while another remains.
  settings = settings_for("ok");
  settings.endpoints.insert(settings.endpoints.begin(), s_feed->url("/server-error/latest.json"));
  settings.endpoints.insert(settings.endpoints.begin(), s_feed->url("/not-json/latest.json"));
  EXPECT_EQ(run(settings), "ok");
  // When all fail, the error of the one that failed to parse is reported.
  settings.endpoints.pop_back();
  EXPECT_TRUE(run(settings).starts_with("failed to deserialize update response: "));
}

}  // namespace

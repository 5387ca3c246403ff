// The updater service's commands inside an App (fake platform) against the feed stand-in:
// handles from check and download, the install's handle checks, closing handles through the
// resources service, and the Windows form of installing: the installer is prepared at once
// and started only when the program quits, never in the middle of use. The page's check asks
// the feed once per interval however often the page loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "host/core/log.h"
#include "host/core/tests/fake_platform.h"
#include "host/services/resources/resources_service.h"
#include "host/services/updater/https_fetch.h"
#include "host/services/updater/tests/feed_fixtures.h"
#include "host/services/updater/updater_service.h"

namespace {

using host::json;
using host::testing::FakePlatform;
using namespace host::updater;
namespace fs = std::filesystem;

// Records the launches and starts no process. Returning no text tells the service that the start
// went well.
class FakeLauncher final : public InstallerLauncher {
 public:
  std::optional<std::string> launch(const InstallerLaunch& launch) override {
    launched.push_back(launch);
    return std::nullopt;
  }
  // The test keeps its own shared pointer to the launcher, so this can still be read after the App
  // and its service are gone.
  std::vector<InstallerLaunch> launched;
};

// When `ok` is false, `value` holds the error the page would get, in these tests a plain text.
struct Answer {
  bool ok;
  json value;
};

// Sends one command as the page would and waits for its answer, which makes the asynchronous
// commands usable as plain calls. It has to run inside the platform's callback, where the App is
// up and its loop can be pumped.
Answer call(host::App& app, FakePlatform& platform, const std::string& command, json args) {
  std::optional<Answer> answer;
  std::mutex mutex;
  host::Invoke invoke(command, std::move(args), {"main", "main", "vora-app://localhost", true},
                      [&](bool ok, json value) {
                        // The answer may arrive on another thread than the one that waits, so both
                        // sides take the mutex.
                        std::lock_guard lock(mutex);
                        answer = Answer{ok, std::move(value)};
                      });
  app.route_invoke(std::move(invoke));
  // The lock is taken inside the predicate and not around the pumping; held throughout, it would
  // block the callback that delivers the answer.
  platform.pump_until([&] {
    std::lock_guard lock(mutex);
    return answer.has_value();
  });
  std::lock_guard lock(mutex);
  // If pumping ends without an answer, the caller gets a failed one with a telling text instead of
  // reading an empty optional.
  return answer.value_or(Answer{false, "no answer"});
}

// The commands run in sequence inside the platform's callback, while the App is alive. What
// happens at quitting can be checked only after builder.run has returned.
TEST(UpdaterService, InstallerIsPreparedAtOnceAndStartedOnlyWhenTheProgramQuits) {
  updater_test::FeedStandin feed;
  char pattern[] = "/tmp/vora-updater-service-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("XDG_DATA_HOME", pattern, 1);
  setenv("VORA_TEST_UPDATE_CA", (updater_test::fixtures() / "ca.pem").c_str(), 1);

  auto launcher = std::make_shared<FakeLauncher>();
  host::AppBuilder builder;
  builder.args({"--minimized", "vora://auth/callback?token=secret"});
  builder.service(make_updater_service({launcher, InstallMode::Passive, R"(C:\Windows\System32)"}))
      .service(host::make_resources_service());
  builder.platform(std::make_unique<FakePlatform>([&](host::App& app, FakePlatform& platform) {
    auto checked = call(app, platform, "plugin:updater|check", json::object());
    ASSERT_TRUE(checked.ok) << checked.value;
    // check answers with a handle to the update, and download takes it and answers with a second
    // handle, to the package. install needs both.
    auto rid = checked.value["rid"];
    auto downloaded = call(app, platform, "plugin:updater|download", {{"rid", rid}});
    ASSERT_TRUE(downloaded.ok) << downloaded.value;
    auto bytes_rid = downloaded.value;

    // The update's handle is valid but of the wrong kind in the second place. The service has to
    // check what a handle refers to, not just that it exists.
    auto swapped =
        call(app, platform, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", rid}});
    EXPECT_EQ(swapped.value, "the downloaded package handle is invalid");
    // A line break inside a header value would end the header and begin another one, X-B, so the
    // request must be refused.
    auto bad_header = call(app, platform, "plugin:updater|download",
                           {{"rid", rid}, {"headers", {{"X-A", "1\r\nX-B: 2"}}}});
    EXPECT_FALSE(bad_header.ok);

    auto installed = call(app, platform, "plugin:updater|install",
                          {{"updateRid", rid}, {"bytesRid", bytes_rid}});
    EXPECT_TRUE(installed.ok) << installed.value;
    // The install has already reported success, so being prepared and being started are separate
    // steps.
    EXPECT_TRUE(launcher->launched.empty()) << "started while the program runs";

    // The page gives up the package after installing it. The launch at quitting must still work,
    // so the prepared installer cannot depend on this handle.
    EXPECT_TRUE(call(app, platform, "plugin:resources|close", {{"rid", bytes_rid}}).ok);
    EXPECT_EQ(call(app, platform, "plugin:resources|close", {{"rid", bytes_rid}}).value,
              "resource id " + bytes_rid.dump() + " is invalid");
    // A handle to a package is no update either, and by now it is closed too.
    EXPECT_EQ(call(app, platform, "plugin:updater|download", {{"rid", bytes_rid}}).value,
              "the update handle is invalid");
  }));
  host::ApplicationContext context = host::testing::test_context();
  // Lower than the feed's 1.3.0, so that the check offers an update.
  context.config.version_text = "1.2.3";
  context.config.plugin_settings["updater"] = {{"endpoints", {feed.url("/ok/latest.json")}},
                                               {"pubkey", updater_test::feed_key_setting()}};
  context.config.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"vora"}}}}};
  EXPECT_EQ(builder.run(std::move(context)), 0);

  ASSERT_EQ(launcher->launched.size(), 1u);
  const auto& launch = launcher->launched.front();
  EXPECT_TRUE(launch.program.ends_with("vora-1.3.0.exe")) << launch.program;
  // The installer reads its file after the program has gone, so the file must outlive the service
  // and its handles.
  EXPECT_TRUE(fs::exists(launch.program));
  EXPECT_EQ(launch.parameters, "/P /R /UPDATE /ARGS --minimized");
  // The environment belongs to the whole process and would carry over into later tests.
  unsetenv("VORA_TEST_UPDATE_CA");
  fs::remove_all(pattern);
}

// How often the feed stand-in was asked for `path`.
int requests_for(const updater_test::FeedStandin& feed, const std::string& path) {
  FetchRequest request;
  request.url = feed.url("/__control/requests");
  request.extra_ca_file = (updater_test::fixtures() / "ca.pem").string();
  auto answer = https_get(request);
  // -1 matches no expected count, so a failed query cannot pass for "not asked".
  if (!std::holds_alternative<FetchResponse>(answer)) return -1;
  int n = 0;
  // The comparison gives 0 or 1, which is added up.
  for (const auto& r : json::parse(std::get<FetchResponse>(answer).body)) n += r["path"] == path;
  return n;
}

TEST(UpdaterService, PageChecksShareOneFeedRequestPerInterval) {
  updater_test::FeedStandin feed;
  setenv("VORA_TEST_UPDATE_CA", (updater_test::fixtures() / "ca.pem").c_str(), 1);
  struct Row {
    std::string scenario;
    std::chrono::milliseconds interval;
    int expected_requests;  // after three plain checks and one with an argument
  };
  // With an hour's interval the three plain checks share one request and the one with a header
  // adds its own, which makes 2. A failed check is shared in the same way. With an interval of 0
  // nothing is shared, so all 4 reach the feed.
  const std::vector<Row> rows = {
      {"ok", std::chrono::hours(1), 2},
      {"server-error", std::chrono::hours(1), 2},
      {"no-content", std::chrono::milliseconds(0), 4},  // an elapsed interval asks again
  };
  for (const auto& row : rows) {
    std::vector<Answer> answers;
    // Every row builds a new service, so no answer remembered from the row before can serve it.
    // The feed is the same throughout, but each scenario has its own path and thus its own count.
    UpdaterServiceOptions options;
    options.check_interval = row.interval;
    host::AppBuilder builder;
    builder.service(make_updater_service(options)).service(host::make_resources_service());
    builder.platform(std::make_unique<FakePlatform>([&](host::App& app, FakePlatform& platform) {
      for (int i = 0; i < 3; ++i)
        answers.push_back(call(app, platform, "plugin:updater|check", json::object()));
      // Another caller's own options always ask the feed.
      answers.push_back(
          call(app, platform, "plugin:updater|check", {{"headers", {{"X-Check", "1"}}}}));
    }));
    host::ApplicationContext context = host::testing::test_context();
    context.config.version_text = "1.2.3";
    context.config.plugin_settings["updater"] = {
        {"endpoints", {feed.url("/" + row.scenario + "/latest.json")}},
        {"pubkey", updater_test::feed_key_setting()}};
    EXPECT_EQ(builder.run(std::move(context)), 0);

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(requests_for(feed, "/" + row.scenario + "/latest.json"), row.expected_requests)
        << row.scenario;
    for (const auto& answer : answers) {
      // No content is a successful check with a null value: the feed was reached and has no
      // update.
      EXPECT_EQ(answer.ok, row.scenario != "server-error") << row.scenario << answer.value;
      if (row.scenario == "ok") EXPECT_EQ(answer.value["version"], "1.3.0");
      if (row.scenario == "no-content") EXPECT_TRUE(answer.value.is_null());
    }
    // Each page gets a handle of its own to the same update.
    if (row.scenario == "ok") EXPECT_NE(answers[0].value["rid"], answers[1].value["rid"]);
    // The third page gets the remembered error with the same text as the first, though the feed
    // was not asked again.
    if (row.scenario == "server-error") EXPECT_EQ(answers[0].value, answers[2].value);
  }
  unsetenv("VORA_TEST_UPDATE_CA");
}

TEST(UpdaterService, AFailedCheckOrARefusedDownloadIsAskedAgainAtTheNextPageCheckAfterAMinute) {
  updater_test::FeedStandin feed;
  setenv("VORA_TEST_UPDATE_CA", (updater_test::fixtures() / "ca.pem").c_str(), 1);
  char pattern[] = "/tmp/vora-updater-retry-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("XDG_DATA_HOME", pattern, 1);
  // Logging goes to a file in the temporary directory so that the messages can be counted at the
  // end.
  host::log::configure(
      {.filter = host::log::Level::Info, .to_stdout = false, .file_dir = fs::path(pattern)});
  // The "live" path can be given another scenario while the service runs, which lets one endpoint
  // fail, recover and change.
  ASSERT_TRUE(feed.serve("live", "server-error"));

  // The service reads the time through the clock option, which returns this variable. Moving it on
  // passes minutes and hours without waiting.
  auto now = std::chrono::steady_clock::now();
  UpdaterServiceOptions options;
  options.check_interval = std::chrono::hours(6);
  options.retry_interval = std::chrono::minutes(1);
  options.clock = [&] { return now; };
  const std::string refused =
      "The signature was created with a different key than the one provided";
  std::vector<std::string> seen;  // "<feed requests> <outcome>" after each step
  host::AppBuilder builder;
  builder.service(make_updater_service(options)).service(host::make_resources_service());
  builder.platform(std::make_unique<FakePlatform>([&](host::App& app, FakePlatform& platform) {
    // A page check `after` the last step, and when it offers an update, its download.
    auto page_check = [&](std::chrono::seconds after) {
      now += after;
      auto checked = call(app, platform, "plugin:updater|check", json::object());
      std::string outcome =
          checked.ok ? checked.value.value("version", "none") : checked.value.get<std::string>();
      // Downloads right away, because a refused package has to shorten the life of the check that
      // offered it: the answer then stands for the minute, not for the six hours.
      if (checked.ok && checked.value.is_object()) {
        auto installed = call(app, platform, "plugin:updater|download_and_install",
                              {{"rid", checked.value["rid"]}});
        outcome += installed.ok ? " installed" : " " + installed.value.get<std::string>();
      }
      // Counted after the download, but by the description's path, so fetching the package does
      // not add to it.
      seen.push_back(std::to_string(requests_for(feed, "/live/latest.json")) + " " + outcome);
    };
    const std::string failed = "Could not fetch a valid release JSON from the remote";
    page_check(std::chrono::seconds(0));
    page_check(std::chrono::seconds(20));  // within the minute: the same failure, not asked
    // 61 seconds after the first request but 41 after the second check. It is asked again because
    // the minute runs from the last real request; an answer from memory does not start it anew.
    page_check(std::chrono::seconds(41));  // asked again: the feed still fails
    // The feed answers, but the signature it gives is not of the configured key.
    ASSERT_TRUE(feed.serve("live", "other-key"));
    page_check(std::chrono::seconds(61));  // the feed is up; its package is refused
    page_check(std::chrono::seconds(30));  // within the minute of that check: not asked
    ASSERT_TRUE(feed.serve("live", "ok"));
    // 61 seconds after the request that offered the refused package, so the feed is asked a fourth
    // time.
    page_check(std::chrono::seconds(31));  // asked again: the mended feed's package installs
    page_check(std::chrono::minutes(30));  // a success stands for the interval
    EXPECT_EQ(seen, (std::vector<std::string>{"1 " + failed, "1 " + failed, "2 " + failed,
                                              "3 1.3.0 " + refused, "3 1.3.0 " + refused,
                                              "4 1.3.0 installed", "4 1.3.0 installed"}));
  }));
  host::ApplicationContext context = host::testing::test_context();
  context.config.version_text = "1.2.3";
  context.config.plugin_settings["updater"] = {{"endpoints", {feed.url("/live/latest.json")}},
                                               {"pubkey", updater_test::feed_key_setting()}};
  EXPECT_EQ(builder.run(std::move(context)), 0);
  // Closes the log before it is read, so that the last messages are in the file.
  host::log::shutdown();

  // The failing feed was asked twice and said once.
  const std::string log = updater_test::read_text(fs::path(pattern) / "vora.log");
  std::size_t said = 0;
  for (auto at = log.find("did not respond"); at != std::string::npos;
       at = log.find("did not respond", at + 1))
    ++said;
  // Two requests failed, but a repeated failure is not logged again, so a feed that stays down
  // does not fill the log.
  EXPECT_EQ(said, 1u) << log;
  unsetenv("VORA_TEST_UPDATE_CA");
  fs::remove_all(pattern);
}

}  // namespace

// The update client against the update feed stand-in over HTTPS with its test CA: a newer
// release is found, downloaded with its progress messages into the staging folder and
// verified; every bad feed, package or signature gives its exact error and leaves nothing
// behind; a package larger than the memory the test allows passes through flat; a package
// staged already is not fetched again.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/services/updater/https_fetch.h"
#include "host/services/updater/minisign.h"
#include "host/services/updater/tests/feed_fixtures.h"
#include "host/services/updater/update_client.h"

namespace {

using namespace host::updater;
using nlohmann::json;
using updater_test::FeedStandin;
using updater_test::fixtures;

namespace fs = std::filesystem;

// Runs the real client against one feed server shared by the suite, while each test starts and
// ends without a staging folder. A test calls settings_for with a scenario name, which becomes the
// first part of the feed path, and either passes the result to run for a one-line outcome or
// drives UpdateClient itself. Tests that count requests or need extra files start their own server
// and hand it to settings_for.
class UpdateFeed : public testing::Test {
 protected:
  // Called by googletest once before the suite's first test, so the cost of starting the server
  // process is paid once; deleting the object afterwards stops and reaps that process.
  static void SetUpTestSuite() { s_feed = new FeedStandin(); }
  static void TearDownTestSuite() {
    delete s_feed;
    s_feed = nullptr;
  }
  void SetUp() override { fs::remove_all(staging()); }
  void TearDown() override { fs::remove_all(staging()); }
  // The process id keeps the folder apart from that of another process, and its place under
  // fixtures() means it is also removed at exit.
  static fs::path staging() { return fixtures() / ("staging-" + std::to_string(::getpid())); }
  static std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    // The error_code form makes a missing folder count as 0 files instead of throwing, which the
    // refused scenarios rely on.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }
  // The paths the feed stand-in `feed` was asked for so far.
  static std::vector<std::string> requested(const FeedStandin& feed) {
    FetchRequest request;
    request.url = feed.url("/__control/requests");
    request.extra_ca_file = (fixtures() / "ca.pem").string();
    std::vector<std::string> paths;
    // A failed fetch gives an empty list, so a caller counting paths sees 0 and its expectation
    // fails.
    auto answer = https_get(request);
    if (auto* response = std::get_if<FetchResponse>(&answer))
      for (const auto& r : json::parse(response->body)) paths.push_back(r["path"]);
    return paths;
  }
  // The fixed values are what the expected outcomes rest on: version 1.2.3 is below the 1.3.0 on
  // offer, and a machine without a kind yields the single key "linux-x86_64" that the
  // missing-platform message lists.
  static UpdaterSettings settings_for(const std::string& scenario, FeedStandin* feed = nullptr) {
    if (!feed) feed = s_feed;
    UpdaterSettings settings;
    settings.endpoints = {feed->url("/" + scenario + "/latest.json")};
    settings.pubkey = updater_test::feed_key_setting();
    settings.current_version = "1.2.3";
    settings.machine = Machine{"linux", "x86_64", std::nullopt};
    settings.extra_ca_file = (fixtures() / "ca.pem").string();
    // Short enough that the "stall" scenario ends in a timeout quickly instead of holding up the
    // suite.
    settings.check_timeout = std::chrono::milliseconds(1500);
    settings.staging_folder = staging();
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
    // On success the package object is destroyed when this function returns, without being staged,
    // so a caller can look at the folder for leftovers right away.
    if (auto* error = std::get_if<std::string>(&downloaded)) return *error;
    return "ok";
  }
  static inline FeedStandin* s_feed = nullptr;
};

TEST_F(UpdateFeed, NewerReleaseIsDownloadedWithProgressAndVerified) {
  UpdateClient client(settings_for("ok"));
  auto checked = client.check({});
  // The streamed std::get is evaluated only when the assertion fails, which is when the variant
  // holds the error text; on success it would throw. The same pattern recurs below.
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
  const auto& package = std::get<VerifiedPackage>(downloaded);
  EXPECT_EQ(package.size, 300000u);
  // The package is a file of the staging folder, the whole package as served.
  EXPECT_EQ(package.file->path.parent_path(), staging());
  EXPECT_EQ(updater_test::read_text(package.file->path),
            updater_test::read_text(fixtures() / "package.bin"));
  // At least Started, one Progress and Finished; without this check the loop below could pass
  // without looking at a single message.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json({{"event", "Started"}, {"contentLength", 300000}}));
  EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
  std::size_t total = 0;
  // Skips the first and last message, so everything between must be Progress, and the chunk
  // lengths must add up to the 300000 bytes of the package.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, package.size);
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
  for (const auto& [scenario, outcome] : rows) {
    // Cleared for each row, so that the folder check below tells about this scenario and not an
    // earlier one that downloaded successfully.
    fs::remove_all(staging());
    EXPECT_EQ(run(settings_for(scenario)), outcome) << scenario;
    // Released unstaged, a package leaves no file behind; refused, not even the folder.
    EXPECT_EQ(files_in(staging()), 0u) << scenario;
    // A successful download may leave the empty folder behind, so its absence is demanded only of
    // the other outcomes.
    if (outcome != "ok") {
      EXPECT_FALSE(fs::exists(staging())) << scenario;
    }
  }
  EXPECT_TRUE(
      run(settings_for("truncated-feed"))
          .starts_with("failed to deserialize update response: [json.exception.parse_error"));
}

// Changes one setting at a time from a working configuration, so each failure can be traced to the
// endpoint list or to the certificate authority.
TEST_F(UpdateFeed, EndpointsAreHttpsOnlyAndTriedInOrder) {
  auto settings = settings_for("ok");
  settings.endpoints = {};
  EXPECT_EQ(run(settings), kNoEndpoints);
  settings.endpoints = {"http://127.0.0.1:" + std::to_string(s_feed->port()) + "/ok/latest.json"};
  EXPECT_EQ(run(settings), kInsecureEndpoint);
  // Without the test CA the stand-in's certificate is not trusted.
  settings = settings_for("ok");
  settings.extra_ca_file.reset();
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(run(settings).rfind("failed to check for updates: ", 0), 0u) << run(settings);
  // A failing endpoint does not stop the check while another remains.
  settings = settings_for("ok");
  settings.endpoints.insert(settings.endpoints.begin(), s_feed->url("/server-error/latest.json"));
  // Each insert goes to the front, so the final order is not-json, server-error, ok, and two
  // different kinds of failure come before the good endpoint.
  settings.endpoints.insert(settings.endpoints.begin(), s_feed->url("/not-json/latest.json"));
  EXPECT_EQ(run(settings), "ok");
  // When all fail, the error of the one that failed to parse is reported.
  settings.endpoints.pop_back();
  // Without "ok" the order is not-json, then server-error. The later failure must not hide the
  // parse error, although server-error alone gives kNoValidRelease.
  EXPECT_TRUE(run(settings).starts_with("failed to deserialize update response: "));
}

// The peak of this process's resident memory since the last reset, in bytes.
std::size_t peak_since_reset() {
  // The kernel gives this value in kB after the six characters of "VmHWM:", hence substr(6) and
  // the factor 1024; a line with 2048 kB gives 2097152 bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
// Writing 5 to clear_refs makes Linux set the peak resident size back to the current one. The
// temporary stream is closed before the function returns, so the write is not left waiting in its
// buffer.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }
std::size_t resident_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(UpdateFeed, APackageLargerThanTheMemoryAllowedPassesThroughFlatAndIsStaged) {
  // 160 MiB against an allowance of 48 MiB: a client that held the whole package in memory would
  // exceed the limit more than three times over.
  constexpr std::size_t kPackage = 160u << 20;
  constexpr std::size_t kAllowed = 48u << 20;
  // A package of its own, signed both ways; a stand-in that serves it from its file.
  const fs::path large = fixtures() / "large.bin";
  // Made once and kept with the fixtures. One byte is written and resize_file extends the file
  // with zeros, so the test never holds the 160 MiB itself; the two minisign calls then make the
  // default and, with -l, the legacy signature.
  if (!fs::exists(large)) {
    std::ofstream(large, std::ios::binary).put('M');
    fs::resize_file(large, kPackage);
    const std::string sign = "cd '" + fixtures().string() +
                             "' && minisign -S -s feed.key -m large.bin -x large.sig -t large"
                             " >/dev/null && minisign -S -l -s feed.key -m large.bin -x"
                             " large.legacy.sig -t large >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0);
  }
  // Started only after the package and both signatures exist, and separate from the suite's
  // server.
  FeedStandin feed;
  for (const std::string scenario : {"large", "large-legacy"}) {
    SCOPED_TRACE(scenario);
    UpdaterSettings settings = settings_for(scenario, &feed);
    // Sets the limit to 1 GiB, well above the 160 MiB package, so that size is not a reason to
    // refuse it.
    settings.max_package_size = 1u << 30;
    UpdateClient client(settings);
    auto checked = client.check({});
    ASSERT_TRUE(std::holds_alternative<std::optional<Update>>(checked));
    auto update = std::get<std::optional<Update>>(checked);
    ASSERT_TRUE(update);
    // The peak is reset and the current size read just before the download, so that memory used
    // earlier, by the check or the previous scenario, is not charged to it.
    ASSERT_TRUE(reset_peak()) << "the peak resident size cannot be reset here";
    const std::size_t before = resident_now();
    auto downloaded = client.download(*update, {}, {});
    const std::size_t peak = peak_since_reset();
    ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(downloaded))
        << std::get<std::string>(downloaded);
    // Measures growth: with 60 MiB before and a peak of 75 MiB it is 15 MiB. Taking the smaller of
    // the two keeps the unsigned subtraction from wrapping when the peak is below the earlier
    // reading.
    EXPECT_LT(peak - std::min(peak, before), kAllowed) << "peak " << peak << ", before " << before;
    const auto& package = std::get<VerifiedPackage>(downloaded);
    EXPECT_EQ(package.size, kPackage);
    auto staged = stage_update(staging(), package);
    ASSERT_TRUE(std::holds_alternative<StagedUpdate>(staged)) << std::get<std::string>(staged);
    EXPECT_EQ(fs::file_size(std::get<StagedUpdate>(staged).package), kPackage);
  }
}

TEST_F(UpdateFeed, AStagedPackageOfTheSameVersionAndSignatureIsNotFetchedAgain) {
  // A server of its own, so that the request counts below start at zero and hold only this test's
  // downloads.
  FeedStandin feed;
  auto download = [&](const std::string& scenario) -> Outcome<VerifiedPackage> {
    // Each call builds a new client, as a restarted program would, so only the staging folder can
    // carry knowledge from one download to the next.
    UpdateClient client(settings_for(scenario, &feed));
    auto update = std::get<std::optional<Update>>(client.check({}));
    if (!update) return std::string("no update");
    return client.download(*update, {}, {});
  };
  auto packages = [&] {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so feed requests ending in /latest.json are not counted; those
    // are expected on each check.
    for (const auto& path : requested(feed)) n += path.ends_with("/package");
    return n;
  };
  auto first = download("ok");
  ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(first)) << std::get<std::string>(first);
  ASSERT_TRUE(std::holds_alternative<StagedUpdate>(
      stage_update(staging(), std::get<VerifiedPackage>(first))));
  EXPECT_EQ(packages(), 1u);

  // The next start: the same version and signature, the staged file intact.
  auto again = download("ok");
  ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(again)) << std::get<std::string>(again);
  // The flag tells that the package came from the staging folder, and staging it once more must
  // still succeed.
  EXPECT_TRUE(std::get<VerifiedPackage>(again).staged);
  EXPECT_TRUE(std::holds_alternative<StagedUpdate>(
      stage_update(staging(), std::get<VerifiedPackage>(again))));
  EXPECT_EQ(packages(), 1u) << "a staged update was fetched again";

  // Another signature for the version, or a staged file that changed, is fetched again.
  auto legacy = download("legacy");
  ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(legacy));
  EXPECT_FALSE(std::get<VerifiedPackage>(legacy).staged);
  EXPECT_EQ(packages(), 2u);
  {
    // Opening for both reading and writing neither creates nor truncates the file. Flipping one
    // bit of byte 100 keeps the length, so only a check of the content can notice the change.
    std::fstream file(staging() / "vora-1.3.0.update",
                      std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(100);
    char byte = static_cast<char>(file.get() ^ 0x40);
    // Reading moved the position to 101, and a file stream needs a seek between reading and
    // writing, so this returns to the same byte.
    file.seekp(100);
    file.put(byte);
  }
  auto changed = download("ok");
  ASSERT_TRUE(std::holds_alternative<VerifiedPackage>(changed));
  EXPECT_FALSE(std::get<VerifiedPackage>(changed).staged);
  // The three fetches are the first download, the one with the legacy signature and this one; the
  // repeat in between added none.
  EXPECT_EQ(packages(), 3u);
}

}  // namespace

// The updater from the real front end in the real program (build/vora under the display
// harness) against the update feed stand-in over HTTPS: at boot the page checks the feed and,
// when a newer release is offered, downloads and installs it. A good package arrives with its
// Started, Progress and Finished messages, is verified and staged while the program keeps
// running, and is not fetched again at the next start; what a killed download left goes at the
// next start; each bad case gives the page its exact error and stages nothing. However often the
// page loads, the feed is asked once per interval and a feed that cannot be reached is said once;
// after a failed check or a refused package a later page load asks again and takes the mended
// feed's update.
// The test hooks point the program at the stand-in, its test CA and its throwaway key, and
// record every answer of the updater service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/services/updater/tests/feed_fixtures.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater_test::FeedStandin;
using updater_test::fixtures;
using updater_test::read_text;

// Removes a run's home once the test is done with it. The web view's helper processes may still
// be tidying their storage as the folder goes, so what they write meanwhile is no failure.
void remove_home(const fs::path& home) {
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// One run of the program against one feed address.
class UpdatingProgram {
 public:
  // `fresh`: a home of its own; else the home of an earlier run (its staged update with it).
  // `env`: more of the program's environment.
  UpdatingProgram(const fs::path& home, const std::string& app_id, const std::string& endpoint,
                  bool fresh = true, const std::string& inject = "",
                  const std::map<std::string, std::string>& env = {})
      : m_home(home), m_app_id(app_id) {
    if (fresh) fs::remove_all(home);
    fs::create_directories(home);
    m_report = home / "updater.txt";
    std::string binary = fs::absolute("vora").string();
    std::string stderr_path = (home / "stderr.txt").string();
    std::string key = updater_test::feed_key_setting();
    std::string ca = (fixtures() / "ca.pem").string();
    m_pid = ::fork();
    if (m_pid == 0) {
      for (const auto& [k, v] : host_test::home_env(home, app_id))
        ::setenv(k.c_str(), v.c_str(), 1);
      ::setenv("VORA_TEST_UPDATE_ENDPOINT", endpoint.c_str(), 1);
      ::setenv("VORA_TEST_UPDATE_PUBKEY", key.c_str(), 1);
      ::setenv("VORA_TEST_UPDATE_CA", ca.c_str(), 1);
      ::setenv("VORA_TEST_UPDATE_TIMEOUT_MS", "2000", 1);
      ::setenv("VORA_TEST_UPDATE_REPORT", m_report.c_str(), 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (!inject.empty()) {
        ::setenv("VORA_TEST_INJECT", inject.c_str(), 1);
        ::setenv("VORA_TEST_REPORT", (home / "report.txt").c_str(), 1);
      }
      FILE* out = std::freopen((home / "stdout.txt").c_str(), "w", stdout);
      (void)out;
      FILE* err = std::freopen(stderr_path.c_str(), "w", stderr);
      (void)err;
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }
  ~UpdatingProgram() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // Waits for the line that ends the page's update flow; returns the report.
  std::string finish(std::chrono::milliseconds timeout = 60s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      std::string report = read_text(m_report);
      std::istringstream lines(report);
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with("plugin:updater|download_and_install ") ||
            line.starts_with("plugin:updater|check rejected") ||
            line == "plugin:updater|check resolved null")
          return report;
      std::this_thread::sleep_for(50ms);
    }
    return read_text(m_report);
  }
  bool running() {
    int status = 0;
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
  }
  void end() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  fs::path staging() const { return m_home / "data" / m_app_id / "updates"; }
  std::string stderr_text() const { return read_text(m_home / "stderr.txt"); }
  // The program's log (its terminal output).
  std::string log_text() const { return read_text(m_home / "stdout.txt") + stderr_text(); }

 private:
  fs::path m_home;
  std::string m_app_id;
  fs::path m_report;
  pid_t m_pid = -1;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class UpdaterInProgram : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists("vora")) << "build the program first"; }
  fs::path home(const std::string& name) {
    return fs::temp_directory_path() /
           ("vora-updater-test-" + std::to_string(::getpid()) + "-" + name);
  }
  // How often the feed stand-in was asked for `path`.
  int requests(const std::string& path) {
    fs::path out = home("requests.json");
    std::string command = "curl -s --cacert '" + (fixtures() / "ca.pem").string() + "' '" +
                          feed.url("/__control/requests") + "' > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return -1;
    int n = 0;
    for (const auto& r : nlohmann::json::parse(read_text(out))) n += r["path"] == path;
    fs::remove(out);
    return n;
  }
  FeedStandin feed;
};

TEST_F(UpdaterInProgram, NewerReleaseIsDownloadedVerifiedAndStagedWhileTheProgramRuns) {
  auto dir = home("ok");
  UpdatingProgram vora(dir, "app.vora.test.updater.ok", feed.url("/ok/latest.json"));
  auto lines = lines_of(vora.finish());
  ASSERT_FALSE(lines.empty()) << vora.stderr_text();
  ASSERT_TRUE(lines.front().starts_with("plugin:updater|check resolved ")) << lines.front();
  auto answer = nlohmann::json::parse(lines.front().substr(30));
  EXPECT_EQ(answer["version"], "1.3.0");
  EXPECT_EQ(answer["currentVersion"], "1.2.3");
  EXPECT_EQ(answer["body"], "Faster replies and a calmer voice.");
  EXPECT_EQ(answer["date"], "2026-12-01T09:30:00Z");
  EXPECT_TRUE(answer["rid"].is_number_integer());
  EXPECT_EQ(answer["rawJson"]["version"], "1.3.0");

  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], R"(event {"contentLength":300000,"event":"Started"})");
  std::size_t received = 0, i = 2;
  for (; i < lines.size() && lines[i].starts_with(R"(event {"chunkLength":)"); ++i)
    received += nlohmann::json::parse(lines[i].substr(6))["chunkLength"].get<std::size_t>();
  EXPECT_EQ(received, 300000u);
  ASSERT_LT(i + 1, lines.size());
  EXPECT_EQ(lines[i], R"(event {"event":"Finished"})");
  EXPECT_EQ(lines[i + 1], "plugin:updater|download_and_install resolved null");

  auto record = nlohmann::json::parse(read_text(vora.staging() / "staged.json"));
  EXPECT_EQ(record["version"], "1.3.0");
  EXPECT_EQ(read_text(vora.staging() / "vora-1.3.0.update"), read_text(fixtures() / "package.bin"));
  // Installing did not end the program.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(vora.running());
  vora.end();

  // The next start checks the feed again, finds the same version staged and fetches nothing.
  fs::remove(dir / "updater.txt");
  UpdatingProgram again(dir, "app.vora.test.updater.ok", feed.url("/ok/latest.json"), false);
  auto next = lines_of(again.finish());
  ASSERT_FALSE(next.empty()) << again.stderr_text();
  EXPECT_EQ(next.back(), "plugin:updater|download_and_install resolved null");
  EXPECT_EQ(requests("/ok/package"), 1) << "a staged update was fetched again";
  EXPECT_EQ(requests("/ok/latest.json"), 2);
  EXPECT_EQ(read_text(again.staging() / "vora-1.3.0.update"),
            read_text(fixtures() / "package.bin"));
  remove_home(dir);
}

TEST_F(UpdaterInProgram, WhatAKilledDownloadLeftIsRemovedAtTheNextStart) {
  auto dir = home("killed");
  const std::string app = "app.vora.test.updater.killed";
  const fs::path staging = dir / "data" / app / "updates";
  fs::remove_all(dir);
  fs::create_directories(staging);
  auto files = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename());
    return names;
  };
  const std::set<std::string> staged = {"staged.json", "vora-1.3.0.update"};
  // The program was killed 8 MB into a download: its temporary file is all that is there.
  std::ofstream(staging / ".vora-1.3.0.update.k1lLed", std::ios::binary)
      << std::string(8u << 20, 'x');
  {
    UpdatingProgram vora(dir, app, feed.url("/ok/latest.json"), /*fresh=*/false);
    auto lines = lines_of(vora.finish());
    ASSERT_FALSE(lines.empty()) << vora.stderr_text();
    EXPECT_EQ(lines.back(), "plugin:updater|download_and_install resolved null");
    EXPECT_EQ(files(), staged);
  }
  // Killed again later, during another download and a record's write, beside the staged
  // update: the next start removes what they left, keeps the update and fetches nothing.
  std::ofstream(staging / ".vora-1.4.0.update.AAAAAA") << "partial";
  std::ofstream(staging / ".staged.json.BBBBBB") << "{";
  fs::remove(dir / "updater.txt");
  UpdatingProgram again(dir, app, feed.url("/ok/latest.json"), /*fresh=*/false);
  ASSERT_FALSE(lines_of(again.finish()).empty()) << again.stderr_text();
  EXPECT_TRUE(host_test::wait_until([&] { return files() == staged; }, 10s))
      << "left: " << nlohmann::json(files()).dump();
  EXPECT_EQ(requests("/ok/package"), 1) << "a staged update was fetched again";
  EXPECT_EQ(read_text(staging / "vora-1.3.0.update"), read_text(fixtures() / "package.bin"));
  again.end();
  remove_home(dir);
}

TEST_F(UpdaterInProgram, EachBadCaseGivesThePageItsErrorAndStagesNothing) {
  const std::string port = std::to_string(feed.port());
  const std::string download = "plugin:updater|download_and_install rejected ";
  const std::string check = "plugin:updater|check rejected ";
  struct Row {
    std::string scenario;
    std::string endpoint;  // the stand-in's scenario feed unless given
    std::string last_line;
  };
  const std::vector<Row> rows = {
      {"tampered-package", "", download + "The signature verification failed"},
      {"other-key", "",
       download + "The signature was created with a different key than the one provided"},
      {"wrong-key-id", "",
       download + "The signature was created with a different key than the one provided"},
      {"truncated-signature", "", download + "Invalid encoding in minisign data"},
      {"non-base64-signature", "",
       download + "The signature this is not base64! could not be decoded, please check if it is "
                  "a valid base64 string. The signature must be the contents of the `.sig` file "
                  "generated for the update package, as a string."},
      {"tampered-comment", "", download + "The signature verification failed"},
      {"http-endpoint", "http://127.0.0.1:" + port + "/ok/latest.json",
       check + "The configured updater endpoint must use a secure protocol like `https`."},
      {"redirect-http", "",
       check + "failed to check for updates: the server redirected to http://127.0.0.1:" + port +
           "/ok/latest.json, which does not use `https`"},
      {"no-content", "", "plugin:updater|check resolved null"},
      {"server-error", "", check + "Could not fetch a valid release JSON from the remote"},
      {"stall", "", check + "failed to check for updates: Timeout was reached"},
      {"not-json", "",
       check + "failed to deserialize update response: [json.exception.parse_error.101] parse "
               "error at line 1, column 1: syntax error while parsing value - invalid literal; "
               "last read: '<'"},
      {"truncated-feed", "",
       check + "failed to deserialize update response: [json.exception.parse_error.101]"},
      {"missing-platform", "",
       check +
           R"( None of the fallback platforms `["linux-x86_64"]` were found in the response `platforms` object)"},
  };
  // A few programs at a time.
  constexpr std::size_t kBatch = 5;
  for (std::size_t start = 0; start < rows.size(); start += kBatch) {
    std::vector<std::unique_ptr<UpdatingProgram>> programs;
    std::vector<fs::path> homes;
    for (std::size_t i = start; i < std::min(rows.size(), start + kBatch); ++i) {
      const auto& row = rows[i];
      homes.push_back(home(row.scenario));
      programs.push_back(std::make_unique<UpdatingProgram>(
          homes.back(), "app.vora.test.updater." + row.scenario,
          row.endpoint.empty() ? feed.url("/" + row.scenario + "/latest.json") : row.endpoint));
    }
    for (std::size_t i = start; i < std::min(rows.size(), start + kBatch); ++i) {
      auto& vora = *programs[i - start];
      const auto& row = rows[i];
      auto lines = lines_of(vora.finish());
      ASSERT_FALSE(lines.empty()) << row.scenario << "\n" << vora.stderr_text();
      if (row.scenario == "truncated-feed")
        EXPECT_TRUE(lines.back().starts_with(row.last_line)) << lines.back();
      else
        EXPECT_EQ(lines.back(), row.last_line) << row.scenario;
      EXPECT_FALSE(fs::exists(vora.staging())) << row.scenario;
      EXPECT_TRUE(vora.running()) << row.scenario;
    }
    programs.clear();
    for (const auto& dir : homes) remove_home(dir);
  }
}

// A page script that reloads the page `times` times, each `gap_ms` after the load: every load
// checks for an update.
std::string reloads(int times, int gap_ms) {
  return R"JS((() => {
    const n = Number(sessionStorage.getItem("vora-test-reloads") || "0");
    if (n < )JS" +
         std::to_string(times) + R"JS() {
      sessionStorage.setItem("vora-test-reloads", String(n + 1));
      setTimeout(() => location.reload(), )JS" +
         std::to_string(gap_ms) + R"JS();
    }
  })())JS";
}

TEST_F(UpdaterInProgram, PageLoadsShareTheCheckAndAnUnreachableFeedIsSaidOnce) {
  auto dir = home("unreachable");
  // Three reloads after the first load, each a while after the last.
  // Nothing listens on the discard port.
  UpdatingProgram vora(dir, "app.vora.test.updater.unreachable", "https://127.0.0.1:9/latest.json",
                       true, reloads(3, 1000));
  const std::string rejected =
      "plugin:updater|check rejected failed to check for updates: Couldn't connect to server";
  auto answered = [&] {
    auto lines = lines_of(read_text(dir / "updater.txt"));
    return std::count(lines.begin(), lines.end(), rejected) >= 3;
  };
  EXPECT_TRUE(host_test::wait_until(answered, 60s))
      << read_text(dir / "updater.txt") << read_text(dir / "report.txt");
  for (const auto& line : lines_of(read_text(dir / "updater.txt")))
    EXPECT_EQ(line, rejected);
  auto err = vora.log_text();
  EXPECT_EQ(host_test::count_of(err, "failed to check for updates"), 1u) << err;
  EXPECT_NE(err.find("failed to check for updates: the update feed cannot be reached (Couldn't "
                     "connect to server)"),
            std::string::npos)
      << err;
  EXPECT_TRUE(vora.running());
  vora.end();
  remove_home(dir);
}

// A port of this machine that nothing listens on now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Each page load checks; a failed check and a refused download stand only for the retry
// interval (shortened here), so a later load asks the feed again and takes what it offers then.
TEST_F(UpdaterInProgram, AFeedDownAtTheStartOrARefusedPackageIsAskedAgainAtTheNextPageCheck) {
  const std::map<std::string, std::string> retry = {{"VORA_TEST_UPDATE_RETRY_MS", "500"}};
  const std::string installed = "plugin:updater|download_and_install resolved null";
  auto has_line = [](const fs::path& report, const std::string& start) {
    for (const auto& line : lines_of(read_text(report)))
      if (line.starts_with(start)) return true;
    return false;
  };
  // Started while its feed is down; and against a feed whose signature is of another key.
  const int port = free_port();
  ASSERT_NE(port, 0);
  auto offline = home("offline"), refused = home("refused");
  ASSERT_TRUE(feed.serve("live", "other-key"));
  UpdatingProgram down(offline, "app.vora.test.updater.offline",
                       "https://127.0.0.1:" + std::to_string(port) + "/latest.json", true,
                       reloads(60, 1000), retry);
  UpdatingProgram bad(refused, "app.vora.test.updater.refused", feed.url("/live/latest.json"), true,
                      reloads(60, 1000), retry);
  const std::string unreachable =
      "plugin:updater|check rejected failed to check for updates: Couldn't connect to server";
  auto failed_twice = [&] {
    auto lines = lines_of(read_text(offline / "updater.txt"));
    return std::count(lines.begin(), lines.end(), unreachable) >= 2;
  };
  EXPECT_TRUE(host_test::wait_until(failed_twice, 90s)) << read_text(offline / "updater.txt");
  EXPECT_TRUE(host_test::wait_until(
      [&] {
        return has_line(refused / "updater.txt",
                        "plugin:updater|download_and_install rejected The signature was created "
                        "with a different key than the one provided");
      },
      90s))
      << read_text(refused / "updater.txt");

  // The feed comes up; the other one is mended.
  FeedStandin up(port);
  ASSERT_EQ(up.port(), port);
  ASSERT_TRUE(feed.serve("live", "ok"));
  EXPECT_TRUE(
      host_test::wait_until([&] { return has_line(offline / "updater.txt", installed); }, 90s))
      << read_text(offline / "updater.txt");
  EXPECT_TRUE(
      host_test::wait_until([&] { return has_line(refused / "updater.txt", installed); }, 90s))
      << read_text(refused / "updater.txt");
  EXPECT_EQ(read_text(down.staging() / "vora-1.3.0.update"), read_text(fixtures() / "package.bin"));
  EXPECT_EQ(read_text(bad.staging() / "vora-1.3.0.update"), read_text(fixtures() / "package.bin"));
  // The feed that could not be reached was asked more than once and said once.
  auto log = down.log_text();
  EXPECT_EQ(host_test::count_of(log, "failed to check for updates"), 1u) << log;
  EXPECT_TRUE(down.running() && bad.running());
  down.end();
  bad.end();
  remove_home(offline);
  remove_home(refused);
}

}  // namespace

/*
 * Tests the log file's filtering and rotation, the per-application directories derived from the
 * environment, and version parsing. The logger and the environment are both process-wide state, so
 * each has a helper that cleans up after a test. The log fixture gives every test its own
 * directory and shuts the logger down before deleting it. The path test saves the variables it
 * changes and gets them back when the saving object goes out of scope.
 */
#include "host/core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/core/app.h"

namespace host {
namespace {

// A file that cannot be opened reads as an empty string, so a check that some text is absent
// proves little without another that finds text.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs in parallel out of each other's directory. It is removed
    // first in case an earlier process with the same id left one behind.
    m_dir = std::filesystem::temp_directory_path() /
            ("vora-log-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
  }
  void TearDown() override {
    // The logger is stopped first, so it is no longer using the directory when that is deleted.
    log::shutdown();
    std::filesystem::remove_all(m_dir);
  }
  std::filesystem::path m_dir;
};

TEST_F(LogFile, InfoFilterKeepsInfoWarnErrorWithTheirTags) {
  log::Settings settings;
  settings.filter = log::Level::Info;
  settings.to_stdout = false;
  settings.file_dir = m_dir;
  log::configure(settings);
  log::trace("[meeting] trace line");
  log::debug("[meeting] debug line");
  log::info("[meeting] capture started");
  log::warn("[audio_capture/linux] loopback missing", "app_lib::audio_capture");
  log::error("[stt] failed");
  // Read without a flush or shutdown, so lines must have reached the file by the time the log
  // calls return.
  std::string text = read(m_dir / "vora.log");
  EXPECT_EQ(text.find("trace line"), std::string::npos);
  EXPECT_EQ(text.find("debug line"), std::string::npos);
  // Without a second argument the target is "app_lib"; the warning below passes its own, which
  // takes that place.
  EXPECT_NE(text.find("[INFO] [app_lib] [meeting] capture started\n"), std::string::npos);
  EXPECT_NE(text.find("[WARN] [app_lib::audio_capture] [audio_capture/linux] loopback missing"),
            std::string::npos);
  EXPECT_NE(text.find("[ERROR] [app_lib] [stt] failed"), std::string::npos);
  EXPECT_FALSE(log::enabled(log::Level::Debug));
}

TEST_F(LogFile, FileStaysUnderTheSizeLimitByRotating) {
  log::Settings settings;
  settings.to_stdout = false;
  settings.file_dir = m_dir;
  settings.max_file_size = 40'000;
  log::configure(settings);
  std::string payload(200, 'x');
  // 500 lines of more than 200 bytes make over 100,000 bytes. Two files of 40,000 cannot hold
  // that, so the log has to rotate more than once.
  for (int i = 0; i < 500; ++i) log::info("[test] " + std::to_string(i) + " " + payload);
  auto size = std::filesystem::file_size(m_dir / "vora.log");
  EXPECT_LE(size, 40'000u);
  EXPECT_GT(size, 0u);
  ASSERT_TRUE(std::filesystem::exists(m_dir / "vora.log.1"));
  EXPECT_LE(std::filesystem::file_size(m_dir / "vora.log.1"), 40'000u);
  // The newest line must be in the current file, not in the rotated one.
  EXPECT_NE(read(m_dir / "vora.log").find("[test] 499 "), std::string::npos);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt, distinct from one set to an empty string, so that
      // the destructor can unset it again.
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : m_saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(AppPaths, FollowXdgVariablesThenHome) {
  // Must come before the setenv calls, or it would save the test's values as the old ones.
  ScopedEnv env{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::unsetenv("XDG_CACHE_HOME");
  auto paths = resolve_app_paths("app.vora.desktop");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->data_dir, "/xdg/data/app.vora.desktop");
  // The relative XDG_CONFIG_HOME is passed over in favour of HOME, just like the unset
  // XDG_CACHE_HOME.
  EXPECT_EQ(paths->config_dir, "/home/u/.config/app.vora.desktop");
  EXPECT_EQ(paths->cache_dir, "/home/u/.cache/app.vora.desktop");
  EXPECT_EQ(paths->log_dir, "/xdg/data/app.vora.desktop/logs");
  // An identifier that would climb out of the base directory, or an empty one, gives no paths at
  // all.
  EXPECT_FALSE(resolve_app_paths("../escape"));
  EXPECT_FALSE(resolve_app_paths(""));
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  // With HOME and all three XDG variables unset, there is no base left to build on.
  EXPECT_FALSE(resolve_app_paths("app.vora.desktop"));
}

TEST(SemVer, ParsesTheVersionForms) {
  auto v = parse_semver("1.2.3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "");
  EXPECT_EQ(v->build_metadata, "");
  auto full = parse_semver("10.0.1-rc.1+ci.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build_metadata, "ci.5");
  // Besides missing parts, this covers a leading zero, empty identifiers after "-" or between
  // dots, a "v" prefix, and a major number beyond 64 bits.
  for (const char* bad : {"1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1..3", "", "v1.2.3",
                          "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace host

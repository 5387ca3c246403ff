// The desktop program's own front end creating and using its database through the real host
// bridge and the SQL service, under the Xvfb harness (label host).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Names the folder under the config directory where the tests expect the database. The program
// receives it through VORA_TEST_APP_ID.
constexpr const char* kAppId = "vora-sql-display-test";

// Runs the real program as a child process for as long as the object lives. In the tests it is a
// local variable, so the child is gone before TearDown deletes its home folder.
class Program {
 public:
  explicit Program(const fs::path& home) {
    // Made absolute before the fork, from the test's working directory.
    std::string binary = fs::absolute("vora").string();
    m_pid = ::fork();
    // In the child: every base folder is pointed below the test's home before the exec, so the
    // program starts with none of the user's own settings or data.
    if (m_pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
      ::setenv("VORA_TEST_APP_ID", kAppId, 1);
      // The redirected stream survives the exec, so what the program prints there can be shown by
      // stderr_text() when a check fails.
      std::FILE* err = std::freopen((home / "stderr.txt").c_str(), "w", stderr);
      (void)err;
      char* argv[] = {binary.data(), nullptr};
      ::execv(binary.c_str(), argv);
      // Reached only when execv fails. _Exit leaves without running the exit handlers copied from
      // the test process.
      std::_Exit(127);
    }
  }
  ~Program() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // With WNOHANG, waitpid returns 0 while the child is still alive and its pid once it has ended.
  bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = -1;
};

// The tables of the database file, read without disturbing the running program.
std::set<std::string> tables(const fs::path& file) {
  std::set<std::string> names;
  sqlite3* db = nullptr;
  // Opening read-only never creates a missing file: the open fails and the set stays empty, so a
  // test can poll before the program has made its database.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW)
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  return names;
}

// The first column of the first row, or an empty string when opening, preparing or stepping fails,
// so a failure shows up as a mismatch in the caller's comparison.
std::string query_text(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Finalizing a null statement does nothing, which covers a failed prepare.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

const std::set<std::string> kStorageTables = {"conversations", "embeddings", "entities", "metadata",
                                              "relationships"};

// Every listed table must be present; further tables do not matter.
bool has_storage_tables(const fs::path& file) {
  auto names = tables(file);
  for (const auto& table : kStorageTables)
    if (!names.contains(table)) return false;
  return true;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return done();
}

// Gives each test its own home folder with a random name, so no database or log is carried from
// one test to the next.
class SqlStoreInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("vora")) GTEST_SKIP() << "build the vora program first";
    std::random_device rd;
    home = fs::temp_directory_path() / ("vora-sql-display-" + std::to_string(rd()));
    // The config folder is made up front, so a test can put its own vora.db there before the
    // program starts.
    fs::create_directories(config_dir());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path config_dir() const { return home / "config" / kAppId; }
  fs::path db_file() const { return config_dir() / "vora.db"; }
  // Everything the program's log files (under the data folder) hold.
  std::string log_text() const {
    std::string all;
    // While the data folder does not exist yet, the error code makes the loop run zero times
    // instead of throwing, and polling simply goes on.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data", ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  std::string stderr_text() const {
    std::ifstream in(home / "stderr.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path home;
};

}  // namespace

TEST_F(SqlStoreInTheProgram, TheFrontEndCreatesTheSchemaInWalModeOnAFreshDatabase) {
  Program vora(home);
  ASSERT_TRUE(wait_for([&] { return has_storage_tables(db_file()); }, 40s)) << stderr_text();
  // WAL mode is recorded in the database file, so this separate connection sees what the program
  // set.
  EXPECT_EQ(query_text(db_file(), "PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(vora.running());
}

TEST_F(SqlStoreInTheProgram, AnExistingDatabaseKeepsItsRowsWhenTheFrontEndOpensIt) {
  {
    // Only one of the five tables is made here. Waiting for all five shows that the front end
    // added the others beside it before the row is checked.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO metadata VALUES ('user_name', 'Ana');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Program vora(home);
  ASSERT_TRUE(wait_for([&] { return has_storage_tables(db_file()); }, 40s)) << stderr_text();
  EXPECT_EQ(query_text(db_file(), "SELECT value FROM metadata WHERE key = 'user_name'"), "Ana");
}

TEST_F(SqlStoreInTheProgram, AFileThatIsNotADatabaseIsLeftAloneAndTheProgramKeepsRunning) {
  // 4096 letters lack SQLite's file header, so SQLite reports that the file is not a database.
  const std::string notes(4096, 'n');
  { std::ofstream(db_file(), std::ios::binary) << notes; }
  Program vora(home);
  EXPECT_TRUE(wait_for(
      [&] {
        return log_text().find("[sql] load failed: file is not a database") != std::string::npos;
      },
      40s))
      << log_text();
  // Leaves time for a late crash or a late write to the file to show before the checks below.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(vora.running()) << stderr_text();
  std::ifstream in(db_file(), std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, notes);
}

/*
 * Runs the SQL engine and its JSON command layer against real SQLite files in temporary
 * directories. Tests on the fixture start with a loaded database; those about opening, refused
 * names and the command layer build their own, since they need control over what exists before
 * load. Refusals are compared by their exact text in many places, because the page receives that
 * text, and are often followed by a check that the file or rows are unchanged.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "host/services/sql/sql_commands.h"
#include "host/services/sql/sql_database.h"

using host::sql::json;
using host::sql::SqlDatabase;
using host::sql::SqlError;

namespace {

constexpr std::string_view kDb = SqlDatabase::kDatabaseName;

// Picks a path but does not create it, so load has to make the directory; a test that plants a
// file first creates it itself. The process id and a random number keep parallel runs apart.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("vora-sql-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Catches SqlError alone, so another exception type escapes and fails the test. A body that does
// not throw gives "(no error)", which differs from the texts expected below.
std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const SqlError& e) {
    return e.what();
  }
  return "(no error)";
}

// The member order matters: db is destroyed before dir, so the connection is closed by the time
// its directory is removed. A failed load in SetUp keeps the test body from running.
class SqlDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db.load(kDb), kDb); }
  TempDir dir;
  SqlDatabase db{dir.path() / "config"};
};

}  // namespace

TEST(SqlDatabaseLoad, OnlyTheApplicationDatabaseCanBeLoaded) {
  TempDir dir;
  SqlDatabase db(dir.path());
  // Near misses of the one accepted name: another file, a path that climbs or is absolute, an
  // in-memory database, a missing prefix and an added URI option.
  for (std::string_view name : {"sqlite:other.db", "sqlite:../vora.db", "sqlite:/tmp/vora.db",
                                "sqlite::memory:", "vora.db", "sqlite:vora.db?mode=ro", ""}) {
    EXPECT_EQ(
        error_of([&] { db.load(name); }),
        "database " + std::string(name) + " cannot be loaded: only sqlite:vora.db is available")
        << name;
  }
  // The name is checked before the directory or file is touched, so refusals leave nothing behind.
  EXPECT_FALSE(db.is_open());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.db"));
}

TEST_F(SqlDatabaseTest, LoadCreatesTheFileInWalModeAndIsIdempotent) {
  // "config" did not exist beforehand, so this also shows that load creates missing parent
  // directories.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "config" / "vora.db"));
  EXPECT_EQ(db.select(kDb, "PRAGMA journal_mode", nullptr),
            json::parse(R"([{"journal_mode":"wal"}])"));
  db.execute(kDb, "CREATE TABLE t (v TEXT)", nullptr);
  // A second opener (the documents store loads separately) shares the same connection.
  EXPECT_EQ(db.load(kDb), kDb);
  // The count is 0 rather than a "no such table" error, so the table made before the second load
  // is still visible.
  EXPECT_EQ(db.select(kDb, "SELECT count(*) AS n FROM t", nullptr)[0]["n"], 0);
}

TEST_F(SqlDatabaseTest, BoundValuesRoundTripWithTheirTypes) {
  db.execute(kDb, "CREATE TABLE v (i INTEGER, r REAL, t TEXT, n TEXT)", nullptr);
  struct Case {
    json in;
    json out_i, out_r, out_t;
  };
  const std::int64_t big = 9007199254740993;  // above 2^53: must stay exact in SQLite
  // The quotes and the DROP TABLE text would break or change a statement built by pasting; as a
  // bound value they come back character for character.
  json values = json::array({big, 0.3, "Grüße 🔮 \"quoted\" ' ; DROP TABLE v", nullptr});
  db.execute(kDb, "INSERT INTO v VALUES (?, ?, ?, ?)", values);
  // Booleans are bound as 1 and 0, and the column affinities then decide what is stored, as
  // checked below.
  db.execute(kDb, "INSERT INTO v VALUES (?, ?, ?, ?)", json::array({true, 2, "", false}));
  auto rows = db.select(kDb, "SELECT i, r, t, n FROM v ORDER BY rowid", nullptr);
  ASSERT_EQ(rows.size(), 2u);
  // Passing through a double would give 9007199254740992 here.
  EXPECT_EQ(rows[0]["i"].get<std::int64_t>(), big);
  EXPECT_DOUBLE_EQ(rows[0]["r"].get<double>(), 0.3);
  EXPECT_EQ(rows[0]["t"], "Grüße 🔮 \"quoted\" ' ; DROP TABLE v");
  EXPECT_TRUE(rows[0]["n"].is_null());
  EXPECT_EQ(rows[1]["i"], 1);
  EXPECT_TRUE(rows[1]["r"].is_number_float());  // REAL affinity keeps 2 a real number
  EXPECT_EQ(rows[1]["t"], "");
  EXPECT_EQ(rows[1]["n"], "0");  // TEXT affinity turns the bound 0 into text
  // Row objects keep every column by name, and duplicates of one name keep the last.
  EXPECT_EQ(db.select(kDb, "SELECT 1 AS a, 2 AS a, 'x' AS b", nullptr),
            json::parse(R"([{"a":2,"b":"x"}])"));
}

// Two inserts into an empty table get ids 1 and 2, and the UPDATE without WHERE then touches both
// rows.
TEST_F(SqlDatabaseTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  db.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)", nullptr);
  auto first = db.execute(kDb, "INSERT INTO t (v) VALUES (?)", json::array({"a"}));
  auto second = db.execute(kDb, "INSERT INTO t (v) VALUES (?)", json::array({"b"}));
  EXPECT_EQ(first.rows_affected, 1);
  EXPECT_EQ(second.last_insert_id, 2);
  EXPECT_EQ(db.execute(kDb, "UPDATE t SET v = ?", json::array({"c"})).rows_affected, 2);
  // The same statement text reused (it is cached) starts from fresh bindings every time.
  EXPECT_EQ(db.select(kDb, "SELECT v FROM t WHERE id = ?", json::array({2})),
            json::parse(R"([{"v":"c"}])"));
  // No match answers an empty list, not null. The text is the same as above, so a binding left at
  // 2 would return a row.
  EXPECT_EQ(db.select(kDb, "SELECT v FROM t WHERE id = ?", json::array({3})), json::array());
}

TEST_F(SqlDatabaseTest, BadStatementsRejectWithTheSqliteMessage) {
  db.execute(kDb, "CREATE TABLE t (id TEXT PRIMARY KEY NOT NULL, v TEXT NOT NULL)", nullptr);
  db.execute(kDb, "INSERT INTO t VALUES ('a', 'x')", nullptr);
  // One refused call: its text, its values and the complete message expected.
  struct Case {
    std::string query;
    json values;
    std::string error;
  };
  const Case cases[] = {
      {"SELEC 1", nullptr, "near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", nullptr, "no such table: missing"},
      {"INSERT INTO t VALUES ('a', 'y')", nullptr, "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (?, ?)", json::array({"b", nullptr}),
       "NOT NULL constraint failed: t.v"},
      {"INSERT INTO t VALUES (?, ?)", json::array({"b"}),
       "the statement has 2 parameter(s) but 1 value(s) were given"},
      {"SELECT 1", json::array({1}), "the statement has 0 parameter(s) but 1 value(s) were given"},
      {"INSERT INTO t VALUES (?, ?)", json::array({"b", json::array({1, 2})}),
       "value 2 is a list; bind a text, a number, a boolean or null (store lists as JSON text)"},
      {"SELECT ?", json::object(), "values must be a list"},
      {"DELETE FROM t; DROP TABLE t", nullptr,
       "the query holds more than one statement; send one statement per call"},
      {"   ", nullptr, "the query holds no statement"},
  };
  // Each case goes through both entry points, which share prepare and bind_all. The second call
  // may find the statement in the cache, so the failed constraint cases also show that a failed
  // step leaves it reusable.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { db.execute(kDb, c.query, c.values); }), c.error) << c.query;
    EXPECT_EQ(error_of([&] { db.select(kDb, c.query, c.values); }), c.error) << c.query;
  }
  // Nothing of the refused statements took effect, and the connection still works.
  EXPECT_EQ(db.select(kDb, "SELECT id, v FROM t", nullptr), json::parse(R"([{"id":"a","v":"x"}])"));
  // A trailing semicolon or comment is one statement.
  EXPECT_NO_THROW(db.select(kDb, "SELECT 1; -- done", nullptr));
}

TEST_F(SqlDatabaseTest, AttachVacuumIntoAndExtensionsAreRefused) {
  auto outside = (dir.path() / "outside.db").string();
  for (const std::string& query :
       {"ATTACH DATABASE '" + outside + "' AS x", "VACUUM INTO '" + outside + "'",
        std::string("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')"),
        std::string("DETACH DATABASE main")}) {
    // Only the failure is required here, since the messages may differ between these statements;
    // the ATTACH text is pinned below.
    EXPECT_NE(error_of([&] { db.execute(kDb, query, nullptr); }), "(no error)") << query;
  }
  EXPECT_EQ(error_of([&] { db.execute(kDb, "ATTACH DATABASE '" + outside + "' AS x", nullptr); }),
            "not authorized");
  // An ATTACH or VACUUM INTO that got through would have created this file.
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(SqlDatabaseTest, CloseEndsTheConnectionAndLoadReopensWithTheData) {
  db.execute(kDb, "CREATE TABLE t (v TEXT)", nullptr);
  db.execute(kDb, "INSERT INTO t VALUES (?)", json::array({"kept"}));
  EXPECT_TRUE(db.close(kDb));
  // Closing twice is allowed; the answer just says that nothing was open.
  EXPECT_FALSE(db.close(std::nullopt));
  EXPECT_EQ(error_of([&] { db.select(kDb, "SELECT 1", nullptr); }),
            "database sqlite:vora.db is not loaded");
  // The name is checked even while nothing is open, so the message is about the name and not about
  // a missing load.
  EXPECT_EQ(error_of([&] { db.close("sqlite:x.db"); }),
            "database sqlite:x.db cannot be loaded: only sqlite:vora.db is available");
  db.load(kDb);
  // The row was written to the file, so it outlives the connection and its statement cache.
  EXPECT_EQ(db.select(kDb, "SELECT v FROM t", nullptr), json::parse(R"([{"v":"kept"}])"));
}

// Eight threads insert 50 rows each through one SqlDatabase, sharing one cached statement, which
// gives 8 * 50 = 400. Keys run from "0-0" to "7-49" without repeats, so a lower count would mean a
// lost insert and not a key conflict. Without the lock, one thread could rebind the statement
// while another steps it.
TEST_F(SqlDatabaseTest, ConcurrentWritersFromManyThreadsAllLand) {
  db.execute(kDb, "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)", nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        db.execute(kDb, "INSERT INTO t VALUES (?, ?)",
                   json::array({std::to_string(t) + "-" + std::to_string(i), i}));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(db.select(kDb, "SELECT count(*) AS n FROM t", nullptr)[0]["n"], 400);
}

TEST(SqlDatabaseOpenFailure, AFileThatIsNotADatabaseIsReportedAndLeftUntouched) {
  TempDir dir;
  std::filesystem::create_directories(dir.path());
  // The content must not be empty, because SQLite takes a zero-byte file for a new database.
  const std::string garbage(4096, 'x');
  { std::ofstream(dir.path() / "vora.db", std::ios::binary) << garbage; }
  SqlDatabase db(dir.path());
  // SQLite opens files lazily, so the failure comes from the journal-mode statement in load, not
  // from opening.
  EXPECT_EQ(error_of([&] { db.load(kDb); }), "file is not a database");
  // After the failure the handle is null again, so a later load would start afresh.
  EXPECT_FALSE(db.is_open());
  std::ifstream in(dir.path() / "vora.db", std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, garbage);
}

TEST(SqlDatabaseOpenFailure, AnUnusableDirectoryIsReported) {
  TempDir dir;
  std::filesystem::create_directories(dir.path());
  { std::ofstream(dir.path() / "not-a-dir") << "file"; }
  SqlDatabase db(dir.path() / "not-a-dir");
  // Compares only the start of the message, as the rest can hold the temporary path and the
  // system's own wording.
  EXPECT_EQ(error_of([&] { db.load(kDb); }).rfind("unable to open database file", 0), 0u);
}

TEST(SqlDatabaseOpenFailure, AnExistingDatabaseKeepsItsRows) {
  TempDir dir;
  {
    // The inner scope ends the first connection before the second opens the same file.
    SqlDatabase first(dir.path());
    first.load(kDb);
    first.execute(kDb,
                  "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                  nullptr);
    first.execute(kDb, "INSERT INTO metadata VALUES ('a', '1')", nullptr);
  }
  SqlDatabase second(dir.path());
  second.load(kDb);
  // IF NOT EXISTS makes the repeated set-up statement harmless to the stored row, which is how a
  // second start meets an existing file.
  second.execute(kDb,
                 "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                 nullptr);
  EXPECT_EQ(second.select(kDb, "SELECT value FROM metadata WHERE key = ?", json::array({"a"})),
            json::parse(R"([{"value":"1"}])"));
}

TEST(SqlServiceCommands, AnswerTheShapesThePageExpects) {
  TempDir dir;
  SqlDatabase database(dir.path());

  EXPECT_EQ(host::sql::run_sql_command(database, "load", {{"db", "sqlite:vora.db"}}),
            "sqlite:vora.db");
  // "values" is left out here and null in the select below; both mean no parameters.
  EXPECT_EQ(host::sql::run_sql_command(database, "execute",
                                       {{"db", "sqlite:vora.db"}, {"query", "CREATE TABLE t (v)"}}),
            json::parse(R"({"rowsAffected":0,"lastInsertId":0})"));
  // The braces around 7 build the list [7], matching the single parameter.
  EXPECT_EQ(host::sql::run_sql_command(
                database, "execute",
                {{"db", "sqlite:vora.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {7}}}),
            json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
  EXPECT_EQ(host::sql::run_sql_command(
                database, "select",
                {{"db", "sqlite:vora.db"}, {"query", "SELECT v FROM t"}, {"values", nullptr}}),
            json::parse(R"([{"v":7}])"));
  EXPECT_EQ(host::sql::run_sql_command(database, "close", json::object()), true);

  // A call with a bad argument, and the name of the argument that the error must blame.
  struct Case {
    std::string command;
    json args;
    std::string arg;
  };
  // The database is closed by now, yet ArgumentError is expected: arguments are read before the
  // engine is asked, so "is not loaded" never comes up. An SqlError would escape the catch below
  // and fail the test.
  const Case bad[] = {
      {"load", json::object(), "db"},
      {"load", {{"db", 1}}, "db"},
      {"select", {{"db", "sqlite:vora.db"}}, "query"},
      {"execute", {{"db", "sqlite:vora.db"}, {"query", "SELECT 1"}, {"values", "x"}}, "values"},
      {"close", {{"db", false}}, "db"}};
  for (const auto& c : bad) {
    try {
      host::sql::run_sql_command(database, c.command, c.args);
      ADD_FAILURE() << c.command << " accepted " << c.args.dump();
    } catch (const host::ArgumentError& e) {
      EXPECT_EQ(e.arg(), c.arg) << c.args.dump();
    }
  }
}

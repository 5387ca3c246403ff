// The SQL service's engine: the application's one SQLite database, opened on demand, with
// statements that take bound values only and answer rows as JSON objects.
//
// Only "sqlite:vora.db" can be loaded; it resolves to vora.db in the directory given at
// construction (the application's configuration directory). The connection runs in
// write-ahead-logging mode, and an authorizer refuses ATTACH, DETACH and extension loading, so
// a page can neither reach another file nor run native code through SQL.
//
// Threads: any; one lock serialises all use of the connection (statements run one at a time,
// and rows_affected/last_insert_id are read under the same lock as the statement).
// Owns: the connection and its cache of prepared statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace host::sql {

using json = nlohmann::json;

// A refused or failed SQL operation; what() is the text the page receives (the SQLite message
// for SQLite failures).
class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExecuteResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class SqlDatabase {
 public:
  static constexpr std::string_view kDatabaseName = "sqlite:vora.db";
  static constexpr std::string_view kFileName = "vora.db";

  explicit SqlDatabase(std::filesystem::path directory);
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Opens the database (once; later loads reuse the connection) and answers its identifier.
  std::string load(std::string_view db);
  // Runs one statement with `values` (a JSON list, or null for none) bound to its parameters.
  ExecuteResult execute(std::string_view db, std::string_view query, const json& values);
  // Runs one statement and answers its rows, each an object keyed by column name.
  json select(std::string_view db, std::string_view query, const json& values);
  // Closes the connection (`db` absent closes whatever is open). Answers whether one was open.
  bool close(std::optional<std::string_view> db);

  std::filesystem::path file_path() const { return m_directory / kFileName; }
  bool is_open() const;

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt*) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

  static void check_name(std::string_view db);
  void require_open(std::string_view db) const;
  sqlite3_stmt* prepare(std::string_view query);
  void bind_all(sqlite3_stmt*, const json& values);
  [[noreturn]] void fail(std::string_view context) const;
  void close_locked();

  std::filesystem::path m_directory;
  mutable std::mutex m_mutex;
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, Statement> m_statements;
};

}  // namespace host::sql

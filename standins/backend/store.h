#pragma once

// SQLite-backed data of the backend stand-in. One connection, guarded by a mutex: the
// stand-in serves tests and demos, so simplicity beats concurrency here.

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace standin {

class Store {
 public:
  // `path` is a file name or ":memory:". Throws std::runtime_error when it cannot open.
  explicit Store(const std::string& path);

  // Runs statements that take no parameters (schema set-up).
  void exec(const std::string& sql);

  // Runs one statement with bound text/number/null parameters; returns the rows as JSON
  // objects keyed by column name.
  nlohmann::json query(const std::string& sql, const std::vector<nlohmann::json>& params = {});

  // Runs one INSERT and returns the rowid of the row it added. Read under the same lock as the
  // statement: every request also logs itself into this connection, so a rowid read apart from
  // its INSERT may be another thread's row.
  int64_t insert(const std::string& sql, const std::vector<nlohmann::json>& params);

 private:
  nlohmann::json run_locked(const std::string& sql, const std::vector<nlohmann::json>& params);

  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> m_db;
  std::mutex m_mutex;
};

}  // namespace standin

/*
 * Keeps one SQLite connection and turns SQL with JSON parameters into JSON rows. query and insert
 * take the mutex and hand over to run_locked, which prepares, binds, steps and collects; exec
 * passes its script to SQLite directly. Errors from SQLite surface as std::runtime_error. The
 * mutex is not recursive, so run_locked must be called with it held and must not call the public
 * methods.
 */
#include "store.h"

#include <stdexcept>

namespace standin {

namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

void bind(sqlite3_stmt* stmt, int index, const nlohmann::json& value) {
  if (value.is_null()) {
    sqlite3_bind_null(stmt, index);
  } else if (value.is_boolean()) {
    sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
  } else if (value.is_number_integer()) {
    sqlite3_bind_int64(stmt, index, value.get<int64_t>());
  } else if (value.is_number()) {
    sqlite3_bind_double(stmt, index, value.get<double>());
  } else if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  } else {
    // Arrays and objects are stored as their JSON text. SQLITE_TRANSIENT makes SQLite copy it,
    // since `s` is gone before the statement runs.
    const std::string s = value.dump();
    sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
}

nlohmann::json column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_NULL:
      return nullptr;
    default: {
      // Blobs land here too. The text is fetched before its byte count, because the conversion to
      // UTF-8 can change the size.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
  }
}

}  // namespace

Store::Store(const std::string& path) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Owned before the check: SQLite may hand back a handle even when opening fails, and that one
  // must be closed too.
  m_db.reset(db);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot open database " + path + ": " +
                             (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db, 2000);
  exec("PRAGMA journal_mode=WAL;");
}

void Store::exec(const std::string& sql) {
  std::lock_guard lock(m_mutex);
  char* err = nullptr;
  if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(message);
  }
}

nlohmann::json Store::query(const std::string& sql, const std::vector<nlohmann::json>& params) {
  std::lock_guard lock(m_mutex);
  return run_locked(sql, params);
}

int64_t Store::insert(const std::string& sql, const std::vector<nlohmann::json>& params) {
  std::lock_guard lock(m_mutex);
  run_locked(sql, params);
  return sqlite3_last_insert_rowid(m_db.get());
}

nlohmann::json Store::run_locked(const std::string& sql, const std::vector<nlohmann::json>& params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(m_db.get()));
  }
  // From here on the statement is finalized on each way out, also when a step throws.
  Statement stmt(raw);
  // SQLite numbers parameters from 1, the vector from 0.
  for (size_t i = 0; i < params.size(); ++i) bind(raw, static_cast<int>(i + 1), params[i]);
  nlohmann::json rows = nlohmann::json::array();
  const int columns = sqlite3_column_count(raw);
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(m_db.get()));
    nlohmann::json row = nlohmann::json::object();
    // Two columns of the same name leave only the later value, so a join needs aliases.
    for (int i = 0; i < columns; ++i) row[sqlite3_column_name(raw, i)] = column(raw, i);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace standin

/*
 * Keeps one SQLite connection and runs the page's statements on it under a single lock. load opens
 * and configures the file, then installs the authorizer; execute and select check the name, fetch
 * a cached or newly compiled statement, bind the values, step it and reset it. The private helpers
 * use the connection without locking, so their callers must already hold the non-recursive mutex.
 * Failures leave as SqlError, and the cached statements are finalized before the connection
 * closes.
 */
#include "host/services/sql/sql_database.h"

#include <sqlite3.h>

#include <cstring>
#include <system_error>
#include <vector>

namespace host::sql {

namespace {

// Statements a page may not run: ATTACH/DETACH would open or create any file the user can
// write (VACUUM INTO goes through the same attach path), and load_extension would run native
// code. Everything else is the page's own SQL on the application's own database.
int authorize(void*, int action, const char* arg1, const char*, const char*, const char*) {
  // SQLite asks this while compiling, so a denied ATTACH already fails in prepare with "not
  // authorized", before anything runs.
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (arg1 && sqlite3_stricmp(arg1, "load_extension") == 0) return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// The prepared-statement cache is bounded; a page sends a small, fixed set of statements.
constexpr std::size_t kMaxCachedStatements = 64;

// Names the JSON types that bind_all refuses, for its error text.
std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::array:
      return "a list";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "binary";
    default:
      return "unsupported";
  }
}

json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      // The text is fetched before its length, so the byte count is that of the UTF-8 form.
      // Passing the length keeps embedded NUL characters.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      json list = json::array();
      // A blob becomes a list of numbers from 0 to 255. For an empty blob SQLite gives a null
      // pointer, which this loop never reads.
      for (std::size_t i = 0; i < size; ++i) list.push_back(bytes[i]);
      return list;
    }
    default:
      return nullptr;
  }
}

}  // namespace

void SqlDatabase::StatementDeleter::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

SqlDatabase::SqlDatabase(std::filesystem::path directory) : m_directory(std::move(directory)) {}

SqlDatabase::~SqlDatabase() {
  std::lock_guard lock(m_mutex);
  close_locked();
}

// Compares the whole identifier and parses nothing, so "sqlite:vora.db?mode=ro" is refused too.
// The file path comes from kFileName, never from this text.
void SqlDatabase::check_name(std::string_view db) {
  if (db != kDatabaseName)
    throw SqlError("database " + std::string(db) + " cannot be loaded: only " +
                   std::string(kDatabaseName) + " is available");
}

bool SqlDatabase::is_open() const {
  std::lock_guard lock(m_mutex);
  return m_db != nullptr;
}

// SQLite's message describes the latest call on the connection, so call this straight after the
// failure, before another SQLite call replaces it.
void SqlDatabase::fail(std::string_view context) const {
  std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
  if (!context.empty()) message = std::string(context) + ": " + message;
  throw SqlError(message);
}

std::string SqlDatabase::load(std::string_view db) {
  check_name(db);
  std::lock_guard lock(m_mutex);
  if (m_db) return std::string(kDatabaseName);

  std::error_code ec;
  std::filesystem::create_directories(m_directory, ec);
  if (ec)
    throw SqlError("unable to open database file: cannot create " + m_directory.string() + ": " +
                   ec.message());

  auto path = file_path().string();
  int rc =
      sqlite3_open_v2(path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // A failed open can still leave a handle that must be closed, and m_db must return to null or
  // the next load would take it for a working connection. The message arrives as a string copy
  // because closing frees SQLite's own text. sqlite3_close_v2 also accepts a statement not yet
  // finalized, as when the WAL step below fails.
  auto give_up = [&](std::string message) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    throw SqlError(std::move(message));
  };
  if (rc != SQLITE_OK) give_up(std::string(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));

  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
  // Waits up to 5 seconds for a lock held by another connection before reporting the database as
  // busy.
  sqlite3_busy_timeout(m_db, 5000);

  // Reading the journal mode reads the file header, so a file that is not a database fails
  // here, before the page is told the load worked. The file itself is left untouched.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr) != SQLITE_OK)
    give_up(sqlite3_errmsg(m_db));
  Statement wal(raw);
  rc = sqlite3_step(wal.get());
  if (rc != SQLITE_ROW) give_up(sqlite3_errmsg(m_db));
  auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(wal.get(), 0));
  if (!mode || sqlite3_stricmp(mode, "wal") != 0)
    give_up("unable to switch " + path + " to write-ahead logging");
  // Ends the statement before the next settings run. The mode pointer belongs to it and is invalid
  // from here on.
  wal.reset();
  char* error = nullptr;
  // Both settings belong to the connection rather than the file, so each open must apply them
  // again.
  if (sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr,
                   &error) != SQLITE_OK) {
    std::string message = error ? error : "unable to configure the database";
    sqlite3_free(error);
    give_up(message);
  }
  // The page's statements pass the authorizer; our own set-up above ran before it.
  sqlite3_set_authorizer(m_db, authorize, nullptr);
  return std::string(kDatabaseName);
}

void SqlDatabase::require_open(std::string_view db) const {
  check_name(db);
  if (!m_db) throw SqlError("database " + std::string(db) + " is not loaded");
}

// The returned pointer stays owned by the cache, keyed by the exact query text. It is valid until
// the cache is cleared, so use it only under the lock that covered this call.
sqlite3_stmt* SqlDatabase::prepare(std::string_view query) {
  std::string key(query);
  if (auto it = m_statements.find(key); it != m_statements.end()) return it->second.get();

  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(m_db, query.data(), static_cast<int>(query.size()),
                         SQLITE_PREPARE_PERSISTENT, &raw, &tail) != SQLITE_OK)
    fail("");
  Statement stmt(raw);
  if (!stmt) throw SqlError("the query holds no statement");
  // A second statement in the same text would otherwise be ignored without a word.
  const char* end = query.data() + query.size();
  // Compiles what follows the first statement without running it. For "SELECT 1; -- done" the rest
  // yields no statement and passes; for "DELETE FROM t; DROP TABLE t" it yields one, and the call
  // is refused before the DELETE runs.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* next_tail = nullptr;
    if (sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &next, &next_tail) !=
        SQLITE_OK)
      fail("");
    if (next) {
      sqlite3_finalize(next);
      throw SqlError("the query holds more than one statement; send one statement per call");
    }
    tail = next_tail;
  }
  // The whole cache goes at once: with 64 entries held, the next new text leaves just itself. No
  // dropped statement is in use, since the callers' lock allows one at a time.
  if (m_statements.size() >= kMaxCachedStatements) m_statements.clear();
  return m_statements.emplace(std::move(key), std::move(stmt)).first->second.get();
}

void SqlDatabase::bind_all(sqlite3_stmt* stmt, const json& values) {
  if (!values.is_null() && !values.is_array()) throw SqlError("values must be a list");
  // This is the highest parameter index, not the number of marks: "SELECT ?3" expects 3 values.
  int expected = sqlite3_bind_parameter_count(stmt);
  int given = values.is_array() ? static_cast<int>(values.size()) : 0;
  if (expected != given)
    throw SqlError("the statement has " + std::to_string(expected) + " parameter(s) but " +
                   std::to_string(given) + " value(s) were given");
  for (int i = 0; i < given; ++i) {
    const json& value = values[static_cast<std::size_t>(i)];
    int index = i + 1;
    int rc = SQLITE_OK;
    switch (value.type()) {
      case json::value_t::null:
        rc = sqlite3_bind_null(stmt, index);
        break;
      case json::value_t::boolean:
        rc = sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
        break;
      case json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        break;
      // Parsed non-negative integers arrive as unsigned. Those above INT64_MAX do not fit SQLite's
      // integer and are bound as a double, so 18446744073709551615 becomes about 1.8e19.
      case json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
          rc = sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(number));
        else
          rc = sqlite3_bind_double(stmt, index, static_cast<double>(number));
        break;
      }
      case json::value_t::number_float:
        rc = sqlite3_bind_double(stmt, index, value.get<double>());
        break;
      case json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on the
        // lifetime of values.
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
      default:
        throw SqlError("value " + std::to_string(index) + " is " + std::string(type_name(value)) +
                       "; bind a text, a number, a boolean or null (store lists as JSON text)");
    }
    if (rc != SQLITE_OK) fail("");
  }
}

namespace {
// Leaves a cached statement ready for its next use, whatever happened to this one.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};
}  // namespace

ExecuteResult SqlDatabase::execute(std::string_view db, std::string_view query,
                                   const json& values) {
  std::lock_guard lock(m_mutex);
  require_open(db);
  sqlite3_stmt* stmt = prepare(query);
  // Set up before binding, so a refused value also leaves the cached statement clean. SQLite
  // rejects new bindings on a statement that was stepped and not reset.
  ResetOnExit reset{stmt};
  bind_all(stmt, values);
  int rc;
  // Rows are discarded, but stepping must go on to SQLITE_DONE for the statement to finish.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail("");
  // Both numbers are the connection's: after an UPDATE, last_insert_id is still the rowid of the
  // latest insert.
  return {sqlite3_changes64(m_db), sqlite3_last_insert_rowid(m_db)};
}

json SqlDatabase::select(std::string_view db, std::string_view query, const json& values) {
  std::lock_guard lock(m_mutex);
  require_open(db);
  sqlite3_stmt* stmt = prepare(query);
  ResetOnExit reset{stmt};
  bind_all(stmt, values);
  json rows = json::array();
  int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  // Copied because SQLite's name pointers may become invalid once stepping recompiles the
  // statement.
  for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt, c));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    json::object_t row;
    // A later column of the same name replaces an earlier one, as an object keyed by name must.
    for (int c = 0; c < columns; ++c) row.insert_or_assign(names[c], column_value(stmt, c));
    rows.get_ref<json::array_t&>().emplace_back(std::move(row));
  }
  if (rc != SQLITE_DONE) fail("");
  return rows;
}

// Expects the mutex to be held, and does nothing harmful when already closed. Statements are
// finalized first so that the connection can really end.
void SqlDatabase::close_locked() {
  m_statements.clear();
  if (m_db) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
}

bool SqlDatabase::close(std::optional<std::string_view> db) {
  // A wrong name throws here and leaves an open connection as it was.
  if (db) check_name(*db);
  std::lock_guard lock(m_mutex);
  bool was_open = m_db != nullptr;
  close_locked();
  return was_open;
}

}  // namespace host::sql

// The "sql" host service: "plugin:sql|load", "|execute", "|select" and "|close" over the
// application's SQLite database (sql_database.h), as the front end's local store calls them.
//
//   load    {db}                 -> the database identifier ("sqlite:vora.db")
//   execute {db, query, values?} -> {rowsAffected, lastInsertId}
//   select  {db, query, values?} -> [row objects keyed by column name]
//   close   {db?}                -> true when a connection was open
//
// A refused statement rejects with the SQLite message. The database file is vora.db in the
// application's configuration directory, opened on the first load.
//
// Threads: every command runs on the worker pool (disk I/O); the database serialises them.
// Owns: the SqlDatabase, shared with tasks still running.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "host/core/service.h"
#include "host/services/sql/sql_commands.h"

namespace host::sql {

class SqlService final : public CommandService {
 public:
  // Without a directory the service uses the application's configuration directory.
  explicit SqlService(std::optional<std::filesystem::path> directory = std::nullopt);

  void start(App& app) override;
  void stop(App& app) override;

  // The engine, for tests and for a program that needs to reach it directly.
  std::shared_ptr<SqlDatabase> database() const { return m_database; }

 private:
  std::optional<std::filesystem::path> m_directory;
  std::shared_ptr<SqlDatabase> m_database;
};

}  // namespace host::sql

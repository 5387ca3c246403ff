#include "host/services/sql/sql_service.h"

#include "host/core/app.h"
#include "host/core/log.h"

namespace host::sql {

SqlService::SqlService(std::optional<std::filesystem::path> directory)
    : CommandService("sql"), m_directory(std::move(directory)) {
  if (m_directory) m_database = std::make_shared<SqlDatabase>(*m_directory);
  // Each handler holds the engine by shared pointer: a task may outlive stop().
  auto command = [this](std::string name) {
    add(
        name,
        [this, name](App&, const Invoke& invoke) {
          auto database = m_database;
          if (!database) throw SqlError("unable to open database file: no configuration directory");
          if (name != "load") return run_sql_command(*database, name, invoke.args());
          try {
            return run_sql_command(*database, name, invoke.args());
          } catch (const SqlError& e) {
            // The page logs this too; the host's log keeps the file it concerns.
            log::error(std::string("[sql] load failed: ") + e.what() + " (database file " +
                           database->file_path().string() + ")",
                       "sql");
            throw;
          }
        },
        RunOn::Task);
  };
  for (const char* name : {"load", "execute", "select", "close"}) command(name);
}

void SqlService::start(App& app) {
  if (!m_database && !app.paths().config_dir.empty())
    m_database = std::make_shared<SqlDatabase>(app.paths().config_dir);
}

void SqlService::stop(App&) {
  if (m_database) m_database->close(std::nullopt);
}

}  // namespace host::sql

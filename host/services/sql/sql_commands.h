// The JSON side of the "sql" service's commands, free of the App: argument reading and the
// answer shapes (sql_service.h lists them). Shared by the service and by the test tools.
#pragma once

#include <string_view>

#include "host/core/invoke.h"
#include "host/services/sql/sql_database.h"

namespace host::sql {

// What the command answers for `args`. Throws ArgumentError for a missing or mistyped argument
// and SqlError for a refused statement or database.
json run_sql_command(SqlDatabase& database, std::string_view command, const json& args);

}  // namespace host::sql

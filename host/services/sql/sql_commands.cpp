/*
 * Picks the engine call by command name, reads the JSON arguments first, and shapes the result for
 * the page. A bad argument therefore throws before the database is touched.
 */
#include "host/services/sql/sql_commands.h"

namespace host::sql {

namespace {

std::string text_arg(std::string_view command, const json& args, std::string_view name) {
  auto it = args.find(name);
  if (it == args.end())
    throw ArgumentError(std::string(name), "command " + std::string(command) +
                                               " missing required key " + std::string(name));
  if (!it->is_string()) throw ArgumentError(std::string(name), "expected a string");
  return it->get<std::string>();
}

// Returns a reference into args, or to a static null when the key is absent, so args must outlive
// the result. Null passes through and means no values.
const json& values_arg(const json& args) {
  static const json none = nullptr;
  auto it = args.find("values");
  if (it == args.end()) return none;
  if (!it->is_null() && !it->is_array()) throw ArgumentError("values", "expected a list");
  return *it;
}

}  // namespace

json run_sql_command(SqlDatabase& database, std::string_view command, const json& args) {
  if (command == "load") return database.load(text_arg(command, args, "db"));
  if (command == "execute") {
    auto result = database.execute(text_arg(command, args, "db"), text_arg(command, args, "query"),
                                   values_arg(args));
    return {{"rowsAffected", result.rows_affected}, {"lastInsertId", result.last_insert_id}};
  }
  if (command == "select")
    return database.select(text_arg(command, args, "db"), text_arg(command, args, "query"),
                           values_arg(args));
  if (command == "close") {
    // An absent or null "db" closes whatever is open; another non-string, such as false, is
    // refused instead of being read as absent.
    auto it = args.find("db");
    if (it == args.end() || it->is_null()) return database.close(std::nullopt);
    if (!it->is_string()) throw ArgumentError("db", "expected a string");
    return database.close(it->get<std::string>());
  }
  throw SqlError("unknown sql command " + std::string(command));
}

}  // namespace host::sql

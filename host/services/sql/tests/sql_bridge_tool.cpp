// vora-sql-bridge: the "sql" host service behind a line protocol, for tests and benchmarks that
// drive the real service from outside a window (a page's fake bridge forwards its invokes here).
//
//   stdin:  {"id": 1, "cmd": "plugin:sql|select", "args": {...}}   one JSON object per line
//   stdout: {"id": 1, "ok": true, "value": ...} or {"id": 1, "ok": false, "error": "..."}
//
// Errors read as the host's bridge gives them: unknown commands and bad arguments get the
// bridge's texts, refused statements the SQLite message. Usage: vora-sql-bridge <directory>.
#include <iostream>
#include <string>

#include "host/services/sql/sql_commands.h"

using host::json;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vora-sql-bridge <directory>\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  host::sql::SqlDatabase database{std::filesystem::path(argv[1])};
  std::string line;
  while (std::getline(std::cin, line)) {
    json answer;
    json id = nullptr;
    try {
      json message = json::parse(line);
      id = message.value("id", json(nullptr));
      std::string cmd = message.at("cmd").get<std::string>();
      json args = message.value("args", json::object());
      constexpr std::string_view prefix = "plugin:sql|";
      if (cmd.rfind(prefix, 0) != 0 || !args.is_object()) {
        answer = {{"ok", false}, {"error", host::command_not_found_message(cmd)}};
      } else {
        std::string command = cmd.substr(prefix.size());
        if (command != "load" && command != "execute" && command != "select" &&
            command != "close") {
          answer = {{"ok", false}, {"error", host::command_not_found_message(command)}};
        } else {
          try {
            answer = {{"ok", true}, {"value", host::sql::run_sql_command(database, command, args)}};
          } catch (const host::ArgumentError& e) {
            answer = {{"ok", false},
                      {"error", host::invalid_args_message(cmd, e.arg(), e.reason())}};
          } catch (const std::exception& e) {
            answer = {{"ok", false}, {"error", e.what()}};
          }
        }
      }
    } catch (const std::exception&) {
      answer = {{"ok", false}, {"error", std::string(host::kInvalidInvokeMessage)}};
    }
    answer["id"] = id;
    std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
  }
  return 0;
}

/*
 * Connects the program's log settings and the page's log command to the host logger. Attaching to
 * the App fills in log::Settings and configures the logger, the command writes to it, and stopping
 * shuts it down.
 */
#include "host/services/log/log_service.h"

#include "host/core/app.h"

namespace host {

namespace {

class LogService final : public CommandService {
 public:
  explicit LogService(LogServiceSettings settings)
      : CommandService("log"), m_settings(std::move(settings)) {
    add("log", [](App&, const Invoke& invoke) -> json {
      auto level = invoke.arg<int>("level");
      auto message = invoke.arg<std::string>("message");
      auto location = invoke.optional_arg<std::string>("location").value_or("webview");
      // Page levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
      if (level < 1 || level > 5)
        throw ArgumentError("level", "invalid value: integer `" + std::to_string(level) +
                                         "`, expected a level from 1 to 5");
      // Page levels start at 1 and the logger's at 0, so 3 becomes Level(2). The check above keeps
      // other numbers out of the cast.
      log::write(log::Level(level - 1), location, message);
      return nullptr;
    });
  }

  void attach(App& app) override {
    log::Settings settings;
    settings.filter = m_settings.filter;
    settings.to_stdout = m_settings.to_stdout;
    settings.max_file_size = m_settings.max_file_size;
    // Without a log directory, file_dir keeps its default even when a file was asked for.
    if (m_settings.to_log_dir && !app.paths().log_dir.empty())
      settings.file_dir = app.paths().log_dir;
    settings.file_name = m_settings.file_name;
    // Chosen here and not in the constructor because the fallback names come from the App's
    // configuration.
    if (settings.file_name.empty())
      settings.file_name = app.config().display_name.value_or(app.config().app_identifier) + ".log";
    log::configure(settings);
  }

  void stop(App&) override { log::shutdown(); }

 private:
  LogServiceSettings m_settings;
};

}  // namespace

std::unique_ptr<Service> make_log_service(LogServiceSettings settings) {
  return std::make_unique<LogService>(std::move(settings));
}

}  // namespace host

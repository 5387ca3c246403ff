// Host services: the named handlers of "plugin:<name>|<command>" invokes (sql, dialog,
// deep-link, ...), registered on the AppBuilder in order.
//
// Threads: start() and handle() run on the main thread (the bridge delivers invokes there);
// a handler that blocks (disk, network, child process) must hand its work to app.spawn_task()
// and answer from there. Owns: the service's own state; the App owns the services and keeps
// them alive until the process ends.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/invoke.h"

namespace host {

class App;

class Service {
 public:
  virtual ~Service() = default;

  // The name in command keys: "sql" for "plugin:sql|select", "deep-link", "healthkit".
  virtual std::string_view name() const = 0;

  // Called once when the App is built from the builder, in registration order, before the
  // event loop and before any window exists: the place to hook second launches
  // (App::on_second_launch) or ask for single instance (App::enable_single_instance).
  virtual void attach(App&) {}

  // Called once when the event loop starts, in registration order, before the setup step.
  // The settings of this service (the configuration's pluginSettings entry under name()) are
  // in app.plugin_settings(name()).
  virtual void start(App&) {}

  // Handles `command` (the part after "|") of an invoke that passed the access decision.
  // Returns false when the service has no such command: the router then rejects with
  // "Command <command> not found". On true the service owns the answer (at once or later).
  virtual bool handle(App& app, std::string_view command, Invoke invoke) = 0;

  // Called on the main thread when the event loop has ended, in reverse registration order.
  virtual void stop(App&) {}
};

// Where a command body runs.
enum class RunOn { Main, Task };

// A service made of named commands. A handler returns the command's value, or throws:
// ArgumentError becomes the bridge's argument error, any other std::exception rejects with its
// what(). Handlers added with RunOn::Task run on the worker pool; Main ones on the main thread.
class CommandService : public Service {
 public:
  using Handler = std::function<json(App&, const Invoke&)>;
  // For handlers that answer the invoke themselves (later, from a callback).
  using RawHandler = std::function<void(App&, const Invoke&)>;

  explicit CommandService(std::string name) : m_name(std::move(name)) {}

  std::string_view name() const override { return m_name; }
  bool handle(App& app, std::string_view command, Invoke invoke) override;

  // Registering one command name twice is a programming error and aborts.
  CommandService& add(std::string command, Handler handler, RunOn run_on = RunOn::Main);
  CommandService& add_raw(std::string command, RawHandler handler, RunOn run_on = RunOn::Main);
  bool has(std::string_view command) const;

 private:
  struct Entry {
    RawHandler handler;
    RunOn run_on;
  };
  std::string m_name;
  std::map<std::string, Entry, std::less<>> m_commands;
};

// Runs `body` for `invoke`, turning its value or exception into the answer. Used by
// CommandService and by application commands that want the same conversion.
void answer_with(const Invoke& invoke, const std::function<json()>& body);

}  // namespace host

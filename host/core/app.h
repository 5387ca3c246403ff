// The application builder and the running application handle.
//
// AppBuilder collects, in order: the host services, managed state, the three application
// callbacks (menu-event handler, setup step, invoke dispatcher), then run() builds the App from
// the ApplicationContext and runs the event loop on the calling (main) thread.
//
// App is the handle every service, callback and command gets: configuration, managed state,
// events, the worker pool, the hand-off to the main loop, windows and the per-user folders.
//
// Invoke routing (App::route_invoke), for every invoke whose invoke key matched:
//   1. the access decision (AccessPolicy, access_hook.h): denied -> "Command <cmd> not allowed
//      by ACL";
//   2. "plugin:<service>|<command>" goes to that service's handle(); an unknown service, no
//      "|", or a service without the command -> "Command <command> not found";
//   3. any other name goes to the invoke dispatcher; it returns false (or none is installed)
//      -> "Command <cmd> not found".
//   ArgumentError thrown by a handler -> the bridge's "invalid args ..." text; any other
//   exception -> its what(). Nothing escapes into the main loop.
//
// Threads: the builder and run() on the main thread. App: emit/emit_to/spawn_task/run_on_main/
// state/listen/unlisten/lanes from any thread; windows, services' start/stop and event listeners on
// the main thread. Owns: the context, services, state, worker pool, listeners.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/core/context.h"
#include "host/core/invoke.h"
#include "host/core/media_permission.h"
#include "host/core/platform.h"
#include "host/core/service.h"
#include "host/core/state.h"
#include "host/core/task_lanes.h"
#include "host/core/worker_pool.h"

namespace host {

class App;

struct Event {
  std::string name;
  json payload;  // null when none
  // The web view that emitted it ("main"), or empty for events the host emitted.
  std::string source_label;
};

using EventHandler = std::function<void(App&, const Event&)>;
using ListenerId = std::uint64_t;

// Application callbacks. They carry no data of their own; they get the App on each call.
// The dispatcher returns true when it owns the invoke (answered now or later); false leaves the
// invoke unanswered and the router rejects it with "Command <cmd> not found".
using InvokeDispatcher = std::function<bool(App&, Invoke)>;
// The setup step: runs once on the main thread when the loop starts, after the windows exist
// and the services have started. Throwing ends the process with exit code 101 after printing
// "Failed to setup app: <what>".
using SetupStep = std::function<void(App&)>;
using MenuEventHandler = std::function<void(App&, std::string_view menu_id)>;
using SecondLaunchHandler = std::function<void(App&, const SecondLaunch&)>;
// Work that must end before the program does, while the loop still runs (a running meeting's
// final transcript reaching the page). Called on the main thread; calls `done` once, from any
// thread, when it has ended.
using ExitGuard = std::function<void(App&, std::function<void()> done)>;

// The per-user folders, named after the application identifier (XDG on Linux).
struct AppPaths {
  std::filesystem::path data_dir;    // $XDG_DATA_HOME/<id>
  std::filesystem::path config_dir;  // $XDG_CONFIG_HOME/<id>
  std::filesystem::path cache_dir;   // $XDG_CACHE_HOME/<id>
  std::filesystem::path log_dir;     // $XDG_STATE_HOME/<id>/logs
};
// Resolves the folders from the environment (XDG_* variables, else HOME's defaults); nothing
// when neither is usable. Creates no folder.
std::optional<AppPaths> resolve_app_paths(std::string_view app_identifier);

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Registers a host service; order is kept. A second service of the same name aborts.
  AppBuilder& service(std::unique_ptr<Service> service);
  template <typename T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    m_state->manage<T>(std::move(value));
    return *this;
  }
  AppBuilder& on_menu_event(MenuEventHandler handler);
  AppBuilder& setup(SetupStep step);
  AppBuilder& invoke_dispatcher(InvokeDispatcher dispatcher);
  // The back end; the GTK one unless a test installs another.
  AppBuilder& platform(std::unique_ptr<Platform> platform);
  // Program arguments (without the program name), for the single-instance hand-off.
  AppBuilder& args(std::vector<std::string> args);

  std::vector<std::string> service_names() const;

  // Builds the App from the context and runs the loop; returns the process exit code.
  int run(ApplicationContext context);

 private:
  friend class App;
  std::vector<std::unique_ptr<Service>> m_services;
  std::shared_ptr<StateStore> m_state;
  std::vector<MenuEventHandler> m_menu_handlers;
  SetupStep m_setup;
  InvokeDispatcher m_dispatcher;
  std::unique_ptr<Platform> m_platform;
  std::vector<std::string> m_args;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const ApplicationContext& context() const { return m_context; }
  const AppConfig& config() const { return m_context.config; }
  // The pluginSettings entry of a service, or null.
  const json& plugin_settings(std::string_view service) const;
  const AppPaths& paths() const { return m_paths; }
  // The program's arguments (without the program name) this instance was started with.
  const std::vector<std::string>& args() const { return m_args; }

  // Managed state.
  StateStore& state_store() { return *m_state; }
  template <typename T>
  T& state() {
    return m_state->get<T>();
  }
  template <typename T>
  std::shared_ptr<T> try_state() {
    return m_state->try_get<T>();
  }
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return m_state->manage<T>(std::move(value));
  }

  // Events. emit reaches every web view and the host's listeners; emit_to reaches the web view
  // labelled `label` and the host's listeners. Any thread; delivery happens on the main loop.
  void emit(std::string event, json payload = nullptr);
  void emit_to(std::string label, std::string event, json payload = nullptr);
  // Host-side listeners, called on the main thread. Any thread may add or remove them.
  ListenerId listen(std::string event, EventHandler handler);
  void unlisten(ListenerId id);

  // Worker pool and main-loop hand-off.
  void spawn_task(std::function<void()> job);
  // The lanes for jobs that wait on child processes, apart from the worker pool.
  TaskLanes& lanes() { return *m_lanes; }
  // The web views whose current document may capture audio (host/core/media_permission.h).
  MicrophoneGrants& microphone_grants() { return m_microphone_grants; }
  void run_on_main(std::function<void()> fn);
  bool on_main_thread() const;

  // Services, in registration order.
  const std::vector<std::unique_ptr<Service>>& services() const { return m_services; }
  Service* service(std::string_view name) const;
  void add_service(std::unique_ptr<Service> service);  // after start: started at once

  // Windows (main thread).
  Window* window(std::string_view label);
  std::vector<Window*> windows();

  // Second launches (single instance): handlers run on the main thread of the running one.
  void on_second_launch(SecondLaunchHandler handler);
  void enable_single_instance() { m_single_instance = true; }
  // Called by the platform when a second launch reached this instance (main thread).
  void dispatch_second_launch(const SecondLaunch& launch);

  // Menu events from the platform's menus (main thread).
  void dispatch_menu_event(std::string_view menu_id);

  // Ends the event loop; the process then exits with `code`. With exit guards, the windows are
  // hidden at once and the loop ends when every guard has called done, or at the latest
  // kShutdownShare before the longest guard limit has passed; that limit is the bound of the
  // whole quit: a process still there when it has passed (a service's stop or a task that
  // hangs) is ended then. Main thread.
  void exit(int code);
  // Adds a guard that exit() runs before the loop ends, allowed `limit`; `cancel`, when given,
  // is called if the quit is given up while the guard runs (main thread).
  void add_exit_guard(ExitGuard guard, std::chrono::milliseconds limit,
                      std::function<void()> cancel = {});
  // When the loop of the quit under way ends at the latest (a guard's own waits end before it).
  std::chrono::steady_clock::time_point exit_deadline() const { return m_exit_deadline; }
  // The part of the bound left for the services' stop and the end of the process.
  static constexpr std::chrono::milliseconds kShutdownShare{1000};
  // Gives up a quit that waits on its guards: they are told, the windows are shown again and
  // the program goes on. False when no quit waits. Main thread.
  bool give_up_exit();
  // Asked by the platform when the user closes the window `label`: true when the App takes
  // the close over (it is the last window and exit guards are waiting to run, or the exit is
  // already under way), false to let the window close. Main thread.
  bool take_over_close(std::string_view label);
  // Ends the process at once, without the host's shutdown.
  [[noreturn]] void exit_now(int code);

  // ---- Used by the platform's bridge (and by tests).

  // The per-process invoke key that the injected script carries (64 hex characters).
  const std::string& invoke_key() const { return m_invoke_key; }
  // The name of the page's private event-dispatch function.
  const std::string& dispatch_function() const { return m_dispatch_function; }
  // The document-start script injected into the top frame of every page.
  std::string bridge_script() const;
  // Adds a script that runs after the bridge in every page (services' attach(), before any
  // window exists).
  void add_document_script(std::string script) { m_document_scripts.push_back(std::move(script)); }

  // Handles one wire message (docs/bridge.md) from the web view `webview_label`; `reply`
  // receives the answer once, on any thread: ok + JSON value, or an error text.
  using WireReply = std::function<void(bool ok, json value_or_error)>;
  void handle_bridge_message(std::string_view message, const Invoke::Source& source,
                             WireReply reply);
  // Routes a checked invoke (access decision, services, dispatcher).
  // Runs a service or dispatcher handler; true when it took the invoke (an exception counts,
  // after answering it with a rejection).
  bool run_handler(Invoke& invoke, const std::function<bool()>& handler);
  void route_invoke(Invoke invoke);
  // The access policy's decision for `name` from `source`, remembered per caller and command.
  AccessDecision decide_access(std::string_view name, const Invoke::Source& source);
  static constexpr std::size_t kRememberedDecisions = 512;
  // Drops the page-side listeners of a web view (its page was reloaded or closed).
  void forget_page_listeners(std::string_view webview_label);
  // How many of the page listeners of the web view `webview_label` wait for `event`.
  std::size_t page_listener_count(std::string_view webview_label, std::string_view event);
  // Largest wire message accepted, in bytes.
  static constexpr std::size_t kMaxMessageSize = 64u << 20;

  // The base address pages are served from ("vora-app://localhost").
  static constexpr std::string_view kAssetScheme = "vora-app";
  static constexpr std::string_view kAssetHost = "localhost";
  std::string asset_origin() const;
  bool is_local_origin(std::string_view url) const;

 private:
  friend class AppBuilder;
  App(AppBuilder& builder, ApplicationContext context);
  int run();
  void start();
  void deliver(std::optional<std::string> target, Event event);

  ApplicationContext m_context;
  AppPaths m_paths;
  std::shared_ptr<const AccessPolicy> m_access;
  std::mutex m_decision_mutex;
  std::unordered_map<std::string, AccessDecision> m_decisions;
  std::vector<std::unique_ptr<Service>> m_services;
  std::shared_ptr<StateStore> m_state;
  std::vector<MenuEventHandler> m_menu_handlers;
  SetupStep m_setup;
  InvokeDispatcher m_dispatcher;
  std::unique_ptr<Platform> m_platform;
  std::vector<std::string> m_args;
  std::unique_ptr<WorkerPool> m_workers;
  std::unique_ptr<TaskLanes> m_lanes;
  MicrophoneGrants m_microphone_grants;
  std::string m_invoke_key;
  std::string m_dispatch_function;
  std::vector<std::string> m_document_scripts;
  bool m_single_instance = false;
  bool m_started = false;

  struct ExitGuardEntry {
    ExitGuard guard;
    std::chrono::milliseconds limit;
    std::function<void()> cancel;
  };
  // One quit's wait: the guards still running, and whether it ended or was given up. The
  // guards' done callbacks reach the App through it only while the App exists.
  struct ExitRun {
    std::mutex mutex;
    App* app = nullptr;
    std::size_t pending = 0;  // main thread
    bool over = false;        // main thread
    bool cancelled = false;   // under the App's exit mutex
  };
  std::vector<ExitGuardEntry> m_exit_guards;
  bool m_exiting = false;
  std::atomic<int> m_exit_code{0};
  std::shared_ptr<ExitRun> m_exit_run;
  std::chrono::steady_clock::time_point m_exit_deadline{};
  std::chrono::steady_clock::time_point m_hard_deadline{};
  // Ends the loop at the exit deadline and the process at the bound; stopped and joined when
  // the App goes or the quit is given up.
  std::thread m_exit_timer;
  std::mutex m_exit_mutex;
  std::condition_variable m_exit_changed;
  bool m_loop_ending = false;
  bool m_app_ended = false;
  std::vector<SecondLaunchHandler> m_second_launch;

  struct HostListener {
    std::string event;
    EventHandler handler;
  };
  std::mutex m_listen_mutex;
  std::map<ListenerId, HostListener> m_host_listeners;
  // Page listeners: web-view label -> listener id -> event name.
  std::map<std::string, std::map<ListenerId, std::string>, std::less<>> m_page_listeners;
  std::atomic<ListenerId> m_next_listener{1};
};

}  // namespace host

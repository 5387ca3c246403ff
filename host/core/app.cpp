/*
 * Runs the host application: a builder gathers services, callbacks and a platform, then moves them
 * into an App that lasts for one event loop. The platform calls back into start(), which brings up
 * assets, windows, services and the setup step in that order. Events are posted to the main loop
 * before they reach host listeners and pages. Page messages enter through handle_bridge_message,
 * which checks the invoke key, serves listen, unlisten and emit itself, and sends invokes through
 * the access decision to a service or the dispatcher. A quit with guards is coordinated between
 * the main thread, a timer thread and the guards' done callbacks through one shared ExitRun.
 */
#include "host/core/app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "host/core/access/invoke_key.h"
#include "host/core/log.h"

namespace host {

namespace {

// Compact JSON with non-ASCII text left as it is. The replace handler turns invalid UTF-8 into
// U+FFFD; the default handler would throw out of deliver() on such a payload.
std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Takes the variable only when it is an absolute path: XDG_DATA_HOME="data" is ignored and gives
// $HOME/.local/share. An empty path means neither source was usable.
std::filesystem::path env_dir(const char* name, const char* home, const char* fallback) {
  const char* value = std::getenv(name);
  if (value && *value == '/') return value;
  if (home && *home) return std::filesystem::path(home) / fallback;
  return {};
}

}  // namespace

std::optional<AppPaths> resolve_app_paths(std::string_view app_identifier) {
  // The identifier becomes one path component below each base folder. A slash could add levels or,
  // when leading, replace the base altogether, and "." or ".." would name the base itself or its
  // parent.
  if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos ||
      app_identifier == "." || app_identifier == "..")
    return std::nullopt;
  const char* home = std::getenv("HOME");
  auto data = env_dir("XDG_DATA_HOME", home, ".local/share");
  auto config = env_dir("XDG_CONFIG_HOME", home, ".config");
  auto cache = env_dir("XDG_CACHE_HOME", home, ".cache");
  // All or nothing: a single unresolved base gives no paths at all, so a caller never sees a
  // half-filled AppPaths.
  if (data.empty() || config.empty() || cache.empty()) return std::nullopt;
  std::string id(app_identifier);
  AppPaths paths;
  // With HOME=/home/u, no XDG variables and the identifier "a.b", data_dir is
  // /home/u/.local/share/a.b and log_dir is its "logs" subfolder.
  paths.data_dir = data / id;
  paths.config_dir = config / id;
  paths.cache_dir = cache / id;
  paths.log_dir = paths.data_dir / "logs";
  return paths;
}

// ---- AppBuilder

AppBuilder::AppBuilder() : m_state(std::make_shared<StateStore>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

// The service must not be null, since its name is read here and attach() is called on it later.
// Names have to be unique because invokes find their service by name.
AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
  for (const auto& existing : m_services) {
    if (existing->name() == service->name()) {
      std::fprintf(stderr, "host service %.*s registered twice\n", int(service->name().size()),
                   service->name().data());
      std::abort();
    }
  }
  m_services.push_back(std::move(service));
  return *this;
}

// Handlers add up and run in the order they were added, whereas setup() and invoke_dispatcher()
// below keep the last value given.
AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
  m_menu_handlers.push_back(std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  m_setup = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::invoke_dispatcher(InvokeDispatcher dispatcher) {
  m_dispatcher = std::move(dispatcher);
  return *this;
}

AppBuilder& AppBuilder::platform(std::unique_ptr<Platform> platform) {
  m_platform = std::move(platform);
  return *this;
}

AppBuilder& AppBuilder::args(std::vector<std::string> args) {
  m_args = std::move(args);
  return *this;
}

std::vector<std::string> AppBuilder::service_names() const {
  std::vector<std::string> names;
  for (const auto& s : m_services) names.emplace_back(s->name());
  return names;
}

// The App moves the services, callbacks and platform out of this builder, so a builder is good for
// one run. The state store is shared rather than moved.
int AppBuilder::run(ApplicationContext context) {
  if (!m_platform) m_platform = make_gtk_platform();
  App app(*this, std::move(context));
  return app.run();
}

// ---- App

App::App(AppBuilder& builder, ApplicationContext context)
    : m_context(std::move(context)),
      m_services(std::move(builder.m_services)),
      m_state(builder.m_state),
      m_menu_handlers(std::move(builder.m_menu_handlers)),
      m_setup(std::move(builder.m_setup)),
      m_dispatcher(std::move(builder.m_dispatcher)),
      m_platform(std::move(builder.m_platform)),
      m_args(std::move(builder.m_args)),
      m_invoke_key(access::InvokeKey::generate().value()),
      m_dispatch_function("__vora_dispatch_" +
                          access::InvokeKey::generate().value().substr(0, 16)) {
  // The fallback keeps m_access non-null, which decide_access() relies on.
  m_access =
      m_context.access_authority ? m_context.access_authority : std::make_shared<AllowAllPolicy>();
  // If the folders can't be resolved, m_paths keeps its empty paths; construction goes on.
  if (auto paths = resolve_app_paths(m_context.config.app_identifier)) m_paths = *paths;
  m_workers = std::make_unique<WorkerPool>();
  m_lanes = std::make_unique<TaskLanes>();
  // Comes last so that attach() already finds the paths, worker pool and lanes in place. No window
  // exists yet, so document scripts added here reach every page.
  for (auto& service : m_services) service->attach(*this);
}

App::~App() {
  // Taking the run's mutex waits for a done call that has already seen a non-null app to finish
  // posting. Later done calls find null and do nothing.
  if (m_exit_run) {
    std::lock_guard lock(m_exit_run->mutex);
    m_exit_run->app = nullptr;
  }
  // Tasks may still hold invokes whose answers post to the main loop; let them finish first.
  // A quit's timer ends the process if they hang past its bound.
  m_workers->shutdown();
  m_lanes->shutdown();
  {
    std::lock_guard lock(m_exit_mutex);
    // Set only after the pools are down, so the timer's second wait also covers their shutdown.
    // Both flags are needed because the timer may still be in its first wait, for instance when
    // the loop ended without finish().
    m_loop_ending = true;
    m_app_ended = true;
  }
  m_exit_changed.notify_all();
  if (m_exit_timer.joinable()) m_exit_timer.join();
}

int App::run() {
  int code = m_platform->run(*this, m_single_instance, m_args, [this] { start(); });
  // Services stop in reverse order, so one that builds on an earlier one stops before it. If the
  // platform returned without calling start(), no service was started and none is stopped.
  if (m_started)
    for (auto it = m_services.rbegin(); it != m_services.rend(); ++it) (*it)->stop(*this);
  return code;
}

void App::start() {
  // Set before anything else here, so that a service added from the setup step is started at once
  // by add_service().
  m_started = true;
  if (m_context.assets) m_context.assets->setup();
  for (const auto& window : m_context.config.application.windows)
    if (window.create) m_platform->create_window(window);
  for (auto& service : m_services) service->start(*this);
  if (m_setup) {
    try {
      m_setup(*this);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
      // Ends the process on the spot: the loop is not unwound, and neither the services' stop()
      // nor the App's destructor runs.
      exit_now(101);
    } catch (...) {
      std::fprintf(stderr, "Failed to setup app: unknown error\n");
      exit_now(101);
    }
  }
}

const json& App::plugin_settings(std::string_view service) const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const json null_value;
  auto it = m_context.config.plugin_settings.find(std::string(service));
  return it == m_context.config.plugin_settings.end() ? null_value : it->second;
}

void App::emit(std::string event, json payload) {
  Event e{std::move(event), std::move(payload), {}};
  // The lambda is mutable so that the event can really be moved on into deliver(); in a const
  // lambda std::move would copy it.
  run_on_main([this, e = std::move(e)]() mutable { deliver(std::nullopt, std::move(e)); });
}

void App::emit_to(std::string label, std::string event, json payload) {
  Event e{std::move(event), std::move(payload), {}};
  run_on_main([this, label = std::move(label), e = std::move(e)]() mutable {
    deliver(std::move(label), std::move(e));
  });
}

ListenerId App::listen(std::string event, EventHandler handler) {
  ListenerId id = m_next_listener++;
  std::lock_guard lock(m_listen_mutex);
  m_host_listeners.emplace(id, HostListener{std::move(event), std::move(handler)});
  return id;
}

void App::unlisten(ListenerId id) {
  std::lock_guard lock(m_listen_mutex);
  m_host_listeners.erase(id);
}

// Runs on the main loop. A target narrows the pages only; host listeners get the event either way.
// Without a target, a page that emitted the event receives it too if it listens.
void App::deliver(std::optional<std::string> target, Event event) {
  std::vector<EventHandler> handlers;
  std::vector<std::string> pages;
  {
    std::lock_guard lock(m_listen_mutex);
    // Handlers are copied under the lock and called after it is released, so a handler may itself
    // call listen() or unlisten() without deadlock. The price is that a handler removed by an
    // earlier one during this delivery still runs once.
    for (const auto& [id, listener] : m_host_listeners)
      if (listener.event == event.name) handlers.push_back(listener.handler);
    for (const auto& [label, listeners] : m_page_listeners) {
      if (target && label != *target) continue;
      for (const auto& [id, name] : listeners) {
        if (name == event.name) {
          pages.push_back(label);
          // One script per page is enough however many of its listeners wait for the event, so the
          // first match ends the search.
          break;
        }
      }
    }
  }
  for (const auto& handler : handlers) {
    try {
      handler(*this, event);
    } catch (const std::exception& e) {
      log::error("[host] listener of " + event.name + " failed: " + e.what());
    }
  }
  if (pages.empty()) return;
  // The event "tick" with payload {"n":1} becomes a call of the private function with the
  // arguments ("tick",{"n":1}). The name is dumped as JSON too, so quotes in it can't break out of
  // the string.
  std::string script =
      m_dispatch_function + "(" + dump_json(event.name) + "," + dump_json(event.payload) + ")";
  for (const auto& label : pages)
    if (Window* window = m_platform->window(label)) window->evaluate_script(script);
}

void App::spawn_task(std::function<void()> job) { m_workers->post(std::move(job)); }

void App::run_on_main(std::function<void()> fn) { m_platform->post_to_main(std::move(fn)); }

bool App::on_main_thread() const { return m_platform->is_main_thread(); }

Service* App::service(std::string_view name) const {
  for (const auto& s : m_services)
    if (s->name() == name) return s.get();
  return nullptr;
}

void App::add_service(std::unique_ptr<Service> service) {
  // Unlike the builder, which aborts, a duplicate in the running program is logged and the new
  // service destroyed; the registered one stays.
  if (this->service(service->name())) {
    log::error("[host] service " + std::string(service->name()) + " registered twice");
    return;
  }
  // The raw pointer is taken before the move empties the unique_ptr. attach() comes before
  // start(), the same order as for services from the builder.
  Service* raw = service.get();
  m_services.push_back(std::move(service));
  raw->attach(*this);
  if (m_started) raw->start(*this);
}

Window* App::window(std::string_view label) { return m_platform->window(label); }
std::vector<Window*> App::windows() { return m_platform->windows(); }

void App::on_second_launch(SecondLaunchHandler handler) {
  m_second_launch.push_back(std::move(handler));
}

void App::dispatch_second_launch(const SecondLaunch& launch) {
  // A launch while a quit waits (a slow service at quit) wants the program: the quit is given
  // up and the window shown, rather than the launch lost.
  give_up_exit();
  for (const auto& handler : m_second_launch) handler(*this, launch);
}

void App::dispatch_menu_event(std::string_view menu_id) {
  for (const auto& handler : m_menu_handlers) handler(*this, menu_id);
}

void App::exit(int code) {
  // A later request changes the exit code only.
  m_exit_code = code;
  // Without guards there is nothing to wait for and no bound to enforce, so the loop is told to
  // end directly and no timer is started.
  if (m_exit_guards.empty()) return m_platform->quit(code);
  // The guards are already running and must not be run twice. finish() reads m_exit_code when it
  // ends the loop, so exit(0) followed by exit(3) quits with 3.
  if (m_exiting) return;
  m_exiting = true;
  // The program looks closed at once; its pages keep running until the guards are done.
  for (Window* window : windows()) window->hide();
  std::chrono::milliseconds limit{0};
  // The guards run side by side, so the longest limit counts, not the sum.
  for (const auto& entry : m_exit_guards) limit = std::max(limit, entry.limit);
  auto begun = std::chrono::steady_clock::now();
  m_hard_deadline = begun + limit;
  // Keeps a second back for shutdown, but leaves the guards at least half of the limit. A limit of
  // 5000 ms gives them max(4000, 2500) = 4000 ms; 1500 ms gives max(500, 750) = 750 ms.
  m_exit_deadline = begun + std::max(limit - kShutdownShare, limit / 2);
  if (m_exit_timer.joinable()) m_exit_timer.join();  // of a quit given up earlier
  {
    std::lock_guard lock(m_exit_mutex);
    m_loop_ending = false;
  }
  auto run = std::make_shared<ExitRun>();
  run->app = this;
  // Counted in full before any guard is called, so an early done can't bring the count to zero
  // while others have yet to start.
  run->pending = m_exit_guards.size();
  m_exit_run = run;
  // Runs on the main thread, reached either by the last done or by the timer. Whichever comes
  // second finds over set and returns, so the platform is told to quit once per run.
  auto finish = [this, run] {
    if (run->over) return;
    run->over = true;
    {
      std::lock_guard lock(m_exit_mutex);
      m_loop_ending = true;
    }
    m_exit_changed.notify_all();
    m_platform->quit(m_exit_code);
  };
  // Waits twice on the same condition. If the guards' deadline passes first, finish() is posted to
  // the main loop; the second wait then lasts until the App is destroyed, the quit is given up or
  // the hard deadline passes. wait_until returns false only if its predicate still doesn't hold at
  // the deadline.
  m_exit_timer = std::thread([this, run, finish] {
    std::unique_lock lock(m_exit_mutex);
    if (!m_exit_changed.wait_until(lock, m_exit_deadline,
                                   [&] { return run->cancelled || m_loop_ending; }))
      run_on_main(finish);
    if (!m_exit_changed.wait_until(lock, m_hard_deadline,
                                   [&] { return run->cancelled || m_app_ended; })) {
      // Something holds the end of the process past the quit's bound.
      log::error("[host] the quit overran its bound; the process ends now");
      std::fflush(stdout);
      std::fflush(stderr);
      // Skips destructors and exit handlers, as something in the normal shutdown may be what
      // hangs; hence the explicit flushes before it.
      std::_Exit(m_exit_code);
    }
  });
  for (const auto& entry : m_exit_guards) {
    // Callable from any thread and at any time, even after the App is gone, because it owns the
    // run. The once_flag is shared by all copies of the callback, so repeated calls count as one.
    // The countdown is posted to the main thread, which alone touches pending and over.
    auto done = [run, finish, once = std::make_shared<std::once_flag>()] {
      std::call_once(*once, [&] {
        std::lock_guard lock(run->mutex);
        if (!run->app) return;
        run->app->run_on_main([run, finish] {
          if (run->over) return;
          if (--run->pending == 0) finish();
        });
      });
    };
    try {
      entry.guard(*this, done);
    } catch (const std::exception& e) {
      log::error(std::string("[host] exit guard failed: ") + e.what());
      // A guard that throws counts as finished, so it doesn't hold the quit until the deadline. If
      // it had already called done, this call changes nothing.
      done();
    }
  }
}

void App::add_exit_guard(ExitGuard guard, std::chrono::milliseconds limit,
                         std::function<void()> cancel) {
  m_exit_guards.push_back({std::move(guard), limit, std::move(cancel)});
}

bool App::give_up_exit() {
  // Once finish() has run, the platform has been told to quit and there is no way back.
  if (!m_exiting || !m_exit_run || m_exit_run->over) return false;
  {
    std::lock_guard lock(m_exit_mutex);
    // Set under the exit mutex so the timer can't miss it between testing its predicate and going
    // to sleep.
    m_exit_run->cancelled = true;
  }
  m_exit_changed.notify_all();
  // The timer has to be gone before over is set: it may have posted finish() just before, and over
  // then turns that call into a no-op.
  if (m_exit_timer.joinable()) m_exit_timer.join();
  // The guards' late done calls change nothing now, and none reaches this App through the run
  // it drops (they may come after the App is gone).
  m_exit_run->over = true;
  {
    std::lock_guard lock(m_exit_run->mutex);
    m_exit_run->app = nullptr;
  }
  m_exit_run.reset();
  m_exiting = false;
  // The guards stay registered, so a later exit() runs them again from the start.
  for (const auto& entry : m_exit_guards)
    if (entry.cancel) entry.cancel();
  log::info("[host] the quit was given up: the program was started again");
  for (Window* window : windows()) {
    window->show();
    window->set_focus();
  }
  return true;
}

bool App::take_over_close(std::string_view label) {
  // While a quit is under way every close is swallowed, because the hidden pages must keep running
  // until the guards are done.
  if (m_exiting) return true;
  if (m_exit_guards.empty()) return false;
  // Another open window means this close doesn't end the program, so the platform may go ahead
  // with it.
  for (Window* window : windows())
    if (window->label() != label) return false;
  // This is App::exit, which hides the windows and starts the guards, not the C library's exit.
  exit(0);
  return true;
}

void App::exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  log::shutdown();
  std::_Exit(code);
}

std::string App::asset_origin() const {
  return std::string(kAssetScheme) + "://" + std::string(kAssetHost);
}

bool App::is_local_origin(std::string_view url) const {
  std::string origin = asset_origin();
  if (url.substr(0, origin.size()) != origin) return false;
  if (url.size() == origin.size()) return true;
  char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

void App::forget_page_listeners(std::string_view webview_label) {
  std::lock_guard lock(m_listen_mutex);
  auto it = m_page_listeners.find(webview_label);
  if (it != m_page_listeners.end()) m_page_listeners.erase(it);
}

std::size_t App::page_listener_count(std::string_view webview_label, std::string_view event) {
  std::lock_guard lock(m_listen_mutex);
  auto it = m_page_listeners.find(webview_label);
  if (it == m_page_listeners.end()) return 0;
  std::size_t count = 0;
  for (const auto& [id, name] : it->second) count += name == event;
  return count;
}

namespace {

// The text the bridge script posts for an invoke: JSON.stringify of {kind, cmd, args, key} in
// that order. Its parts, for the fast path of handle_bridge_message.
constexpr std::string_view kInvokeHead = R"({"kind":"invoke","cmd":")";
constexpr std::string_view kInvokeArgs = R"(","args":)";
constexpr std::string_view kInvokeKey = R"(,"key":")";
constexpr std::string_view kInvokeEnd = R"("})";

// An invoke in exactly the bridge script's form: the command name (plain printable ASCII, no
// escapes), the args text and the key. Anything else, spaces or escapes included, is nothing
// here and goes through the full parse, which gives the same answer for this form.
struct CanonicalInvoke {
  std::string_view cmd;
  std::string_view args;
  std::string_view key;
};

// Reads the command from the front and the key from the back, where its place is fixed by
// key_size; what lies between is taken as args without being checked. With a 64-character key the
// tail is 8 + 64 + 2 = 74 bytes. The views point into text and live no longer than it.
std::optional<CanonicalInvoke> canonical_invoke(std::string_view text, std::size_t key_size) {
  if (!text.starts_with(kInvokeHead)) return std::nullopt;
  std::size_t at = kInvokeHead.size();
  std::size_t end = at;
  while (end < text.size() && text[end] != '"') {
    unsigned char c = static_cast<unsigned char>(text[end]);
    // A backslash would mean an escape that needs decoding, so such a command is left to the full
    // parse.
    if (c < 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
    ++end;
  }
  if (end == at || text.substr(end, kInvokeArgs.size()) != kInvokeArgs) return std::nullopt;
  std::size_t args_at = end + kInvokeArgs.size();
  std::size_t tail = kInvokeKey.size() + key_size + kInvokeEnd.size();
  // Ensures that the tail doesn't overlap the front part, so key_at is never below args_at and the
  // args length can't wrap around.
  if (text.size() < args_at + tail) return std::nullopt;
  std::size_t key_at = text.size() - tail;
  if (text.substr(key_at, kInvokeKey.size()) != kInvokeKey || !text.ends_with(kInvokeEnd))
    return std::nullopt;
  return CanonicalInvoke{text.substr(at, end - at), text.substr(args_at, key_at - args_at),
                         text.substr(key_at + kInvokeKey.size(), key_size)};
}

}  // namespace

void App::handle_bridge_message(std::string_view message, const Invoke::Source& source,
                                WireReply reply) {
  auto invalid = [&] { reply(false, std::string(kInvalidInvokeMessage)); };
  if (message.size() > kMaxMessageSize) return invalid();
  // The common case, an invoke as the bridge script writes it, is read without parsing the
  // envelope: only its args are parsed. A wrong key or args that are not one JSON object take
  // the full path below, which answers them.
  if (auto fast = canonical_invoke(message, m_invoke_key.size());
      fast && access::constant_time_equals(fast->key, m_invoke_key)) {
    // Parses without exceptions; bad text gives a discarded value. This is also the check on the
    // unverified middle part: {},"x":1 is not one JSON value, so it falls through to the full
    // parse.
    json args = json::parse(fast->args, nullptr, false);
    if (args.is_object()) {
      // reply is moved only on this path, which returns. On every fall-through it is still intact
      // for the code below.
      route_invoke(Invoke(std::string(fast->cmd), std::move(args), source, std::move(reply)));
      return;
    }
  }
  json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return invalid();
  auto key = parsed.find("key");
  // Checked before kind is looked at, so listen, unlisten and emit need the key just as invokes
  // do.
  if (key == parsed.end() || !key->is_string() ||
      !access::constant_time_equals(key->get_ref<const std::string&>(), m_invoke_key)) {
    log::warn("[host] bridge message without the invoke key from " + source.origin);
    return invalid();
  }
  auto kind_it = parsed.find("kind");
  if (kind_it == parsed.end() || !kind_it->is_string()) return invalid();
  const std::string& kind = kind_it->get_ref<const std::string&>();

  if (kind == "invoke") {
    auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
      return invalid();
    // Missing or null args become an empty object, so handlers always see an object; an array or a
    // plain value is refused.
    json args = json::object();
    if (auto it = parsed.find("args"); it != parsed.end() && !it->is_null()) {
      if (!it->is_object()) return invalid();
      args = std::move(*it);
    }
    route_invoke(Invoke(cmd->get<std::string>(), std::move(args), source, std::move(reply)));
    return;
  }
  if (kind == "listen") {
    // The page picks the id, so its handler is in place before any event can arrive.
    auto event = parsed.find("event");
    auto id = parsed.find("id");
    // Accepts 5 but neither -1 nor 1.5, since ListenerId is an unsigned 64-bit number.
    if (event == parsed.end() || !event->is_string() || id == parsed.end() ||
        !id->is_number_unsigned())
      return invalid();
    {
      std::lock_guard lock(m_listen_mutex);
      // Filed under the label the platform reports, not one from the message, so ids need to be
      // unique only within one web view. Listening again with an id replaces its event.
      m_page_listeners[source.webview_label][id->get<ListenerId>()] = event->get<std::string>();
    }
    return reply(true, *id);
  }
  if (kind == "unlisten") {
    auto id = parsed.find("id");
    if (id == parsed.end() || !id->is_number_unsigned()) return invalid();
    {
      std::lock_guard lock(m_listen_mutex);
      auto page = m_page_listeners.find(source.webview_label);
      // An unknown page or id is no error; the page still gets a successful answer.
      if (page != m_page_listeners.end()) page->second.erase(id->get<ListenerId>());
    }
    return reply(true, nullptr);
  }
  if (kind == "emit") {
    auto event = parsed.find("event");
    if (event == parsed.end() || !event->is_string()) return invalid();
    json payload = nullptr;
    if (auto it = parsed.find("payload"); it != parsed.end()) payload = std::move(*it);
    Event e{event->get<std::string>(), std::move(payload), source.webview_label};
    // Posted rather than delivered here, so the success answer means the event was queued, not
    // that listeners have handled it.
    run_on_main([this, e = std::move(e)]() mutable { deliver(std::nullopt, std::move(e)); });
    return reply(true, nullptr);
  }
  invalid();
}

AccessDecision App::decide_access(std::string_view name, const Invoke::Source& source) {
  // The policy is a fixed function of the request, so its answer for one caller and command is
  // remembered: a page calls the same few commands over and over. The memory is bounded (a page
  // can invoke any number of names) and starts afresh when full.
  std::string key;
  // The 4 covers the three NUL separators and the local/remote flag.
  key.reserve(name.size() + source.window_label.size() + source.webview_label.size() +
              source.origin.size() + 4);
  key.append(name).push_back('\0');
  key.append(source.window_label).push_back('\0');
  key.append(source.webview_label).push_back('\0');
  key.push_back(source.local ? 'L' : 'R');
  key.append(source.origin);
  {
    std::lock_guard lock(m_decision_mutex);
    // Returned by value, so the caller may move the scope out without touching the remembered
    // copy.
    if (auto it = m_decisions.find(key); it != m_decisions.end()) return it->second;
  }
  AccessDecision decision;
  try {
    // The lock is not held while the policy decides. Two threads may therefore both ask about a
    // new key; emplace keeps the first answer.
    decision = m_access->decide(AccessRequest{name, source});
  } catch (const std::exception& e) {
    log::error(std::string("[host] access decision failed: ") + e.what());
    // A failing policy denies the invoke. The denial isn't remembered, so the next identical
    // invoke asks the policy again.
    return AccessDecision::deny();
  }
  std::lock_guard lock(m_decision_mutex);
  // The 513th distinct key empties the full table and is then stored as its only entry.
  if (m_decisions.size() >= kRememberedDecisions) m_decisions.clear();
  m_decisions.emplace(std::move(key), decision);
  return decision;
}

void App::route_invoke(Invoke invoke) {
  const std::string& name = invoke.command();
  AccessDecision decision = decide_access(name, invoke.source());
  if (!decision.allowed) {
    invoke.reject(command_not_allowed_message(name));
    return;
  }
  // Set before routing, so the service or dispatcher finds the scope on the invoke it receives.
  if (!decision.scope.is_null()) invoke.set_scope(std::move(decision.scope));

  constexpr std::string_view kPlugin = "plugin:";
  if (std::string_view(name).substr(0, kPlugin.size()) == kPlugin) {
    std::string_view rest = std::string_view(name).substr(kPlugin.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
      invoke.reject(command_not_found_message(name));
      return;
    }
    std::string_view service_name = rest.substr(0, bar);
    std::string_view command = rest.substr(bar + 1);
    // Drops everything from a second bar on: "plugin:store|get|x" gives service "store" and
    // command "get". Without a second bar, find returns npos and the whole text stays.
    command = command.substr(0, command.find('|'));
    Service* target = service(service_name);
    // False means the handler did not take the invoke, and only then is it rejected here. After
    // true the answer has been given or is still to come from the handler.
    if (!target || !run_handler(invoke, [&] { return target->handle(*this, command, invoke); }))
      invoke.reject(command_not_found_message(command));
    return;
  }

  // The dispatcher takes its Invoke by value and so gets a copy; the one held here is still usable
  // for the rejection.
  if (!m_dispatcher || !run_handler(invoke, [&] { return m_dispatcher(*this, invoke); }))
    invoke.reject(command_not_found_message(name));
}

bool App::run_handler(Invoke& invoke, const std::function<bool()>& handler) {
  // A handler's exception becomes the invoke's rejection; it never crosses the bridge.
  try {
    return handler();
  } catch (const ArgumentError& e) {
    invoke.reject(invalid_args_message(invoke.command(), e.arg(), e.reason()));
  } catch (const std::exception& e) {
    invoke.reject(e.what());
  }
  // An invoke answered with a rejection counts as taken; returning false would make route_invoke()
  // reject it a second time as not found.
  return true;
}

}  // namespace host

// The GTK 3 + WebKitGTK 4.1 back end: a GtkApplication (single instance over D-Bus), one
// GtkWindow with a WebKitWebView per window record, the asset scheme, and the bridge's
// script-message handler with reply.
//
// Threads: everything here runs on the GTK main thread, except post_to_main() and the reply
// closures, which hop back to it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/app.h"
#include "host/core/content_policy.h"
#include "host/core/languages.h"
#include "host/core/log.h"
#include "host/core/media_permission.h"
#include "host/core/platform.h"

namespace host {

namespace {

// Adopts one reference of a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over the caller's reference without adding one. A borrowed pointer must not be passed:
  // the destructor would drop a reference that belongs to someone else.
  explicit GObjectPtr(T* object) : m_object(object) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  // The source is left null, so the one reference is dropped once, by the new holder.
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ~GObjectPtr() {
    if (m_object) g_object_unref(m_object);
  }
  T* get() const { return m_object; }

 private:
  T* m_object = nullptr;
};

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url.substr(0, url.find(':') + 1));
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, host_end));
}

class GtkPlatform;

// One window record: the GTK window, the web view inside it and the content manager that delivers
// the page's messages. The signal handlers get this object as a plain pointer, so it must neither
// move nor die while they can run. The platform holds it by unique_ptr, which fixes its address,
// and puts off its deletion when GTK destroys the window.
class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkPlatform& platform, App& app, const WindowConfig& config);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return m_label; }
  // Shows the children as well: a window created with visible off has not had its web view shown
  // yet.
  void show() override { gtk_widget_show_all(GTK_WIDGET(m_window)); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(m_window)); }
  void set_focus() override { gtk_window_present(m_window); }
  void maximize() override { gtk_window_maximize(m_window); }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(m_window)); }
  void set_title(std::string_view title) override {
    gtk_window_set_title(m_window, std::string(title).c_str());
  }
  // Asks for the close as the title bar's button would, so on_delete can still hold the window
  // back. The window need not be gone when this returns.
  void close() override { gtk_window_close(m_window); }
  std::string title() const override {
    const char* t = gtk_window_get_title(m_window);
    return t ? t : "";
  }
  std::pair<int, int> min_size() const override { return m_min_size; }
  // WebKit reports null while no address has been loaded; callers get an empty string then.
  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri ? uri : "";
  }
  // The length is passed along, so the script does not depend on a terminating NUL. With no
  // callback given, the script's result and its errors are dropped.
  void evaluate_script(std::string script) override {
    webkit_web_view_evaluate_javascript(m_view, script.data(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void* native_handle() const override { return m_window; }
  GtkWindow* gtk_window() const { return m_window; }
  // Called while GTK is destroying the window. The null pointer tells the destructor to leave the
  // widgets alone; the methods that use m_window must not be called afterwards.
  void forget() { m_window = nullptr; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  GtkPlatform& m_platform;
  App& m_app;
  std::string m_label;
  // Stays {0, 0} unless the config sets a minimum width or height.
  std::pair<int, int> m_min_size{0, 0};
  GtkWindow* m_window = nullptr;
  // Borrowed: the window is the view's container and holds the reference, so this pointer is good
  // only as long as the window is.
  WebKitWebView* m_view = nullptr;
  // An own reference, so the manager outlives the widgets and its handlers can still be
  // disconnected after GTK has destroyed the window.
  GObjectPtr<WebKitUserContentManager> m_content;
};

// Runs the GTK main loop and owns the window records and the web context they share. The order
// matters: run() sets the App and creates the application, the first command line then calls the
// started callback, and create_window() works only from that point, since it uses both.
class GtkPlatform final : public Platform {
 public:
  GtkPlatform() : m_main_thread(std::this_thread::get_id()) {}
  // The windows go first: their destructors destroy GTK windows that are registered with the
  // application released next.
  ~GtkPlatform() override {
    m_windows.clear();
    if (m_app) g_object_unref(m_app);
  }

  int run(App& app, bool single_instance, std::vector<std::string> args,
          std::function<void()> started) override {
    m_host_app = &app;
    m_started = std::move(started);
    // The thread that runs the loop counts as the main one, even if this object was built on
    // another.
    m_main_thread = std::this_thread::get_id();
    // Without a display the application cannot run at all: a start-up failure.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "error while running the application: cannot open the display\n");
      // On this path the started callback has not been called and no GtkApplication exists.
      return 101;
    }
    std::string id = app.config().app_identifier;
    // GApplication refuses an ill-formed id. One without a dot, such as "vora", is not valid, so
    // the fixed id takes its place.
    if (!g_application_id_is_valid(id.c_str())) id = "app.vora.host";
    // With a command-line handler, a later launch of the same id hands its arguments to the first
    // process, where on_command_line receives them. G_APPLICATION_NON_UNIQUE turns this off, so
    // each process is its own primary.
    auto flags = GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE |
                                   (single_instance ? 0 : G_APPLICATION_NON_UNIQUE));
    m_app = gtk_application_new(id.c_str(), flags);
    g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line), this);

    // The strings are all stored before any pointer to them is taken: a later push_back could move
    // them and leave argv dangling.
    std::vector<std::string> argv_storage;
    argv_storage.push_back("vora");
    for (auto& a : args) argv_storage.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The closing null is not counted: one argument gives three entries in argv and an argc of 2.
    int status = g_application_run(G_APPLICATION(m_app), int(argv.size() - 1), argv.data());
    // Being remote can be asked only of a registered application, hence the order of the two
    // tests. A remote process has merely passed its arguments to the primary one, so it ends with
    // 0 below.
    m_remote = g_application_get_is_registered(G_APPLICATION(m_app)) &&
               g_application_get_is_remote(G_APPLICATION(m_app));
    // Windows still open when the loop ends are destroyed here, while the App is still there.
    // Their destructor disconnects the handlers first, so window_destroyed() is not called back
    // while the vector is being cleared.
    m_windows.clear();
    if (m_remote) return 0;
    // A code given to quit() wins over GTK's status, 0 included; -1 means that quit() was not
    // called.
    return m_exit_code >= 0 ? m_exit_code : status;
  }

  // The code is stored before the loop is told to stop, because run() reads it as soon as the loop
  // returns.
  void quit(int code) override {
    m_exit_code = code;
    if (m_app) g_application_quit(G_APPLICATION(m_app));
  }

  // The function is moved to the heap, since the call returns before it runs. GLib calls the last
  // closure when the source is removed, so the function is freed after its single run, or without
  // a run if the source is dropped earlier. The default priority puts it ahead of ordinary idle
  // work.
  void post_to_main(std::function<void()> fn) override {
    auto* job = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

  // The web context must exist before the window's constructor asks for it. Adding the window to
  // the application keeps the main loop alive for as long as the window exists. The returned
  // pointer is borrowed; the platform keeps ownership.
  Window* create_window(const WindowConfig& config) override {
    ensure_web_context();
    auto window = std::make_unique<GtkWindowImpl>(*this, *m_host_app, config);
    Window* raw = window.get();
    gtk_application_add_window(m_app, window->gtk_window());
    m_windows.push_back(std::move(window));
    return raw;
  }

  // Gives the first window with this label, or null if there is none.
  Window* window(std::string_view label) override {
    for (auto& w : m_windows)
      if (w->label() == label) return w.get();
    return nullptr;
  }

  // The pointers are borrowed and become invalid once their window is destroyed, so the list
  // should not be kept across a return to the main loop.
  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& w : m_windows) out.push_back(w.get());
    return out;
  }

  // Called by on_destroy while GTK is still emitting the signal. It takes the record out of the
  // list at once, so lookups no longer find it, but leaves the deletion to a later turn of the
  // main loop. Returning right after the erase matters too, because the erase has invalidated the
  // iterator.
  void window_destroyed(GtkWindowImpl* window) {
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
      if (it->get() == window) {
        (*it)->forget();
        m_host_app->forget_page_listeners(window->label());
        // The window object goes once the signal handler has returned.
        auto owned = std::move(*it);
        m_windows.erase(it);
        // The closure does nothing when run; destroying it deletes the window. A std::function
        // needs a copyable closure, which a captured unique_ptr would prevent, hence the
        // shared_ptr.
        post_to_main([dead = std::shared_ptr<GtkWindowImpl>(std::move(owned))] {});
        return;
      }
    }
  }

  WebKitWebContext* web_context() const { return m_context; }

 private:
  // Runs in the primary process for its own launch and for each later one forwarded to it. The
  // first call starts the program; the others become a SecondLaunch with arguments and working
  // directory for the App.
  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    if (!self->m_primary_started) {
      self->m_primary_started = true;
      self->m_started();
      // A GtkApplication ends its loop when nothing holds it and it has no windows. If start-up
      // opened none, this hold keeps the program running.
      if (self->m_windows.empty()) g_application_hold(G_APPLICATION(self->m_app));
      return 0;
    }
    SecondLaunch launch;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    // Entry 0 is the program name and is left out: "vora", "a", "b" gives the arguments "a" and
    // "b".
    for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
    g_strfreev(argv);
    if (const gchar* cwd = g_application_command_line_get_cwd(line)) launch.cwd = cwd;
    self->m_host_app->dispatch_second_launch(launch);
    return 0;
  }

  void ensure_web_context();

  GtkApplication* m_app = nullptr;
  App* m_host_app = nullptr;
  std::function<void()> m_started;
  std::thread::id m_main_thread;
  std::vector<std::unique_ptr<GtkWindowImpl>> m_windows;
  WebKitWebContext* m_context = nullptr;
  bool m_primary_started = false;
  bool m_remote = false;
  // Negative until quit() sets it, so that an exit code of 0 can be told from no code at all.
  int m_exit_code = -1;

  friend class GtkWindowImpl;
};

// ---- The asset scheme

struct SchemeJob {
  App* app;
  WebKitURISchemeRequest* request;
};

// `policy`: the Content-Security-Policy header value, or empty for none.
void finish_request(WebKitURISchemeRequest* request, AssetResponse response,
                    const std::string& policy = {}) {
  // The body moves into a heap vector that the GBytes below takes over, so even a large file is
  // sent without another copy.
  auto* bytes = new std::vector<std::uint8_t>(std::move(response.body));
  if (response.status != 200) {
    static const char kNotFound[] = "Not Found";
    // The array's size includes the terminating NUL, which must not be sent: 10 - 1 leaves the 9
    // characters of the text.
    bytes->assign(kNotFound, kNotFound + sizeof kNotFound - 1);
    response.mime_type = "text/plain";
  }
  // The last reference to the GBytes deletes the vector. WebKit may still be reading the stream
  // after this function has returned, so the vector cannot be a local.
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* uri_response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_status(uri_response, guint(response.status),
                                        response.status == 200 ? "OK" : "Not Found");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(uri_response, headers);
  webkit_uri_scheme_response_set_content_type(uri_response, response.mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, uri_response);
  // These calls drop only the local references; WebKit holds its own until the body has been read.
  // The request is not released here: a caller that took a reference must drop it.
  g_object_unref(uri_response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// Answers a page's request for an embedded file. WebKit calls it on the main thread; the file is
// read in a task and the answer is sent back on the main thread. A request outside the App's
// origin, or one made while there are no assets, is answered at once with a default response.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string prefix = app->asset_origin();
  if (!app->is_local_origin(uri) || !app->context().assets) {
    finish_request(request, AssetResponse{});
    return;
  }
  // What follows the origin is the path, without query or fragment: "/a.js?v=2" becomes "/a.js".
  // If nothing is left, the root is served.
  std::string path = uri.substr(prefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  // WebKit's own reference may go when this handler returns. This one keeps the request alive
  // through the task and is dropped after the answer is sent.
  g_object_ref(request);
  // Decompression of large files stays off the main loop.
  app->spawn_task([app, request, path] {
    auto response = std::make_shared<AssetResponse>(serve_asset(*app->context().assets, path));
    // The policy is worked out from the finished response, before the closure below moves the body
    // out of it.
    auto policy = std::make_shared<std::string>(content_policy_for(app->context(), *response));
    // The captures of this closure are const, so the response sits behind a shared_ptr: its
    // contents can still be moved out.
    app->run_on_main([request, response, policy] {
      finish_request(request, std::move(*response), *policy);
      g_object_unref(request);
    });
  });
}

// Builds the context on the first window and keeps it, so all windows share one store of website
// data and one scheme handler. It must run after run() has set the App.
void GtkPlatform::ensure_web_context() {
  if (m_context) return;
  const AppPaths& paths = m_host_app->paths();
  WebKitWebsiteDataManager* data = nullptr;
  // Without a data folder the web view keeps its data in memory only, and nothing outlives the
  // process. Only data_dir decides this; cache_dir is taken along with it.
  if (!paths.data_dir.empty()) {
    std::string base_data = (paths.data_dir / "webview").string();
    std::string base_cache = (paths.cache_dir / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base_data.c_str(),
                                           "base-cache-directory", base_cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  m_context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  // The pages' languages from the locale; under the C locale WebKit would report "C".
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
    names.emplace_back(*name);
  std::vector<std::string> tags = web_languages(names);
  // WebKit expects a null-terminated array of C strings. The entries point into tags, which must
  // stay unchanged until the call below has read them.
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(m_context, list.data());
  std::string scheme(App::kAssetScheme);
  // The App is passed as a bare pointer with no release function, so it must outlive the context's
  // requests.
  webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), on_scheme_request, m_host_app,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
  // Pages of a custom scheme do not count as a secure context by themselves, and some web features
  // are offered only in one. The next call lets requests to the scheme take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// ---- Windows

GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, App& app, const WindowConfig& config)
    : m_platform(platform),
      m_app(app),
      m_label(config.label),
      m_content(webkit_user_content_manager_new()) {
  std::string script = app.bridge_script();
  // The bridge script runs in the top frame only and before any script of the page, so the page
  // can rely on the bridge from its first line.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), user_script);
  webkit_user_script_unref(user_script);
  // The signal is connected before the handler is registered, so no message can arrive while
  // nobody listens. The part after "::" limits the signal to the handler of that name.
  g_signal_connect(m_content.get(), "script-message-with-reply-received::vora",
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "vora",
                                                                         nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifdef VORA_TEST_HOOKS
  // Developer extras for tests; benchmarks turn them off (VORA_TEST_DEVTOOLS=0) so that the
  // web view they measure is set up like the release build's.
  const char* devtools = std::getenv("VORA_TEST_DEVTOOLS");
  webkit_settings_set_enable_developer_extras(settings,
                                              !(devtools && std::string_view(devtools) == "0"));
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, std::getenv("VORA_CONSOLE_TO_STDOUT") != nullptr);
#endif
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  // The companion speaks replies and starts listening from the global shortcut, neither of
  // which is a user gesture inside the page: media and audio contexts may start without one.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The context, content manager and website policies can be set only while the view is being
  // constructed, so they are passed here and not by setters. The new view has a floating
  // reference, which the window takes over when the view is added to it.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.web_context(),
                                        "user-content-manager", m_content.get(), "settings",
                                        settings, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  if (config.background_color) {
    const Color& c = *config.background_color;
    // GDK wants channels from 0 to 1, so each is divided by 255: 51 becomes 0.2.
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(m_view, &rgba);
  }
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(m_window, config.title.c_str());
  gtk_window_set_default_size(m_window, int(config.width), int(config.height));
  // Hints are set only for the limits that are given. A minimum width of 400 alone gives a minimum
  // of 400 by 0, that is, no limit on the height.
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = int(config.min_width.value_or(0));
      geometry.min_height = int(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
      m_min_size = {geometry.min_width, geometry.min_height};
    }
    if (config.max_width || config.max_height) {
      // A missing maximum becomes 32767, in effect no limit, since GTK takes width and height only
      // as a pair.
      geometry.max_width = int(config.max_width.value_or(G_MAXINT16));
      geometry.max_height = int(config.max_height.value_or(G_MAXINT16));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GdkWindowHints(hints));
  }
  // Both coordinates are needed for a fixed position; with only one given, the centre setting
  // decides.
  if (config.x && config.y)
    gtk_window_move(m_window, int(*config.x), int(*config.y));
  else if (config.center)
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(m_window, config.resizable);
  gtk_window_set_decorated(m_window, config.decorations);
  gtk_window_set_deletable(m_window, config.closable);
  gtk_window_set_skip_taskbar_hint(m_window, config.skip_taskbar);
  gtk_window_set_keep_above(m_window, config.always_on_top);
  gtk_window_set_keep_below(m_window, config.always_on_bottom);
  gtk_window_set_accept_focus(m_window, config.focusable);
  // The view's colour does not reach the window behind it, so the window gets the colour through
  // CSS. The style context keeps its own reference to the provider, so the local one can go.
  if (config.background_color) {
    const Color& c = *config.background_color;
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: rgba(" + std::to_string(c.r) + "," +
                       std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                       std::to_string(c.a / 255.0) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  if (const auto& icon = app.context().default_window_icon; icon && !icon->rgba.empty()) {
    // The pixels are not copied: the icon keeps pointing into the App's context, which must hold
    // them unchanged while the window uses it. A row takes 4 bytes per pixel, so an icon 32 wide
    // has a stride of 128.
    GBytes* pixels = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                  int(icon->height), int(icon->width * 4));
    gtk_window_set_icon(m_window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  if (config.maximized) gtk_window_maximize(m_window);
  if (config.fullscreen) gtk_window_fullscreen(m_window);

  // "index.html" is the front end's single page; its routes live under the origin's root.
  std::string path = config.url;
  if (path == "index.html" || path == "/index.html") path = "/";
  auto scheme_end = path.find("://");
  bool absolute =
      scheme_end != std::string::npos && scheme_end > 0 && path.find_first_of("/?#") > scheme_end;
  std::string uri =
      absolute ? path : app.asset_origin() + (path.starts_with("/") ? "" : "/") + path;
  webkit_web_view_load_uri(m_view, uri.c_str());
  // Focus is requested only for a visible window, because presenting a window would also show it.
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    if (config.focus) gtk_window_present(m_window);
  }
}

// Two ways lead here. If the window still exists, its handlers are disconnected before it is
// destroyed, so on_destroy cannot call into the platform from inside this destructor. If GTK has
// already destroyed it, m_window is null, m_view may be dangling, and only the content manager is
// touched.
GtkWindowImpl::~GtkWindowImpl() {
  if (m_window) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
  } else {
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
  }
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing the last window ends the program: the App may finish its work first (the window
  // is hidden meanwhile and goes with the loop).
  auto* window = static_cast<GtkWindowImpl*>(self);
  // TRUE stops GTK from destroying the window; FALSE lets it go on, which leads to on_destroy.
  return window->m_app.take_over_close(window->m_label) ? TRUE : FALSE;
}

// Reached when GTK destroys the window itself, after a close that was let through. The content
// manager outlives the widgets, so its handler is disconnected here and no late message reaches
// this window.
void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  g_signal_handlers_disconnect_by_data(window->m_content.get(), window);
  window->m_platform.window_destroyed(window);
}

// Takes one call from the page's script and passes it to the App together with a closure for the
// answer. Returning TRUE tells WebKit that the reply will be given, now or later; the page's
// promise stays open until then.
gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  App& app = self->m_app;
  JSCContext* js = jsc_value_get_context(value);
  // Both references keep the page's reply usable after this handler has returned, since a command
  // may answer much later. The send closure drops them.
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  // Answers on the main thread, exactly once; the reply and context are released there.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  // The closures are copied on their way to the main thread; sharing one record means that the
  // copies do not each need references of their own.
  auto pending = std::make_shared<Pending>(Pending{reply, js});
  // An answer is the JSON text of the value; an error settles the page's call as a rejection
  // whose message is the error text, so neither side wraps or unwraps an envelope.
  auto send = [pending](bool ok, const std::string& text) {
    if (ok) {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* answer = jsc_value_new_string_from_bytes(pending->js, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(pending->reply, answer);
      g_object_unref(answer);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
    }
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
  };
  // Turns the App's result into text and may be called from any thread. A result is sent as JSON,
  // so the string done arrives with its quotes; an error that is a string is sent bare, as the
  // message itself. The replace handler swaps invalid UTF-8 for a substitute character, where the
  // default would throw and leave the page without an answer.
  App::WireReply wire = [&app, send](bool ok, json value_or_error) {
    std::string text;
    if (ok)
      text = value_or_error.dump(-1, ' ', false, json::error_handler_t::replace);
    else if (value_or_error.is_string())
      text = value_or_error.get<std::string>();
    else
      text = value_or_error.dump(-1, ' ', false, json::error_handler_t::replace);
    // The error message travels as a C string: a NUL in it would cut it short.
    if (!ok) std::replace(text.begin(), text.end(), '\0', '?');
    // JavaScript values and the reply belong to the main thread, so an answer from a worker is
    // posted there.
    if (app.on_main_thread())
      send(ok, text);
    else
      app.run_on_main([send, ok, text = std::move(text)] { send(ok, text); });
  };

  std::string url = self->url();
  // The sender is recorded now, from the address the view has at this moment. A command that
  // finishes after a navigation still carries the origin recorded here.
  Invoke::Source source{self->m_label, self->m_label, origin_of(url), app.is_local_origin(url)};
  if (!jsc_value_is_string(value)) {
    wire(false, std::string(kInvalidInvokeMessage));
    return TRUE;
  }
  // The text is taken with its length, so a NUL inside it does not cut the message short. The view
  // handed to the App points into these bytes and is valid only until the call returns.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  app.handle_bridge_message(std::string_view(text ? text : "", size), source, std::move(wire));
  g_bytes_unref(bytes);
  return TRUE;
}

// Decides what the view may open. Returning TRUE means the decision was made here; FALSE leaves it
// to WebKit's default, which is also what happens to the checks on responses.
gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // New windows come only from the host; links meant for outside go to the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A navigation that names no frame is treated as one of the main frame.
    bool main_frame = webkit_navigation_action_get_frame_name(action) == nullptr;
#ifdef VORA_TEST_HOOKS
    // Test hook: one outside origin the main window may show, so that tests can check what a
    // page of another origin is refused inside the web view.
    const char* foreign = std::getenv("VORA_TEST_FOREIGN_ORIGIN");
    if (main_frame && uri && foreign && *foreign && origin_of(uri) == foreign) return FALSE;
#endif
    // The empty page is let through by name, as it does not belong to the App's origin. The log
    // gets only the origin, so no path or query of the refused address ends up in it.
    if (main_frame && uri && !self->m_app.is_local_origin(uri) &&
        std::string_view(uri) != "about:blank") {
      // The main window shows only the embedded front end.
      log::warn(std::string("[host] blocked navigation of window ") + self->m_label + " to " +
                origin_of(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Sorts WebKit's request into one of the App's kinds and lets allow_permission() decide from the
// kind, the page's origin and the window's microphone grant. A request of an unlisted type stays
// Other.
gboolean GtkWindowImpl::on_permission(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A media request that is neither for audio nor for a display counts as the camera.
    kind = webkit_user_media_permission_is_for_audio_device(media)     ? PermissionKind::Microphone
           : webkit_user_media_permission_is_for_display_device(media) ? PermissionKind::Screen
                                                                       : PermissionKind::Camera;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Notification;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Clipboard;
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::DeviceInfo;
  }
  // The view's address is its main frame's: our pages allow no frames of other origins
  // (frame-src 'self'), so a request from anywhere else than our scheme is another origin's.
  bool embedded = self->m_app.is_local_origin(self->url());
  bool granted = self->m_app.microphone_grants().granted(self->m_label);
  if (allow_permission(kind, embedded, granted)) {
    webkit_permission_request_allow(request);
  } else {
    if (kind == PermissionKind::Microphone)
      log::warn("[host] microphone refused to " + origin_of(self->url()) +
                (embedded ? " before the program's permission answer" : ""));
    webkit_permission_request_deny(request);
  }
  // The request has been settled in either branch, so WebKit must not apply its own default to it.
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // A new document starts with no listeners; the old page's are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->m_app.forget_page_listeners(self->m_label);
    // The grant is kept per window label, not per page, so it must be withdrawn here or the next
    // document would inherit it.
    self->m_app.microphone_grants().revoke(self->m_label);
  }
}

// When the web process dies, the page is lost although the window remains. Its listeners and
// microphone grant are dropped before the reload, so nothing of the dead page is carried over to
// the new one.
void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  log::error("[host] web process of window " + self->m_label + " ended (reason " +
             std::to_string(int(reason)) + "); reloading");
  self->m_app.forget_page_listeners(self->m_label);
  self->m_app.microphone_grants().revoke(self->m_label);
  webkit_web_view_reload(view);
}

}  // namespace

// The class sits in an unnamed namespace, so other files get it through this function and see only
// the Platform interface.
std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace host

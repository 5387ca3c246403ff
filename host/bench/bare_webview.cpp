// The benchmarks' baseline: the least a WebKitGTK program does, running none of the desktop
// program's code. The window has the desktop program's size (1280 x 900, maximized).
//   (no option)      shows a page from a custom scheme, prints "ready <unix ms>" when its script
//                    has run, then stays idle until killed (idle memory);
//   --exit           the same, and exits once ready (start-up time);
//   --reply-loop     the bare script-message reply loop: the page posts a number to a
//                    with-reply handler that answers null at once, and times batches of
//                    sequential calls and of 64 calls in flight; prints one "invoke ..." line
//                    (with "?...&text=1", each call carries an invoke's JSON text instead);
//   --serve DIR PAGE serves DIR under bare://page/ and opens PAGE there; the page's
//                    messageHandlers.result.postMessage(text) lines are printed, and
//                    messageHandlers.done.postMessage(code) ends the program with that code;
//   --front DIR      shows the built front end from DIR (a secure scheme, unknown paths fall
//                    back to index.html, as a single-page program's host serves it), prints
//                    "ready <unix ms>" when the page has loaded, then idles: the same page as
//                    the desktop program's, without the program (with --exit, exits at ready).
//   --media          (with --serve) the page may listen and play as the desktop program's may:
//                    its scheme is secure, media streams and Web Audio are on, and every
//                    microphone request is allowed.
// In every mode SIGHUP hides the window, as a click on the desktop program's tray icon hides
// its window (not SIGUSR1: JavaScriptCore suspends threads for its collector with it, and
// taking it over deadlocks the program's own script values).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool g_exit = false;
const char* g_serve_dir = nullptr;
bool g_front = false;
bool g_media = false;
int g_code = 0;

// The reply loop's page. The same loop runs in the desktop program's probe page (bench mode)
// against a no-op command, so the two figures differ only by what a call costs.
// With text=1 each call carries what the desktop program's bridge carries for a no-op command
// (the JSON text of {kind, cmd, args, key}, answered with the text "null" that the page
// parses), so the figure prices WebKit's part of such a call without any of our code.
const char kReplyLoopPage[] = R"HTML(<!doctype html><html><body><script>
const params = new URLSearchParams(location.search);
const KEY = "0123456789abcdef".repeat(4);
const post = (message) => window.webkit.messageHandlers.bare.postMessage(message);
const call = params.get("text")
  ? () => post(JSON.stringify({ kind: "invoke", cmd: "plugin:vora-test|noop", args: {}, key: KEY })).then(JSON.parse)
  : () => post(0);
const SEQ = Number(params.get("seq") || 2000), ROUNDS = Number(params.get("rounds") || 5);
const WIDTH = 64, PIPE = Number(params.get("pipe") || 64);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
(async () => {
  for (let i = 0; i < 500; i++) await call();
  for (let i = 0; i < 20; i++) await Promise.all(Array.from({ length: WIDTH }, call));
  const seq = [], pipe = [];
  for (let r = 0; r < ROUNDS; r++) {
    let t = performance.now();
    for (let i = 0; i < SEQ; i++) await call();
    seq.push(SEQ / (performance.now() - t) * 1000);
    t = performance.now();
    for (let b = 0; b < PIPE; b++) await Promise.all(Array.from({ length: WIDTH }, call));
    pipe.push(PIPE * WIDTH / (performance.now() - t) * 1000);
  }
  window.webkit.messageHandlers.result.postMessage(
    `invoke seq_per_s=${median(seq).toFixed(0)} pipe_per_s=${median(pipe).toFixed(0)}`);
  window.webkit.messageHandlers.done.postMessage(0);
})();
</script></body></html>)HTML";

const char kReadyPage[] =
    "<!doctype html><html><body><script>"
    "window.webkit.messageHandlers.ready.postMessage('ready');"
    "</script></body></html>";

void finish_with(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, gssize(g_bytes_get_size(bytes)), type);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

const char* type_of(const std::string& path) {
  auto ends = [&](const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json") || ends(".webmanifest")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".wasm")) return "application/wasm";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (g_serve_dir) {
    std::string rel = path ? path : "/";
    if (rel.find("..") != std::string::npos) rel = "/";
    std::string file = std::string(g_serve_dir) + rel;
    gchar* contents = nullptr;
    gsize size = 0;
    bool found = g_file_get_contents(file.c_str(), &contents, &size, nullptr);
    if (!found && g_front) {
      rel = "/index.html";
      found =
          g_file_get_contents((std::string(g_serve_dir) + rel).c_str(), &contents, &size, nullptr);
    }
    if (!found) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    finish_with(request, g_bytes_new_take(contents, size), type_of(rel));
    return;
  }
  bool loop = path && std::strcmp(path, "/loop") == 0;
  const char* page = loop ? kReplyLoopPage : kReadyPage;
  finish_with(request, g_bytes_new_static(page, std::strlen(page)), "text/html");
}

void print_ready() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::printf("ready %lld\n", static_cast<long long>(ms));
  std::fflush(stdout);
  if (g_exit) gtk_main_quit();
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { print_ready(); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) print_ready();
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer;
  if (jsc_value_is_string(value)) {
    // The text is read out as the program reads its messages, and answered with a text.
    g_bytes_unref(jsc_value_to_string_as_bytes(value));
    answer = jsc_value_new_string(context, "null");
  } else {
    answer = jsc_value_new_null(context);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  g_code = jsc_value_to_int32(webkit_javascript_result_get_js_value(result));
  gtk_main_quit();
}

gboolean on_hide(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string uri = "bare://page/";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit") == 0) g_exit = true;
    if (std::strcmp(argv[i], "--reply-loop") == 0)
      uri = std::string("bare://page/loop") +
            (i + 1 < argc && argv[i + 1][0] == '?' ? argv[++i] : "");
    if (std::strcmp(argv[i], "--serve") == 0 && i + 2 < argc) {
      g_serve_dir = argv[++i];
      uri = std::string("bare://page/") + argv[++i];
    }
    if (std::strcmp(argv[i], "--media") == 0) g_media = true;
    if (std::strcmp(argv[i], "--front") == 0 && i + 1 < argc) {
      g_serve_dir = argv[++i];
      g_front = true;
      uri = "bare://page/";
    }
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  if (g_front || g_media) {
    // The front end needs a secure context (Web Crypto, media devices) and fetches its own
    // files.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_call),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-received::result", G_CALLBACK(on_result), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "result");
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "done");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (g_front) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  if (g_media) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  }
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  g_unix_signal_add(SIGHUP, on_hide, window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_main();
  return g_code;
}

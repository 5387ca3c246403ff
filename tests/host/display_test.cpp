// Checks that the display harness gives real windows: a GTK window with a WebKitGTK view
// loads a page from a custom scheme and the page's script answers through a message handler.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

// State shared between the test body and the message handler: the loop to quit and the text the
// page sent. If no message arrives, `message` stays empty and the final comparison fails.
struct PageRun {
  GMainLoop* loop = nullptr;
  std::string message;
};

// Answers a request for the custom scheme with the same page whatever the address. The stream
// borrows `kPage` without copying it, so the array is static; `sizeof kPage - 1` leaves out the
// terminating NUL.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] =
      "<!doctype html><script>"
      "window.webkit.messageHandlers.probe.postMessage('ready:' + (6 * 7));"
      "</script>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* run = static_cast<PageRun*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The caller owns this string, so it is copied into `message` before being freed.
  char* text = jsc_value_to_string(value);
  run->message = text;
  g_free(text);
  g_main_loop_quit(run->loop);
}

TEST(DisplayHarness, WebViewRunsScriptFromACustomScheme) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
      << "no display: run under tests/harness/with-display.sh";
  PageRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "harness", serve_page, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail `probe` must match the registered handler's name and the one the page posts
  // to. Connecting before registering and loading means no early message is lost.
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_message), &run);
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "harness://test/");

  // Bounds the wait: after 30 seconds without a message the loop quits anyway, and the test fails
  // on the comparison instead of hanging.
  guint timeout = g_timeout_add_seconds(
      30,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      run.loop);
  g_main_loop_run(run.loop);
  g_source_remove(timeout);
  EXPECT_EQ(run.message, "ready:42");

  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
  g_main_loop_unref(run.loop);
}

}  // namespace

// A fake desktop notification service for the host tests.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host_test {

// org.freedesktop.Notifications on the given (private) session bus, recording each
// notification's summary and body, for the tests that check what the program shows.
class FakeNotificationServer {
 public:
  // Starts the service thread and waits up to 10 seconds for its setup to end. Readiness is also
  // signalled when the bus connection failed, so a test should check `owned()` before relying on
  // the service.
  explicit FakeNotificationServer(const std::string& address) {
    m_thread = std::thread([this, address] { serve(address); });
    std::unique_lock lock(m_mutex);
    m_ready_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_ready; });
  }
  // Quitting the loop lets `serve` release its GLib objects on the thread that made them. The join
  // keeps the members alive until that thread has finished with them.
  ~FakeNotificationServer() {
    if (m_loop) g_main_loop_quit(m_loop);
    if (m_thread.joinable()) m_thread.join();
  }
  // Returns a copy in arrival order, taken under the lock because `on_call` may append from the
  // service thread meanwhile.
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }
  bool owned() {
    std::lock_guard lock(m_mutex);
    return m_owned;
  }

 private:
  // GDBus checks incoming arguments against these signatures before calling `on_call`, which can
  // therefore read them by position without checking types.
  static constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
    <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface></node>)";

  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls in the context that is the thread default when the object is
    // registered. Pushing this one first makes `on_call` run on this thread, inside the loop
    // below.
    g_main_context_push_thread_default(context);
    m_loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (bus) {
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // The name is requested after the object is registered, so a client that sees the name finds
      // the object already there.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // This lock ends with the `if` block, before the next one is taken; the mutex is not
      // recursive. `m_owned` is set before `m_ready`, so a constructor woken by readiness leaves
      // its final value visible.
      std::lock_guard lock(m_mutex);
      m_owned = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    {
      std::lock_guard lock(m_mutex);
      m_ready = true;
    }
    m_ready_cv.notify_all();
    g_main_loop_run(m_loop);
    g_dbus_node_info_unref(info);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    std::string name = method;
    if (name == "Notify") {
      const gchar *summary, *body;
      // Counting from 0, child 3 is the summary and child 4 the body. `&s` borrows the text from
      // `params`, so the strings are copied into `m_received` before the call ends.
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      {
        std::lock_guard lock(self->m_mutex);
        self->m_received.emplace_back(summary, body);
      }
      // Replying after recording means that once a caller has its answer, `received()` already
      // holds the notification. Every notification gets the id 1.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "vora", "1", "1.2"));
    } else {
      // Of the declared methods only CloseNotification gets here; it returns nothing, so a null
      // value serves as its empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread m_thread;
  // Guards `m_ready`, `m_owned` and `m_received`, which the service thread writes and the test's
  // thread reads.
  std::mutex m_mutex;
  std::condition_variable m_ready_cv;
  bool m_ready = false, m_owned = false;
  GMainLoop* m_loop = nullptr;
  std::vector<std::pair<std::string, std::string>> m_received;
};

}  // namespace host_test

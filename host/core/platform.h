// The platform back end behind the App: main loop, windows with their web views, single
// instance. host/gtk implements it with GTK 3 + WebKitGTK; tests use a fake.
//
// Threads: post_to_main() from any thread; everything else on the main thread only.
// Owns: the native windows and web views, the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/context.h"

namespace host {

class App;

// A window with its web view (one per window; both carry the same label). Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void maximize() = 0;
  virtual bool is_visible() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual std::string title() const { return {}; }
  // The size the window asks for at least (device-independent pixels), 0 when unlimited.
  virtual std::pair<int, int> min_size() const { return {0, 0}; }
  virtual void close() = 0;
  // The web view's current address.
  virtual std::string url() const = 0;
  // Runs a script in the page's top frame (used for event delivery); fire and forget.
  virtual void evaluate_script(std::string script) = 0;
  // The toolkit's window object (a GtkWindow* on GTK), for shell parts such as the menu bar.
  virtual void* native_handle() const { return nullptr; }
};

// What a second launch hands to the running instance.
struct SecondLaunch {
  std::vector<std::string> args;  // without the program name
  std::string cwd;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs the application. With single_instance, a process that finds a running instance hands
  // it its arguments and returns 0 at once. The primary instance calls `started` once the loop
  // runs (create windows, start services, run setup there) and returns the loop's exit code.
  virtual int run(App& app, bool single_instance, std::vector<std::string> args,
                  std::function<void()> started) = 0;
  // Ends the loop with `code` (run returns it).
  virtual void quit(int code) = 0;
  // Queues `fn` on the main loop; safe from any thread, also before run and after quit (then
  // the function is dropped).
  virtual void post_to_main(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;

  // Creates a window from its record. Main thread.
  virtual Window* create_window(const WindowConfig& config) = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
};

// The GTK back end (host/gtk).
std::unique_ptr<Platform> make_gtk_platform();

}  // namespace host

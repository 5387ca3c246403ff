// The desktop shell's parts beyond windows: menus (the application's menu bar and tray menus),
// tray icons, global shortcuts, desktop notifications, the clipboard, the system opener and
// the file picker. The model lives here; ShellBackend is the platform side (host/gtk for GTK 3
// on X11; a fake in tests), found in managed state.
//
// Threads: menus, trays and the backend's window-side calls on the main thread;
// ShellBackend::read_clipboard from any thread but the main one (it waits for the main loop);
// notify and open_uri on any thread. Owns: MenuItem holds its text; the TrayRegistry owns the
// tray icons for the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/accelerator.h"
#include "host/core/context.h"

namespace host {

class App;

// The menu service's standard items: the platform gives their texts, shortcuts and actions.
enum class PredefinedItem {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  BringAllToFront,
};

// One entry of a menu: an item with an id, a separator, a predefined item or a submenu.
// The same object is what the platform shows, so set_text() on it changes the menu.
class MenuItem {
 public:
  enum class Kind { Item, Separator, Predefined, Submenu };

  static std::shared_ptr<MenuItem> item(std::string id, std::string text,
                                        std::string accelerator = {});
  static std::shared_ptr<MenuItem> separator();
  static std::shared_ptr<MenuItem> predefined(PredefinedItem which);
  static std::shared_ptr<MenuItem> submenu(std::string text,
                                           std::vector<std::shared_ptr<MenuItem>> children);

  Kind kind() const { return m_kind; }
  const std::string& id() const { return m_id; }
  const std::string& accelerator() const { return m_accelerator; }
  PredefinedItem predefined_item() const { return m_predefined; }
  const std::vector<std::shared_ptr<MenuItem>>& children() const { return m_children; }

  std::string text() const;
  // Main thread: the platform's widget follows at once.
  void set_text(std::string text);
  // The platform's hook, called with the new text on every set_text.
  void bind(std::function<void(const std::string&)> on_text);

 private:
  MenuItem() = default;
  Kind m_kind = Kind::Item;
  std::string m_id;
  std::string m_accelerator;
  PredefinedItem m_predefined = PredefinedItem::About;
  std::vector<std::shared_ptr<MenuItem>> m_children;
  mutable std::mutex m_mutex;
  std::string m_text;
  std::function<void(const std::string&)> m_on_text;
};
using Menu = std::vector<std::shared_ptr<MenuItem>>;

// Checks a menu's entries: ids present, accelerators that parse. Empty when fine, else why.
std::string check_menu(const Menu& menu);

// ---- Tray icons

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
};

struct TrayOptions {
  std::string id;
  RgbaImage icon;  // copied when the icon is created
  std::string tooltip;
  Menu menu;
  // Off: the menu opens on the secondary button only, a left click reaches on_event alone.
  bool menu_on_left_click = true;
  std::function<void(App&, std::string_view menu_id)> on_menu_event;
  std::function<void(App&, const TrayEvent&)> on_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  virtual std::string tooltip() const = 0;
  virtual const Menu& menu() const = 0;
  // Plays a pointer event through the icon's own path (tests; platforms that report no such
  // event): the menu opens for the secondary button, on_event receives every event.
  virtual void deliver(const TrayEvent& event) = 0;
  // Chooses the menu entry `id` as the user would; false when there is none.
  virtual bool activate(std::string_view id) = 0;
};

// The application's tray icons by id (managed state).
class TrayRegistry {
 public:
  TrayIcon* add(std::unique_ptr<TrayIcon> icon);
  TrayIcon* find(std::string_view id) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<TrayIcon>> m_icons;
};

// ---- Shortcuts, notifications, clipboard, opener, picker

enum class ShortcutState { Pressed, Released };

struct ClipboardRead {
  // The clipboard's text, or nothing when it holds no text, could not be read, or was marked
  // sensitive by the program that put it there.
  std::optional<std::string> text;
  bool sensitive = false;
  // This program put the content there (its own page copied it).
  bool own = false;
};

// True when the clipboard's offer carries a password manager's mark
// ("x-kde-passwordManagerHint" with the value "secret", or a mark whose value could not be
// read): such content is never read as text.
bool clipboard_marked_sensitive(const std::vector<std::string>& targets,
                                const std::optional<std::string>& hint_value);
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

struct PickOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::string default_path;
  // Name and patterns ("*.txt") of each filter.
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Creates and shows a tray icon; throws std::runtime_error when it cannot.
  virtual std::unique_ptr<TrayIcon> create_tray(App& app, TrayOptions options) = 0;
  // Shows `menu` (submenus) as the menu bar of every window; item events reach
  // App::dispatch_menu_event. Throws when it cannot.
  virtual void set_app_menu(App& app, const Menu& menu) = 0;
  // Grabs `accelerator` for the whole desktop; `on_state` receives presses and releases on
  // the main thread, auto-repeated presses left out. Empty when grabbed, else why not.
  virtual std::string grab_shortcut(App& app, const Accelerator& accelerator,
                                    std::function<void(ShortcutState)> on_state) = 0;
  virtual void release_shortcut(App& app, const Accelerator& accelerator) = 0;
  // Shows a desktop notification. Empty when shown, else why not.
  virtual std::string notify(App& app, const std::string& title, const std::string& body) = 0;
  virtual ClipboardRead read_clipboard(App& app) = 0;
  // Opens `uri` with the desktop's default handler. Empty on success, else the error.
  virtual std::string open_uri(App& app, const std::string& uri) = 0;
  // Shows the file picker; `done` gets the chosen paths (none when cancelled), main thread.
  virtual void pick(App& app, const PickOptions& options,
                    std::function<void(std::vector<std::string>)> done) = 0;
};

// The application's backend: the managed one, else the platform's default (managed then).
std::shared_ptr<ShellBackend> shell_backend(App& app);
std::shared_ptr<ShellBackend> make_gtk_shell_backend();

// The tray registry of `app` (created on first use).
TrayRegistry& trays(App& app);

}  // namespace host

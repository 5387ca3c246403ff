// The shell's GTK 3 back end on X11: tray icons (GtkStatusIcon), the menu bar (GtkMenuBar with
// an accelerator group, above each window's web view), global shortcuts (a passive X11 key
// grab on the root window), desktop notifications (libnotify over the freedesktop
// notification service), the clipboard (GtkClipboard), the opener (GIO's default handlers)
// and the file picker (GtkFileChooserNative).
//
// Why GtkStatusIcon: the tray has to show a tooltip that follows the voice state and to tell
// a left click (show or hide the window) from the secondary click (the menu). The
// StatusNotifier libraries in Debian (libayatana-appindicator) offer neither a tooltip nor a
// left-click event, so they cannot carry this tray; GtkStatusIcon does both and is shown by
// XEmbed trays and by the desktops that bridge XEmbed icons into their StatusNotifier trays.
//
// Threads: the main thread, except read_clipboard (any other thread: it waits for the main
// loop) and notify (any thread).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "host/core/app.h"
#include "host/core/log.h"
#include "host/core/shell.h"
#include "host/gtk/predefined_items.h"

// GTK 3 marks GtkStatusIcon and gtk_menu_popup as deprecated; the warnings are silenced from here
// to the matching end macro at the bottom.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace host {

namespace {

// Copies the image into a new pixbuf that the caller must unref. Gives nullptr when a side is
// zero, when the byte count does not fit the size (a 2 by 2 image needs exactly 16 bytes), or when
// the pixbuf cannot be allocated.
GdkPixbuf* pixbuf_from(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height));
  if (!pixbuf) return nullptr;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // GdkPixbuf chooses its own row stride, which need not equal width times 4, so rows are copied
  // one at a time: the source advances by the packed width, the target by the stride.
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(pixels + std::size_t(y) * stride,
                image.rgba.data() + std::size_t(y) * image.width * 4, std::size_t(image.width) * 4);
  return pixbuf;
}

// Calls `fn(id)` when a menu item is chosen; the closure lives as long as the widget.
void on_activate(GtkWidget* widget, std::function<void()> fn) {
  // A C signal handler gets a single data pointer, so the function moves to the heap and the
  // closure's destroy callback deletes it. "activate" also fires for accelerators and
  // gtk_menu_item_activate, so these run the same function as a mouse choice.
  auto* held = new std::function<void()>(std::move(fn));
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags(0));
}

// Lets the menu item change its widget's label later. The bound function holds a bare pointer, so
// the extra reference keeps the widget's memory valid even after the menu that contained it is
// destroyed.
void bind_text(const std::shared_ptr<MenuItem>& item, GtkWidget* widget) {
  g_object_ref(widget);
  item->bind([widget](const std::string& text) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
  });
}

// Shows a shortcut beside an item without binding it (the web view keeps those keys).
void show_shortcut(GtkWidget* item, const char* gtk_accel) {
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accel, &key, &mods);
  // Only an accel label can display a key, so an item with another kind of child is left as it is.
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

// Binds the shortcut, unlike show_shortcut: pressing it in a window that has the group emits the
// item's "activate". With no group, as for the tray, or with text that does not parse, the item
// simply stays without a shortcut.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed || !group) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accelerator(*parsed).c_str(), &key, &mods);
  // GTK reports a string it cannot parse by leaving the key at 0, which must not be bound.
  // GTK_ACCEL_VISIBLE also prints the shortcut beside the label.
  if (key) gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// Depth-first search that returns the first web view at or below the widget, or nullptr. The
// result is borrowed from the widget tree and must not be unreferenced.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (!widget) return nullptr;
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) found = find_web_view(GTK_WIDGET(l->data));
  // gtk_container_get_children allocates the list but not the widgets in it, so only the list is
  // freed.
  g_list_free(children);
  return found;
}

struct WindowTarget {
  App* app;
  GtkWindow* window;
};

// The GTK widget of a predefined item with its action, or nullptr for kinds that mean nothing
// here.
GtkWidget* predefined_widget(App& app, PredefinedItem which, GtkWindow* window) {
  const PredefinedSpec* spec = predefined_spec(which);
  if (!spec) return nullptr;
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(spec->label);
  if (spec->shortcut) show_shortcut(item, spec->shortcut);
  // The handler outlives this call, so it captures a plain pointer to the app; `spec` can be
  // captured as it is because it points into the constant table.
  App* a = &app;
  on_activate(item, [a, spec, window] {
    // The web view is searched for at each choice and not when the menu is built, because
    // set_app_menu fills the bar before it moves the window's content into the box. A window
    // without a web view ignores the command.
    if (spec->editing) {
      if (WebKitWebView* view = find_web_view(GTK_WIDGET(window)))
        webkit_web_view_execute_editing_command(view, spec->editing);
      // Editing rows have a null `action`, so control must not reach the call below, even when no
      // web view was found.
      return;
    }
    spec->action(*a, window);
  });
  return item;
}

using ItemHandler = std::function<void(const std::string& id)>;

// Appends `menu`'s entries to `shell`; leading, trailing and doubled separators (left behind
// by predefined kinds not shown here) are dropped.
void fill_menu(App& app, GtkMenuShell* shell, const Menu& menu, GtkAccelGroup* group,
               GtkWindow* window, const ItemHandler& handler,
               std::map<std::string, GtkWidget*, std::less<>>* by_id) {
  // A separator is only remembered, and is added once a later entry really appears. For separator,
  // A, separator, separator, B, separator the menu shows A, one separator, B: the first comes
  // while `any` is false, the doubled pair sets the same flag twice, and the last has nothing
  // after it.
  bool pending_separator = false;
  bool any = false;
  for (const auto& entry : menu) {
    GtkWidget* widget = nullptr;
    switch (entry->kind()) {
      case MenuItem::Kind::Separator:
        pending_separator = any;
        continue;
      case MenuItem::Kind::Item: {
        widget = gtk_menu_item_new_with_label(entry->text().c_str());
        add_accelerator(widget, group, entry->accelerator());
        std::string id = entry->id();
        // Both captures are copies, since the widget keeps the closure long after this call's
        // references are gone.
        on_activate(widget, [handler, id] { handler(id); });
        bind_text(entry, widget);
        // Filled at every depth through the recursion below, so an id inside a submenu is found as
        // directly as one at the top. The pointers are borrowed from the menu.
        if (by_id) (*by_id)[id] = widget;
        break;
      }
      case MenuItem::Kind::Predefined:
        // Predefined items act on a window, so a menu filled without one, such as the tray's,
        // leaves them out. The `continue` keeps a remembered separator waiting for the next
        // visible entry.
        if (!window) continue;
        widget = predefined_widget(app, entry->predefined_item(), window);
        if (!widget) continue;
        break;
      case MenuItem::Kind::Submenu: {
        widget = gtk_menu_item_new_with_label(entry->text().c_str());
        GtkWidget* sub = gtk_menu_new();
        if (group) gtk_menu_set_accel_group(GTK_MENU(sub), group);
        // The nested call starts with its own separator flags, so each submenu is trimmed
        // separately. A submenu whose entries are all dropped still appears, but empty.
        fill_menu(app, GTK_MENU_SHELL(sub), entry->children(), group, window, handler, by_id);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        bind_text(entry, widget);
        break;
      }
    }
    if (pending_separator) gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
    pending_separator = false;
    gtk_menu_shell_append(shell, widget);
    any = true;
  }
}

// ---- Tray icon

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(App& app, TrayOptions options) : m_app(app), m_options(std::move(options)) {
    GdkPixbuf* pixbuf = pixbuf_from(m_options.icon);
    // Checked before the icon and the menu exist: a constructor that throws gets no destructor
    // call, so nothing may be left to release here.
    if (!pixbuf)
      throw std::runtime_error("tray icon " + m_options.id + ": the image is not RGBA of its size");
    m_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_name(m_icon, m_options.id.c_str());
    gtk_status_icon_set_title(m_icon, m_options.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(m_icon, m_options.tooltip.c_str());
    m_menu = gtk_menu_new();
    // A new widget has a floating reference and this menu has no parent to claim it. Sinking it
    // makes this object the owner, and the destructor gives that reference back.
    g_object_ref_sink(m_menu);
    App* a = &m_app;
    auto handler = m_options.on_menu_event;
    // No accelerator group and no window are passed: tray items get no bound shortcuts, and
    // predefined entries are skipped. m_items collects the widgets that activate() looks up.
    fill_menu(
        m_app, GTK_MENU_SHELL(m_menu), m_options.menu, nullptr, nullptr,
        [a, handler](const std::string& id) {
          if (handler) handler(*a, id);
        },
        &m_items);
    gtk_widget_show_all(m_menu);
    g_signal_connect(m_icon, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_icon, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_icon, "popup-menu", G_CALLBACK(on_popup), this);
    g_signal_connect(m_icon, "activate", G_CALLBACK(on_left_activate), this);
    gtk_status_icon_set_visible(m_icon, TRUE);
  }
  ~GtkTrayIcon() override {
    // Comes first so that no signal can call back with this object if something else still holds a
    // reference to the icon.
    g_signal_handlers_disconnect_by_data(m_icon, this);
    g_object_unref(m_icon);
    g_object_unref(m_menu);
  }

  const std::string& id() const override { return m_options.id; }
  void set_tooltip(const std::string& tooltip) override {
    gtk_status_icon_set_tooltip_text(m_icon, tooltip.c_str());
  }
  std::string tooltip() const override {
    // GTK hands over a newly allocated string, or null when no tooltip is set; null becomes an
    // empty string.
    gchar* text = gtk_status_icon_get_tooltip_text(m_icon);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  const Menu& menu() const override { return m_options.menu; }
  // Plays a tray event from code. GTK raises no popup-menu or activate signal for it, so the menu
  // is opened here by the same rule: on a right press, or on a left press if menu_on_left_click is
  // set. A left release opens nothing but is still passed to on_event.
  void deliver(const TrayEvent& event) override {
    if (event.kind == TrayEvent::Kind::Click && event.state == TrayEvent::State::Down &&
        (event.button == TrayEvent::Button::Right ||
         (event.button == TrayEvent::Button::Left && m_options.menu_on_left_click)))
      open_menu(3, GDK_CURRENT_TIME);
    if (m_options.on_event) m_options.on_event(m_app, event);
  }
  bool activate(std::string_view id) override {
    auto it = m_items.find(id);
    if (it == m_items.end()) return false;
    // Emits the item's "activate", so the menu handler runs as if the user had chosen it. An
    // unknown id gives false and runs nothing.
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    return true;
  }

 private:
  void open_menu(guint button, guint32 time) {
    gtk_menu_popup(GTK_MENU(m_menu), nullptr, nullptr, gtk_status_icon_position_menu, m_icon,
                   button, time);
  }
  // Serves both presses and releases. GDK sends a double click as press, release, press, double
  // press, release, so the owner sees Click down, Click up, Click down, DoubleClick down, Click up
  // and must expect the single clicks as well.
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    TrayEvent event;
    event.kind =
        e->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::DoubleClick : TrayEvent::Kind::Click;
    // Buttons are numbered 1 for left and 3 for right; every other number is reported as Middle.
    event.button = e->button == 1   ? TrayEvent::Button::Left
                   : e->button == 3 ? TrayEvent::Button::Right
                                    : TrayEvent::Button::Middle;
    event.state = e->type == GDK_BUTTON_RELEASE ? TrayEvent::State::Up : TrayEvent::State::Down;
    if (self->m_options.on_event) self->m_options.on_event(self->m_app, event);
    // FALSE lets GTK go on to emit popup-menu or activate, which open the menu. TRUE would stop
    // the event here.
    return FALSE;
  }
  static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) {
    static_cast<GtkTrayIcon*>(data)->open_menu(button, time);
  }
  static void on_left_activate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    // Without the flag a left click opens no menu, and the owner learns of it only through
    // on_event.
    if (self->m_options.menu_on_left_click) self->open_menu(1, gtk_get_current_event_time());
  }

  App& m_app;
  TrayOptions m_options;
  GtkStatusIcon* m_icon = nullptr;
  GtkWidget* m_menu = nullptr;
  // Item widgets by id, borrowed from m_menu. std::less<> lets activate() search with a
  // string_view without building a string.
  std::map<std::string, GtkWidget*, std::less<>> m_items;
};

// ---- Global shortcuts (X11)

struct KeyGrab {
  Accelerator accelerator;
  KeyCode code = 0;
  unsigned mods = 0;
  // True from the first press to the release; it tells a new press from auto-repeat.
  bool held = false;
  std::function<void(ShortcutState)> on_state;
};

// Lock and NumLock must not matter: each grab is made for the four combinations.
constexpr unsigned kIgnoredMods[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that do count. Masking an event with this removes Lock and NumLock: Ctrl with
// NumLock on arrives as ControlMask | Mod2Mask and compares as ControlMask.
constexpr unsigned kModMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Holds the registered global shortcuts. grab asks the X server for the key and records it; from
// then on GDK passes raw X events to filter, which finds the record by key code and calls its
// function. release undoes the server's grab and drops the record.
class ShortcutGrabs {
 public:
  // Returns an empty string on success, otherwise a message to show. Nothing is recorded unless
  // all the key grabs succeed.
  std::string grab(const Accelerator& accelerator, std::function<void(ShortcutState)> on_state) {
    GdkDisplay* gdisplay = gdk_display_get_default();
    if (!gdisplay || !GDK_IS_X11_DISPLAY(gdisplay)) return "global shortcuts need an X11 display";
    Display* display = GDK_DISPLAY_XDISPLAY(gdisplay);
    // One filter serves every shortcut, so it is installed on the first call only; a second would
    // see the same events again.
    if (!m_filtering) {
      // Held keys then repeat as presses alone, without the release between them.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(display, True, &supported);
      gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
      m_filtering = true;
    }
    for (const auto& g : m_grabs)
      if (g->accelerator == accelerator)
        return accelerator_text(accelerator) + " is already registered";
    std::string key_name = gtk_accelerator(accelerator);
    // Keeps the part after the last modifier: "<Control><Shift>space" has its last '>' at 15, so
    // the name starts at 16 and is "space". Without modifiers rfind gives npos, and npos + 1 wraps
    // to 0, which keeps the whole string.
    key_name = key_name.substr(key_name.rfind('>') + 1);
    guint keyval = gdk_keyval_from_name(key_name.c_str());
    // X grabs physical keys, so the symbol is turned into a key code of the current layout. 0
    // means that no key produces it.
    KeyCode code = keyval ? XKeysymToKeycode(display, keyval) : 0;
    if (!code) return "no key for " + accelerator_text(accelerator) + " on this keyboard";
    unsigned mods = (accelerator.ctrl ? ControlMask : 0) | (accelerator.alt ? Mod1Mask : 0) |
                    (accelerator.shift ? ShiftMask : 0) | (accelerator.super ? Mod4Mask : 0);
    ::Window root = DefaultRootWindow(display);
    // A refused grab is an X error, which would end the program by default. The trap catches it,
    // and since errors arrive asynchronously, XSync waits for the server to process all four
    // requests before the trap is read.
    gdk_x11_display_error_trap_push(gdisplay);
    for (unsigned extra : kIgnoredMods)
      XGrabKey(display, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    int error = gdk_x11_display_error_trap_pop(gdisplay);
    if (error) {
      // Some of the four grabs may have succeeded before one was refused. All are undone so that
      // the key is not half taken; errors from this cleanup do not matter.
      gdk_x11_display_error_trap_push(gdisplay);
      for (unsigned extra : kIgnoredMods) XUngrabKey(display, code, mods | extra, root);
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdisplay);
      // BadAccess is the X server's answer when another client already grabs the same key and
      // modifiers.
      if (error == BadAccess)
        return accelerator_text(accelerator) + " is already held by another program";
      return "cannot grab " + accelerator_text(accelerator) + " (X error " + std::to_string(error) +
             ")";
    }
    auto grab = std::make_unique<KeyGrab>();
    grab->accelerator = accelerator;
    grab->code = code;
    grab->mods = mods;
    grab->on_state = std::move(on_state);
    m_grabs.push_back(std::move(grab));
    return {};
  }

  void release(const Accelerator& accelerator) {
    GdkDisplay* gdisplay = gdk_display_get_default();
    if (!gdisplay || !GDK_IS_X11_DISPLAY(gdisplay)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdisplay);
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
      if ((*it)->accelerator != accelerator) continue;
      gdk_x11_display_error_trap_push(gdisplay);
      // Has to repeat the four combinations used in grab, because the server treats each as a
      // separate grab.
      for (unsigned extra : kIgnoredMods)
        XUngrabKey(display, (*it)->code, (*it)->mods | extra, DefaultRootWindow(display));
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdisplay);
      // Erasing invalidates `it`, so the loop must end here. grab refuses duplicates, so there is
      // no second match to look for. An unregistered accelerator changes nothing.
      m_grabs.erase(it);
      return;
    }
  }

 private:
  // Sees X events before GDK translates them. Removing an event keeps a shortcut from also
  // reaching the program's widgets; everything unrelated continues on its way.
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShortcutGrabs*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    for (auto& grab : self->m_grabs) {
      if (event->xkey.keycode != grab->code) continue;
      if (event->type == KeyPress) {
        // Several shortcuts may share a key with different modifiers, so a mismatch moves on to
        // the next record instead of ending the search.
        if ((event->xkey.state & kModMask) != grab->mods) continue;
        // A press while the key is down is the keyboard's auto-repeat: it does not count.
        if (grab->held) return GDK_FILTER_REMOVE;
        grab->held = true;
        // The function is copied because it may release its own shortcut, which destroys the
        // record while the call is running. For the same reason the loop returns straight
        // afterwards and touches neither the record nor the vector again.
        auto on_state = grab->on_state;
        on_state(ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      // The release ends the hold whatever modifiers are still down.
      if (!grab->held) continue;
      grab->held = false;
      auto on_state = grab->on_state;
      on_state(ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  bool m_filtering = false;
  std::vector<std::unique_ptr<KeyGrab>> m_grabs;
};

// ---- Clipboard

struct ClipboardJob {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool own = false;
  ClipboardRead result;
  std::vector<std::string> targets;

  // The first result wins and later calls are ignored. Every path through the callbacks must end
  // here, or the reader waits until its timeout.
  void finish(ClipboardRead read) {
    std::lock_guard lock(mutex);
    if (done) return;
    result = std::move(read);
    result.own = own;
    done = true;
    done_cv.notify_all();
  }
};
using ClipboardJobPtr = std::shared_ptr<ClipboardJob>;

// Last step of a read: asks for the text and finishes the job with it.
void request_text(GtkClipboard* clipboard, ClipboardJobPtr job) {
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<ClipboardJobPtr> job(static_cast<ClipboardJobPtr*>(data));
        ClipboardRead read;
        // Null text means that the clipboard has none to give; the job is still finished, with an
        // empty read, so the reader wakes at once. The owner may send broken UTF-8, so invalid
        // bytes are replaced before the text goes on.
        if (text) {
          gchar* valid = g_utf8_make_valid(text, -1);
          read.text = valid;
          g_free(valid);
        }
        (*job)->finish(std::move(read));
      },
      new ClipboardJobPtr(std::move(job)));
}

// First answer of a read: the list of formats on offer. It decides whether the text may be
// requested straight away or the password manager's hint has to be read first.
void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<ClipboardJobPtr> job(static_cast<ClipboardJobPtr*>(data));
  // No formats means an empty clipboard or an owner that did not answer. The unique_ptr frees the
  // heap-allocated pointer on this and every other return.
  if (!atoms || count <= 0) return (*job)->finish({});
  bool hint = false;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name && kPasswordManagerHint == name) hint = true;
    if (name) (*job)->targets.emplace_back(name);
    g_free(name);
  }
  if (!hint) return request_text(clipboard, std::move(*job));
  // The hint's content is fetched before the text, so that text marked as sensitive is never
  // requested at all.
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern(std::string(kPasswordManagerHint).c_str(), FALSE),
      [](GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
        std::unique_ptr<ClipboardJobPtr> job(static_cast<ClipboardJobPtr*>(data));
        // Stays empty when the hint could not be fetched, which differs from a hint that was
        // fetched with no content. Trailing newlines and zero bytes are cut, so "abc\n" compares
        // as "abc".
        std::optional<std::string> value;
        gint length = selection ? gtk_selection_data_get_length(selection) : -1;
        if (length >= 0) {
          const guchar* bytes = gtk_selection_data_get_data(selection);
          value = std::string(reinterpret_cast<const char*>(bytes), std::size_t(length));
          while (!value->empty() && (value->back() == '\n' || value->back() == '\0'))
            value->pop_back();
        }
        if (clipboard_marked_sensitive((*job)->targets, value)) {
          ClipboardRead read;
          read.sensitive = true;
          return (*job)->finish(std::move(read));
        }
        request_text(clipboard, std::move(*job));
      },
      new ClipboardJobPtr(std::move(*job)));
}

// ---- The back end

class GtkShellBackend final : public ShellBackend {
 public:
  std::unique_ptr<TrayIcon> create_tray(App& app, TrayOptions options) override {
    // Checked before any widget is made; a bad menu is reported by exception, not by a returned
    // string.
    if (auto error = check_menu(options.menu); !error.empty()) throw std::runtime_error(error);
    return std::make_unique<GtkTrayIcon>(app, std::move(options));
  }

  void set_app_menu(App& app, const Menu& menu) override {
    if (auto error = check_menu(menu); !error.empty()) throw std::runtime_error(error);
    // A GTK widget has only one parent, so every window gets its own bar and accelerator group
    // built from the same menu.
    for (Window* window : app.windows()) {
      auto* gtk_window = static_cast<GtkWindow*>(window->native_handle());
      if (!gtk_window) continue;
      GtkWidget* bar = gtk_menu_bar_new();
      GtkAccelGroup* group = gtk_accel_group_new();
      App* a = &app;
      fill_menu(
          app, GTK_MENU_SHELL(bar), menu, group, gtk_window,
          [a](const std::string& id) { a->dispatch_menu_event(id); }, nullptr);
      GtkWidget* box = gtk_bin_get_child(GTK_BIN(gtk_window));
      // The data key marks a box made by an earlier call. Without it, each new menu would wrap the
      // window's content in one more box.
      if (box && g_object_get_data(G_OBJECT(box), "vora-menu-box")) {
        // A second menu replaces the first.
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        if (children && GTK_IS_MENU_BAR(children->data))
          gtk_widget_destroy(GTK_WIDGET(children->data));
        g_list_free(children);
      } else {
        GtkWidget* content = box;
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        g_object_set_data(G_OBJECT(box), "vora-menu-box", GINT_TO_POINTER(1));
        if (content) {
          // Removing a widget drops the container's reference, possibly the last one. This
          // temporary reference keeps the content alive until the box holds it.
          g_object_ref(content);
          gtk_container_remove(GTK_CONTAINER(gtk_window), content);
          gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
          g_object_unref(content);
        }
        gtk_container_add(GTK_CONTAINER(gtk_window), box);
      }
      // Packed at the start while the content is packed at the end. GtkBox lists start children
      // first, so the bar is the first child that a later call finds and replaces, although the
      // content was added earlier.
      gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
      gtk_window_add_accel_group(gtk_window, group);
      // The window keeps its own reference to the group, so the one from its creation is given up.
      g_object_unref(group);
      gtk_widget_show_all(box);
      // The window's content has the keyboard (moving it into the box took its focus): keys
      // such as push-to-talk's Space reach the page without a click into it first.
      if (!gtk_window_get_focus(gtk_window)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        for (GList* child = children; child; child = child->next)
          if (!GTK_IS_MENU_BAR(child->data)) gtk_widget_grab_focus(GTK_WIDGET(child->data));
        g_list_free(children);
      }
    }
  }

  std::string grab_shortcut(App&, const Accelerator& accelerator,
                            std::function<void(ShortcutState)> on_state) override {
    return m_grabs.grab(accelerator, std::move(on_state));
  }
  void release_shortcut(App&, const Accelerator& accelerator) override {
    m_grabs.release(accelerator);
  }

  std::string notify(App& app, const std::string& title, const std::string& body) override {
    // Calls may come from several threads; the lock keeps two of them from both finding libnotify
    // uninitialised and starting it twice.
    std::lock_guard lock(m_notify_mutex);
    if (!notify_is_initted()) {
      std::string name = app.config().display_name.value_or(app.config().app_identifier);
      if (!notify_init(name.c_str())) return "the notification service cannot start";
    }
    // A server that reads markup in bodies gets the text escaped, so it shows as written.
    bool markup = false;
    // Asked anew for each notification. If the server gives no list, `markup` stays false and the
    // body is sent unescaped.
    if (GList* caps = notify_get_server_caps()) {
      for (GList* l = caps; l; l = l->next)
        if (std::strcmp(static_cast<const char*>(l->data), "body-markup") == 0) markup = true;
      g_list_free_full(caps, g_free);
    }
    gchar* shown = markup ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str());
    NotifyNotification* note = notify_notification_new(title.c_str(), shown, nullptr);
    g_free(shown);
    GError* error = nullptr;
    gboolean ok = notify_notification_show(note, &error);
    g_object_unref(note);
    // An empty string means success, as in the other calls that return text; otherwise the text is
    // the reason.
    if (ok) return {};
    std::string why = error ? error->message : "the notification was not shown";
    if (error) g_error_free(error);
    return why;
  }

  ClipboardRead read_clipboard(App& app) override {
    auto job = std::make_shared<ClipboardJob>();
    app.run_on_main([job] {
      // A selection owned by one of this program's windows was put there by the program
      // itself (the web view writes the clipboard from this process); GDK knows another
      // program's owner window only as a foreign one.
      GdkWindow* owner = gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD);
      job->own = owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
      // The request returns at once and the answer arrives at on_targets through the main loop,
      // which is why the main thread must not be the one waiting below.
      gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets,
                                    new ClipboardJobPtr(job));
    });
    std::unique_lock lock(job->mutex);
    // The owner answers within this time or the poll is skipped.
    if (!job->done_cv.wait_for(lock, std::chrono::seconds(2), [&] { return job->done; })) return {};
    return job->result;
  }

  std::string open_uri(App&, const std::string& uri) override {
    GError* error = nullptr;
    // Success means that a handler was launched, not that it managed to open the address.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string why = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return why;
  }

  // Shows the dialog and returns immediately; `done` runs later from the main loop, once, with the
  // chosen paths. Cancelling or closing the dialog gives an empty list.
  void pick(App& app, const PickOptions& options,
            std::function<void(std::vector<std::string>)> done) override {
    GtkWindow* parent = nullptr;
    if (Window* main = app.window("main")) parent = static_cast<GtkWindow*>(main->native_handle());
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
    // With no default path GTK chooses the starting folder itself.
    if (!options.default_path.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), options.default_path.c_str());
    for (const auto& [name, patterns] : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, name.c_str());
      for (const auto& p : patterns) gtk_file_filter_add_pattern(filter, p.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    // `done` has to outlive this call, so it moves to the heap; the response handler takes
    // ownership and frees it after use.
    auto* held = new std::function<void(std::vector<std::string>)>(std::move(done));
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<std::function<void(std::vector<std::string>)>> done(
                           static_cast<std::function<void(std::vector<std::string>)>*>(data));
                       std::vector<std::string> paths;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* l = files; l; l = l->next)
                           paths.emplace_back(static_cast<char*>(l->data));
                         g_slist_free_full(files, g_free);
                       }
                       (*done)(std::move(paths));
                       // A native chooser is not owned by its parent window, so the reference from
                       // its creation is kept while it is open and dropped here.
                       g_object_unref(dialog);
                     }),
                     held);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  ShortcutGrabs m_grabs;
  std::mutex m_notify_mutex;
};

}  // namespace

// Each back end has its own list of shortcuts, so the "already registered" check covers one back
// end only.
std::shared_ptr<ShellBackend> make_gtk_shell_backend() {
  return std::make_shared<GtkShellBackend>();
}

}  // namespace host

G_GNUC_END_IGNORE_DEPRECATIONS

#include "shell/setup.h"

#include <cstdio>
#include <system_error>

#include "host/core/log.h"
#include "host/core/shell.h"
#include "host/services/deep_link/deep_link_service.h"
#include "host/services/global_shortcut/global_shortcut_service.h"
#include "host/services/vault/vault.h"
#include "shell/clipboard_watcher.h"
#include "shell/handlers.h"
#include "shell/sign_in_links.h"
#include "shell/tray_image.h"

namespace vora::shell {

namespace {

[[noreturn]] void fail_start(host::App& app, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  app.exit_now(101);
}

host::Menu app_menu() {
  using host::MenuItem;
  using host::PredefinedItem;
  return {
      MenuItem::submenu("Vora",
                        {MenuItem::predefined(PredefinedItem::About), MenuItem::separator(),
                         MenuItem::predefined(PredefinedItem::Services), MenuItem::separator(),
                         MenuItem::predefined(PredefinedItem::Hide),
                         MenuItem::predefined(PredefinedItem::HideOthers),
                         MenuItem::predefined(PredefinedItem::ShowAll), MenuItem::separator(),
                         MenuItem::predefined(PredefinedItem::Quit)}),
      MenuItem::submenu(
          "Navigate",
          {MenuItem::item("nav_talk", "Talk", "CmdOrCtrl+1"),
           MenuItem::item("nav_profile", "Profile", "CmdOrCtrl+2"),
           MenuItem::item("nav_account", "Account", "CmdOrCtrl+3"),
           MenuItem::item("nav_admin", "Admin", "CmdOrCtrl+Shift+A"), MenuItem::separator(),
           MenuItem::item("menu_listen", "Toggle Listening", "Alt+Space")}),
      MenuItem::submenu(
          "Edit",
          {MenuItem::predefined(PredefinedItem::Undo), MenuItem::predefined(PredefinedItem::Redo),
           MenuItem::separator(), MenuItem::predefined(PredefinedItem::Cut),
           MenuItem::predefined(PredefinedItem::Copy), MenuItem::predefined(PredefinedItem::Paste),
           MenuItem::predefined(PredefinedItem::SelectAll)}),
      MenuItem::submenu("Window",
                        {MenuItem::predefined(PredefinedItem::Minimize),
                         MenuItem::predefined(PredefinedItem::Maximize), MenuItem::separator(),
                         MenuItem::predefined(PredefinedItem::BringAllToFront)}),
  };
}

}  // namespace

void setup_app(host::App& app) {
  // 1-3. The vault; its salt file is written at the first derivation, not here.
  const auto& data_dir = app.paths().data_dir;
  if (data_dir.empty())
    fail_start(app, "app data dir: no per-user data folder (HOME and XDG_DATA_HOME unset)");
  app.add_service(host::vault::make_vault_service(data_dir / "vault.salt"));

  // 4. Scheme registration is best effort.
  if (auto error = host::register_deep_link_schemes(app); !error.empty())
    host::log::warn("[setup] deep-link schemes not registered: " + error);
  if (auto gate = app.try_state<SignInLinkGate>())
    host::set_deep_link_filter(app, [gate](const std::string& link) {
      if (gate->admit(link)) return true;
      host::log::warn("[deep-link] sign-in link refused: this device asked for no such sign-in");
      return false;
    });

  // 5. The tray menu, keeping the listen item.
  auto listen = host::MenuItem::item("listen", "Start Listening");
  host::Menu tray_menu{host::MenuItem::item("open", "Open Vora"), host::MenuItem::separator(),
                       listen, host::MenuItem::separator(),
                       host::MenuItem::item("quit", "Quit Vora")};

  // 6. The stored image.
  DecodedImage image;
  try {
    image = decode_png_rgba(tray_png());
  } catch (const std::exception& e) {
    fail_start(app, std::string("failed to decode tray icon: ") + e.what());
  }

  // 7. The tray icon; the registry keeps it for the life of the process.
  auto backend = host::shell_backend(app);
  host::TrayOptions tray;
  tray.id = std::string(kTrayId);
  tray.icon = host::RgbaImage{image.rgba, image.width, image.height};
  tray.tooltip = "Vora";
  tray.menu = std::move(tray_menu);
  tray.menu_on_left_click = false;
  tray.on_menu_event = tray_menu_handler;
  tray.on_event = tray_icon_handler;
  host::trays(app).add(backend->create_tray(app, std::move(tray)));

  // 8. The menu bar.
  backend->set_app_menu(app, app_menu());

  // 9. The main window.
  if (host::Window* main = app.window(kMainWindow)) {
    main->maximize();
    app.listen(std::string(kAppReadyEvent), [](host::App& app, const host::Event& event) {
      if (event.source_label == kMainWindow) post_show_main_window(app, event);
    });
  }

  // 10-13.
  auto listen_item = std::make_shared<ListenItem>();
  listen_item->item = listen;
  app.manage(listen_item);
  app.listen(std::string(kVoiceStateEvent), update_tray_for_voice_state);
  try {
    app.add_service(make_clipboard_watcher());
  } catch (const std::system_error& e) {
    fail_start(app, std::string("failed to spawn thread: ") + e.what());
  }
  app.listen(std::string(kResponseEvent), notify_response);

  // 14. Alt+Space: another program holding it leaves the program running without it.
  try {
    host::global_shortcut::register_shortcut(app, "Alt+Space", toggle_shortcut_handler);
  } catch (const std::exception& e) {
    host::log::warn(std::string("[setup] global shortcut not available, running without it: ") +
                    e.what());
  }
}

bool handle_shell_command(host::App& app, const host::Invoke& invoke) {
  if (invoke.command() != "begin_sign_in_request") return false;
  auto gate = app.try_state<SignInLinkGate>();
  if (!gate) {
    invoke.reject("sign-in requests are not available");
    return true;
  }
  invoke.resolve(gate->begin());
  return true;
}

}  // namespace vora::shell

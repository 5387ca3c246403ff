#include "shell/handlers.h"

#include "host/services/notification/notification_service.h"

namespace vora::shell {

namespace {

// Shows and focuses the main window; false when there is none.
bool show_for_command(host::App& app) {
  host::Window* main = app.window(kMainWindow);
  if (!main) return false;
  main->show();
  main->set_focus();
  return true;
}

}  // namespace

std::string payload_text(const nlohmann::json& payload) {
  if (payload.is_string()) return payload.get<std::string>();
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TrayTexts tray_texts_for(std::string_view state) {
  if (state == "thinking") return {"Vora \u2014 thinking", "Start Listening"};
  if (state == "speaking") return {"Vora \u2014 speaking", "Start Listening"};
  if (state == "listening") return {"Vora \u2014 listening", "Stop Listening"};
  return {"Vora", "Start Listening"};
}

void handle_menu_event(host::App& app, std::string_view id) {
  const char* route = nullptr;
  if (id == "nav_talk")
    route = "/talk";
  else if (id == "nav_profile")
    route = "/profile";
  else if (id == "nav_account")
    route = "/account";
  else if (id == "nav_admin")
    route = "/admin";
  if (route) {
    if (show_for_command(app)) app.emit(std::string(kNavigateEvent), route);
    return;
  }
  if (id == "menu_listen" && show_for_command(app)) app.emit(std::string(kToggleEvent), nullptr);
}

void tray_menu_handler(host::App& app, std::string_view id) {
  if (id == "listen") {
    if (show_for_command(app)) app.emit(std::string(kToggleEvent), nullptr);
  } else if (id == "open") {
    show_for_command(app);
  } else if (id == "quit") {
    // The ordinary end of the event loop, so a running meeting capture is stopped and its
    // transcript handed over before the process exits with 0.
    app.exit(0);
  }
}

void tray_icon_handler(host::App& app, const host::TrayEvent& event) {
  if (event.kind != host::TrayEvent::Kind::Click || event.button != host::TrayEvent::Button::Left ||
      event.state != host::TrayEvent::State::Up)
    return;
  host::Window* main = app.window(kMainWindow);
  if (!main) return;
  if (main->is_visible()) {
    main->hide();
  } else {
    main->show();
    main->set_focus();
  }
}

void toggle_shortcut_handler(host::App& app, const host::Accelerator&, host::ShortcutState state) {
  if (state != host::ShortcutState::Pressed) return;
  host::Window* main = app.window(kMainWindow);
  if (!main) return;
  if (!main->is_visible()) {
    main->show();
    main->set_focus();
  }
  app.emit(std::string(kToggleEvent), nullptr);
}

void post_show_main_window(host::App& app, const host::Event&) {
  app.run_on_main([&app] { show_main_window(app); });
}

void show_main_window(host::App& app) {
  if (host::Window* main = app.window(kMainWindow)) {
    main->show();
    main->set_focus();
  }
}

void update_tray_for_voice_state(host::App& app, const host::Event& event) {
  TrayTexts texts = tray_texts_for(payload_text(event.payload));
  if (host::TrayIcon* tray = host::trays(app).find(kTrayId)) tray->set_tooltip(texts.tooltip);
  auto listen = app.try_state<ListenItem>();
  if (!listen) return;
  std::lock_guard lock(listen->mutex);
  if (listen->failed || !listen->item) return;
  try {
    listen->item->set_text(texts.listen);
  } catch (...) {
    listen->failed = true;
  }
}

void notify_response(host::App& app, const host::Event& event) {
  host::Window* main = app.window(kMainWindow);
  if (!main || main->is_visible()) return;
  host::notification::show(app, "Vora", payload_text(event.payload));
}

}  // namespace vora::shell

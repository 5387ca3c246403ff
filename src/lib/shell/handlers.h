// The shell's handlers: the menu bar, the tray menu, the tray icon, the Alt+Space shortcut and
// the three web events the native side answers ("app-ready", "vora://voice-state",
// "vora://response"). Each handler that acts on the main window looks it up by its label
// "main" on every call and does nothing without it; window, tray, menu, notification and emit
// results are not looked at.
//
// Threads: all on the main thread (the host calls menu, tray and shortcut handlers and host
// listeners there). ListenItem's lock is held only while the listen item's text is set.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/core/app.h"
#include "host/core/shell.h"

namespace vora::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayId = "vora-tray";
inline constexpr std::string_view kToggleEvent = "vora://toggle";
inline constexpr std::string_view kNavigateEvent = "vora://navigate";
inline constexpr std::string_view kClipboardEvent = "vora://clipboard";
inline constexpr std::string_view kVoiceStateEvent = "vora://voice-state";
inline constexpr std::string_view kResponseEvent = "vora://response";
inline constexpr std::string_view kAppReadyEvent = "app-ready";

// The tray menu's listen item (the object the tray shows) behind its lock. `failed` marks a
// holder that stopped abnormally; the text is then left alone.
struct ListenItem {
  std::mutex mutex;
  bool failed = false;
  std::shared_ptr<host::MenuItem> item;
};

// A listener's payload as text: a JSON string gives its value (escapes resolved), anything
// else its JSON text unchanged.
std::string payload_text(const nlohmann::json& payload);

struct TrayTexts {
  std::string tooltip;
  std::string listen;
  bool operator==(const TrayTexts&) const = default;
};
// "thinking", "speaking", "listening" (exact) give "Vora — <state>"; anything else "Vora".
// Only "listening" makes the listen item "Stop Listening".
TrayTexts tray_texts_for(std::string_view state);

void handle_menu_event(host::App& app, std::string_view id);
void tray_menu_handler(host::App& app, std::string_view id);
void tray_icon_handler(host::App& app, const host::TrayEvent& event);
void toggle_shortcut_handler(host::App& app, const host::Accelerator& shortcut,
                             host::ShortcutState state);
void post_show_main_window(host::App& app, const host::Event& event);
void show_main_window(host::App& app);
void update_tray_for_voice_state(host::App& app, const host::Event& event);
void notify_response(host::App& app, const host::Event& event);

}  // namespace vora::shell

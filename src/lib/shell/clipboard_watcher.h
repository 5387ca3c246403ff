// The clipboard watcher: every 2 seconds, while the page's clipboard switch is on, it reads
// the clipboard's text and emits "vora://clipboard" with it when it is not empty and differs
// (byte for byte) from the last text it saw. While the switch is off the clipboard is not
// read at all; text that a password manager marked as sensitive is never read as text, and
// text the program itself put there (its page's copy) is not the user's and is not emitted.
//
// The switch is the page's: "vora://clipboard-switch" with true or false (a JSON boolean, or
// the text "true" / "false"). It is off until the page turns it on.
//
// Threads: the watcher's own thread polls; it reaches the clipboard and emits through the
// App (both hand over to the main loop). The service's stop() ends and joins the thread
// before the App goes. Owns: the thread and the last emitted text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/core/service.h"
#include "host/core/shell.h"

namespace vora::shell {

inline constexpr std::string_view kClipboardSwitchEvent = "vora://clipboard-switch";

// One poll's decision: the text to emit, or nothing. `last` is the last text seen (emitted, or
// put there by the program itself), updated here.
std::optional<std::string> clipboard_text_to_emit(const host::ClipboardRead& read,
                                                  std::string& last);

// Reads a switch payload: true, false, or nothing for anything else.
std::optional<bool> switch_value(const nlohmann::json& payload);

std::unique_ptr<host::Service> make_clipboard_watcher(
    std::chrono::milliseconds interval = std::chrono::seconds(2));

}  // namespace vora::shell

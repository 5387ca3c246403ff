// Keyboard shortcuts written as text ("CmdOrCtrl+Shift+A", "Alt+Space"): parsed once into
// modifiers and a key, then turned into the toolkit's own form.
//
// Modifiers (case-insensitive): CmdOrCtrl / CommandOrControl / Ctrl / Control, Alt / Option,
// Shift, Super / Meta / Cmd / Command. Keys: one letter or digit, F1..F24, and the named keys
// below. Exactly one key, last; a modifier may not repeat.
//
// Threads: any; pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  // Upper-case letter or digit, "F1".."F24", or a named key: "Space", "Enter", "Tab",
  // "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up",
  // "Down", "Left", "Right", "Plus", "Minus".
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

std::optional<Accelerator> parse_accelerator(std::string_view text);

// The GTK form: "<Control><Shift>a", "<Alt>space", "<Control>1".
std::string gtk_accelerator(const Accelerator& accelerator);

// The canonical text: modifiers in the order Ctrl, Alt, Shift, Super, then the key ("Alt+Space").
std::string accelerator_text(const Accelerator& accelerator);

}  // namespace host

/*
 * Turns shortcut text into an Accelerator, and an Accelerator into GTK's form or canonical text.
 * parse_accelerator splits at each plus sign, sets a modifier flag or hands the part to
 * canonical_key, and yields nothing at the first part that breaks the grammar. The two writers
 * look only at the flags and the key, and gtk_accelerator needs the key spelled as canonical_key
 * returns it, because it compares names case-sensitively.
 */
#include "host/core/accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace host {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys: the canonical name, and GTK's key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kNamedKeys{{
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Plus", "plus"},
    {"Minus", "minus"},
}};

std::optional<std::string> canonical_key(std::string_view part) {
  if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
    return std::string(1, char(std::toupper(static_cast<unsigned char>(part[0]))));
  std::string low = lower(part);
  for (const auto& [name, gtk] : kNamedKeys)
    if (low == lower(name)) return std::string(name);
  if (low == "return") return "Enter";
  if (low == "esc") return "Escape";
  // A lone "f" was already taken as a letter above, so one or two digits must follow here. For
  // "f12", n goes 1, then 12, and the result is "F12"; "f05" fails on its leading zero and "f25"
  // on the range.
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < low.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(low[i]))) return std::nullopt;
      n = n * 10 + (low[i] - '0');
    }
    if (low[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // The <= lets a trailing plus be seen: for "Ctrl+" start becomes 5, the text's size, and the
  // empty part is refused. Empty text and "Ctrl++" fail the same way, so the plus key has to be
  // written "Plus".
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (part.empty()) return std::nullopt;
    if (have_key) return std::nullopt;  // the key comes last
    std::string low = lower(part);
    bool* modifier = nullptr;
    if (low == "cmdorctrl" || low == "commandorcontrol" || low == "ctrl" || low == "control")
      modifier = &out.ctrl;
    else if (low == "alt" || low == "option")
      modifier = &out.alt;
    else if (low == "shift")
      modifier = &out.shift;
    else if (low == "super" || low == "meta" || low == "cmd" || low == "command")
      modifier = &out.super;
    if (modifier) {
      // Aliases share one flag, so "Ctrl+Control+A" counts as a repeat.
      if (*modifier) return std::nullopt;
      *modifier = true;
    } else {
      auto key = canonical_key(part);
      if (!key) return std::nullopt;
      out.key = *key;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::nullopt;
  return out;
}

std::string gtk_accelerator(const Accelerator& a) {
  std::string out;
  if (a.ctrl) out += "<Control>";
  if (a.alt) out += "<Alt>";
  if (a.shift) out += "<Shift>";
  if (a.super) out += "<Super>";
  for (const auto& [name, gtk] : kNamedKeys)
    if (a.key == name) return out + std::string(gtk);
  // Named keys have returned by now, so one character means a letter or digit: "A" becomes "a",
  // while "F5" goes out unchanged below.
  if (a.key.size() == 1) return out + lower(a.key);
  return out + a.key;
}

std::string accelerator_text(const Accelerator& a) {
  std::string out;
  if (a.ctrl) out += "Ctrl+";
  if (a.alt) out += "Alt+";
  if (a.shift) out += "Shift+";
  if (a.super) out += "Super+";
  return out + a.key;
}

}  // namespace host

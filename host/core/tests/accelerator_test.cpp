// Shortcut texts: what parses, to which keys and modifiers, and the GTK form menus bind.
#include <gtest/gtest.h>

#include "host/core/accelerator.h"
#include "host/core/shell.h"

namespace {

// Runs shortcut texts through the parser and compares the parsed value, printed back both as the
// GTK form and as a canonical text, with a table of expected strings. The menu test then shows the
// same rule at work in check_menu, which refuses a menu whose shortcut does not parse.
TEST(Accelerator, ParsesShortcutTextsIntoTheGtkForm) {
  struct Case {
    const char* text;
    const char* gtk;  // nullptr: refused
    // Modifiers come out in a fixed order whatever order was typed, so "Shift+Ctrl+a" gives
    // "Ctrl+Shift+A".
    const char* canonical;
  } cases[] = {
      {"Alt+Space", "<Alt>space", "Alt+Space"},
      {"CmdOrCtrl+1", "<Control>1", "Ctrl+1"},
      {"CmdOrCtrl+Shift+A", "<Control><Shift>a", "Ctrl+Shift+A"},
      {"commandorcontrol+shift+a", "<Control><Shift>a", "Ctrl+Shift+A"},
      {"Shift+Ctrl+a", "<Control><Shift>a", "Ctrl+Shift+A"},
      {"Super+F12", "<Super>F12", "Super+F12"},
      {"Ctrl+Return", "<Control>Return", "Ctrl+Enter"},
      {"Alt+PageDown", "<Alt>Page_Down", "Alt+PageDown"},
      {"F1", "F1", "F1"},
      {"Ctrl+Alt", nullptr, nullptr},
      {"Alt+Space+A", nullptr, nullptr},
      {"Alt++", nullptr, nullptr},
      {"Ctrl+Ctrl+A", nullptr, nullptr},
      {"Ctrl+F0", nullptr, nullptr},
      {"Ctrl+F25", nullptr, nullptr},
      {"Hyper+A", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = host::parse_accelerator(c.text);
    ASSERT_EQ(parsed.has_value(), c.gtk != nullptr);
    // Refused texts have no value to print, and the dereferences below need one.
    if (!parsed) continue;
    EXPECT_EQ(host::gtk_accelerator(*parsed), c.gtk);
    EXPECT_EQ(host::accelerator_text(*parsed), c.canonical);
  }
}

TEST(Accelerator, MenusWithBadEntriesAreRefused) {
  using host::MenuItem;
  // An empty string means the menu is accepted; otherwise the result is the error text.
  EXPECT_EQ(host::check_menu({MenuItem::submenu("Go", {MenuItem::item("a", "A", "Ctrl+1")})}), "");
  EXPECT_EQ(host::check_menu({MenuItem::submenu("Go", {MenuItem::item("a", "A", "Ctrl+Ctrl")})}),
            "menu item a has an invalid accelerator \"Ctrl+Ctrl\"");
  // With no id to quote, the message names the entry by its label.
  EXPECT_EQ(host::check_menu({MenuItem::item("", "Nameless")}), "menu item \"Nameless\" has no id");
}

}  // namespace

// The menus' predefined items: each kind shown on GTK has its label, shortcut and exactly one
// thing it does, and the editing items run the web view's matching commands.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/gtk/predefined_items.h"

namespace {

using host::PredefinedItem;

TEST(PredefinedItems, EachKindShownHasItsLabelShortcutAndOneAction) {
  // editing: the web view command's name (WebKit's WEBKIT_EDITING_COMMAND_* texts); nullptr
  // for the window actions.
  struct Case {
    PredefinedItem which;
    const char* label;     // nullptr: not shown here
    const char* shortcut;  // nullptr: none shown
    const char* editing;
  } cases[] = {
      {PredefinedItem::About, "_About", nullptr, nullptr},
      {PredefinedItem::Services, nullptr, nullptr, nullptr},
      {PredefinedItem::Hide, "_Hide", nullptr, nullptr},
      {PredefinedItem::HideOthers, nullptr, nullptr, nullptr},
      {PredefinedItem::ShowAll, nullptr, nullptr, nullptr},
      {PredefinedItem::Quit, "_Quit", "<Control>q", nullptr},
      {PredefinedItem::Undo, "_Undo", "<Control>z", "Undo"},
      {PredefinedItem::Redo, "_Redo", "<Control><Shift>z", "Redo"},
      {PredefinedItem::Cut, "Cu_t", "<Control>x", "Cut"},
      {PredefinedItem::Copy, "_Copy", "<Control>c", "Copy"},
      {PredefinedItem::Paste, "_Paste", "<Control>v", "Paste"},
      {PredefinedItem::SelectAll, "Select _All", "<Control>a", "SelectAll"},
      {PredefinedItem::Minimize, "Mi_nimize", nullptr, nullptr},
      {PredefinedItem::Maximize, "_Maximize", nullptr, nullptr},
      {PredefinedItem::BringAllToFront, nullptr, nullptr, nullptr},
  };
  const auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
  std::set<host::PredefinedAction> actions;
  for (const auto& c : cases) {
    const host::PredefinedSpec* spec = host::predefined_spec(c.which);
    SCOPED_TRACE(text(c.label));
    if (!c.label) {
      EXPECT_EQ(spec, nullptr);
      continue;
    }
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->which, c.which);
    EXPECT_EQ(text(spec->label), c.label);
    EXPECT_EQ(text(spec->shortcut), text(c.shortcut));
    EXPECT_EQ(text(spec->editing), text(c.editing));
    // Exactly one thing to do, and no two window items doing the same.
    EXPECT_NE(spec->editing == nullptr, spec->action == nullptr);
    if (spec->action) {
      EXPECT_TRUE(actions.insert(spec->action).second);
    }
  }
  EXPECT_EQ(actions.size(), 5u);  // About, Hide, Quit, Minimize, Maximize
}

}  // namespace

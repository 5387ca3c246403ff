// The menus' predefined items on GTK: for each kind shown here, its label, the shortcut shown
// beside it, and what choosing it does.
#pragma once

#include "host/core/shell.h"

typedef struct _GtkWindow GtkWindow;

namespace host {

class App;

// What a window-level predefined item does when chosen.
using PredefinedAction = void (*)(App&, GtkWindow*);

// `label` carries its mnemonic; `shortcut` (GTK form, or nullptr) is only shown, not bound: the
// web view keeps those keys. An item runs either the web view's editing command `editing` or
// the window action `action`.
struct PredefinedSpec {
  PredefinedItem which;
  const char* label;
  const char* shortcut;
  const char* editing;
  PredefinedAction action;
};

// The item of kind `which`, or nullptr for the kinds that mean nothing here (Services, Hide
// Others, Show All and Bring All to Front).
const PredefinedSpec* predefined_spec(PredefinedItem which);

}  // namespace host

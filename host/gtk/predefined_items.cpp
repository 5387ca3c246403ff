/*
 * Answers what a predefined menu item shows and does from one constant table. predefined_spec
 * scans the table for the kind and hands out a pointer into it, so the caller must not free it and
 * may keep it as long as the program runs. Editing rows name a WebKit command and leave the
 * function null; the remaining rows do the reverse, so the caller tests which of the two is set.
 */
#include "host/gtk/predefined_items.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "host/core/app.h"

namespace host {

namespace {

void show_about(App& app, GtkWindow* window) {
  // The identifier stands in when no display name is configured. Both strings are locals so that
  // their c_str() pointers stay valid during the call.
  std::string name = app.config().display_name.value_or(app.config().app_identifier);
  std::string version = app.config().version_text.value_or("");
  gtk_show_about_dialog(window, "program-name", name.c_str(), "version", version.c_str(), nullptr);
}

void toggle_maximized(App&, GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

const PredefinedSpec kPredefined[] = {
    {PredefinedItem::About, "_About", nullptr, nullptr, show_about},
    {PredefinedItem::Hide, "_Hide", nullptr, nullptr,
     [](App&, GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); }},
    {PredefinedItem::Quit, "_Quit", "<Control>q", nullptr,
     [](App& app, GtkWindow*) { app.exit(0); }},
    {PredefinedItem::Undo, "_Undo", "<Control>z", WEBKIT_EDITING_COMMAND_UNDO, nullptr},
    {PredefinedItem::Redo, "_Redo", "<Control><Shift>z", WEBKIT_EDITING_COMMAND_REDO, nullptr},
    {PredefinedItem::Cut, "Cu_t", "<Control>x", WEBKIT_EDITING_COMMAND_CUT, nullptr},
    {PredefinedItem::Copy, "_Copy", "<Control>c", WEBKIT_EDITING_COMMAND_COPY, nullptr},
    {PredefinedItem::Paste, "_Paste", "<Control>v", WEBKIT_EDITING_COMMAND_PASTE, nullptr},
    {PredefinedItem::SelectAll, "Select _All", "<Control>a", WEBKIT_EDITING_COMMAND_SELECT_ALL,
     nullptr},
    {PredefinedItem::Minimize, "Mi_nimize", nullptr, nullptr,
     [](App&, GtkWindow* window) { gtk_window_iconify(window); }},
    {PredefinedItem::Maximize, "_Maximize", nullptr, nullptr, toggle_maximized},
};

}  // namespace

const PredefinedSpec* predefined_spec(PredefinedItem which) {
  const auto* spec = std::find_if(std::begin(kPredefined), std::end(kPredefined),
                                  [which](const PredefinedSpec& s) { return s.which == which; });
  // A kind without a row becomes nullptr, since the end pointer must not be dereferenced.
  return spec == std::end(kPredefined) ? nullptr : spec;
}

}  // namespace host

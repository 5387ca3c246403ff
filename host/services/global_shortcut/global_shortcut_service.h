// The global-shortcut service ("global-shortcut"): desktop-wide key combinations for native
// code. register_shortcut() grabs one; its handler gets every press and every release on the
// main thread, a held key's auto-repeat left out (a hold is one press). Pages may ask
// is_registered {shortcut}.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "host/core/service.h"
#include "host/core/shell.h"

namespace host::global_shortcut {

using Handler = std::function<void(App&, const Accelerator&, ShortcutState)>;

std::unique_ptr<Service> make_global_shortcut_service();

// Grabs `accelerator` ("Alt+Space"); throws std::runtime_error naming the shortcut when it is
// invalid, already registered here, or held by another program.
void register_shortcut(App& app, std::string_view accelerator, Handler handler);
bool is_registered(App& app, std::string_view accelerator);

}  // namespace host::global_shortcut

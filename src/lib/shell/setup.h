// The program's setup step, run once by the host on the main thread when the event loop
// starts (after the main window exists), in this order: the secret vault bound to
// "vault.salt" in the application data directory, the deep-link schemes, the tray icon with
// its menu, the menu bar, the main window maximised with its "app-ready" listener,
// ListenItem, the voice-state listener, the clipboard watcher, the response listener and the
// Alt+Space shortcut.
//
// Alt+Space held by another program is not fatal: one warning is logged and the program runs
// without the shortcut (the menu bar's Toggle Listening keeps the same keys in the window).
//
// Threads: main thread.
#pragma once

#include "host/core/app.h"

namespace vora::shell {

void setup_app(host::App& app);

// The application's own commands of the shell: "begin_sign_in_request" answers a fresh nonce
// for a sign-in link this device asks for. True when `invoke` was one of them (answered).
bool handle_shell_command(host::App& app, const host::Invoke& invoke);

}  // namespace vora::shell

// The notification service ("notification"): desktop notifications through the platform's
// notification server (the freedesktop service over D-Bus on Linux). Pages may ask whether
// they may notify (always granted in the desktop program) and show one; native code calls
// show() directly.
//
// Threads: main thread (showing is one quick D-Bus call).
#pragma once

#include <memory>
#include <string>

#include "host/core/service.h"

namespace host::notification {

std::unique_ptr<Service> make_notification_service();

// Shows a notification with `title` and `body` exactly as given. Empty when shown, else why not.
std::string show(App& app, const std::string& title, const std::string& body);

}  // namespace host::notification

// The five device plugins in their desktop form. They are registered so the host knows their
// names; no window is granted their commands, so on the desktop the access decision refuses
// every call before it reaches them, and the answers below are what they give if called.
#pragma once

#include <memory>

#include "host/core/service.h"

namespace vora {

std::unique_ptr<host::Service> healthkit_plugin_init();
std::unique_ptr<host::Service> contacts_plugin_init();
std::unique_ptr<host::Service> messages_plugin_init();
std::unique_ptr<host::Service> audio_capture_plugin_init();
std::unique_ptr<host::Service> passkeys_plugin_init();

}  // namespace vora

// The five device plugins in their desktop form: health data, contacts, messages, audio capture
// and passkeys. They are registered so the host knows their names; no window is granted their
// commands, so on the desktop the access decision refuses every call before it reaches them.
// Granted, each reads and checks its arguments and answers a fixed value or error, touching no
// device, file or network. The front end calls them only on hosts that have such devices.
#pragma once

#include <memory>

#include "plugins/plugin_frame.h"

namespace vora {

std::unique_ptr<plugins::DevicePlugin> healthkit_plugin_init();
std::unique_ptr<plugins::DevicePlugin> contacts_plugin_init();
std::unique_ptr<plugins::DevicePlugin> messages_plugin_init();
std::unique_ptr<plugins::DevicePlugin> audio_capture_plugin_init();
std::unique_ptr<plugins::DevicePlugin> passkeys_plugin_init();

}  // namespace vora

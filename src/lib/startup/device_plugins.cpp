#include "startup/device_plugins.h"

namespace vora {

using host::App;
using host::CommandService;
using host::Invoke;
using host::json;

std::unique_ptr<host::Service> healthkit_plugin_init() {
  auto plugin = std::make_unique<CommandService>("healthkit");
  plugin->add("request_health_authorization", [](App&, const Invoke& invoke) -> json {
    invoke.arg<std::vector<std::string>>("types");
    return false;
  });
  plugin->add("query_health_data", [](App&, const Invoke& invoke) -> json {
    invoke.arg<std::string>("dataType");
    invoke.arg<std::string>("start");
    invoke.arg<std::string>("end");
    return json::array();
  });
  return plugin;
}

std::unique_ptr<host::Service> contacts_plugin_init() {
  auto plugin = std::make_unique<CommandService>("contacts");
  plugin->add("request_contacts_permission", [](App&, const Invoke&) -> json { return false; });
  return plugin;
}

std::unique_ptr<host::Service> messages_plugin_init() {
  return std::make_unique<CommandService>("messages");
}

std::unique_ptr<host::Service> audio_capture_plugin_init() {
  return std::make_unique<CommandService>("audio-capture");
}

std::unique_ptr<host::Service> passkeys_plugin_init() {
  auto plugin = std::make_unique<CommandService>("passkeys");
  for (const char* command : {"passkey_authenticate", "passkey_register"}) {
    plugin->add(command, [](App&, const Invoke& invoke) -> json {
      if (!invoke.arg<json>("options").is_object())
        throw host::ArgumentError("options", "invalid type: expected a map");
      throw std::runtime_error("passkeys are not supported on this platform");
    });
  }
  return plugin;
}

}  // namespace vora

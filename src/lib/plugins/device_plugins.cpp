#include "plugins/device_plugins.h"

#include <stdexcept>

#include "plugins/passkey_options.h"

namespace vora {

using plugins::Args;
using plugins::Command;
using plugins::DevicePlugin;
using plugins::json;

namespace {

Command fails_with(std::string name, std::string error) {
  return {std::move(name), [error = std::move(error)](const Args&) -> json {
            throw std::runtime_error(error);
          }};
}

constexpr const char* kNoPasskeys = "passkeys are not supported on this platform";

}  // namespace

std::unique_ptr<DevicePlugin> healthkit_plugin_init() {
  return std::make_unique<DevicePlugin>(
      "healthkit",
      std::vector<Command>{
          {"query_health_data",
           [](const Args& args) -> json {
             args.required_text("dataType");
             args.required_text("start");
             args.required_text("end");
             return json::array();
           }},
          {"request_health_authorization",
           [](const Args& args) -> json {
             args.text_list("types");
             return false;
           }},
      });
}

std::unique_ptr<DevicePlugin> contacts_plugin_init() {
  return std::make_unique<DevicePlugin>(
      "contacts", std::vector<Command>{
                      {"search_contacts",
                       [](const Args& args) -> json {
                         args.required_text("query");
                         return json::array();
                       }},
                      {"request_contacts_permission", [](const Args&) -> json { return false; }},
                  });
}

std::unique_ptr<DevicePlugin> messages_plugin_init() {
  return std::make_unique<DevicePlugin>(
      "messages", std::vector<Command>{
                      {"open_message_compose",
                       [](const Args& args) -> json {
                         args.required_text("to");
                         args.optional_text("body");
                         return nullptr;
                       }},
                  });
}

std::unique_ptr<DevicePlugin> audio_capture_plugin_init() {
  // Audio is captured on the desktop by the application's meeting capture commands; the status
  // here is the plugin's own and stays "idle" (nothing in the front end reads it on the desktop).
  return std::make_unique<DevicePlugin>(
      "audio-capture",
      std::vector<Command>{
          {"start_capture",
           [](const Args& args) -> json {
             args.required_text("sttApiKey");
             throw std::runtime_error("Use start_meeting_capture on desktop targets");
           }},
          fails_with("stop_capture", "Use stop_meeting_capture on desktop targets"),
          fails_with("pause_capture", "Use pause_meeting_capture on desktop targets"),
          fails_with("resume_capture", "Use resume_meeting_capture on desktop targets"),
          {"get_capture_status", [](const Args&) -> json { return json{{"status", "idle"}}; }},
      });
}

std::unique_ptr<DevicePlugin> passkeys_plugin_init() {
  return std::make_unique<DevicePlugin>(
      "passkeys",
      std::vector<Command>{
          {"passkey_register",
           [](const Args& args) -> json {
             args.record<plugins::RegisterOptions>("options", plugins::read_register_options);
             throw std::runtime_error(kNoPasskeys);
           }},
          {"passkey_authenticate",
           [](const Args& args) -> json {
             args.record<plugins::AuthenticateOptions>("options",
                                                       plugins::read_authenticate_options);
             throw std::runtime_error(kNoPasskeys);
           }},
          {"passkey_is_available", [](const Args&) -> json { return false; }},
      });
}

}  // namespace vora

// The passkeys plugin's option records, read from JSON by the JSON reader's rules: an object
// member by member in name order (unknown members skipped, null is a wrong type), then the
// first absent required field; or an array of the field values in table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/plugin_frame.h"

namespace vora::plugins {

struct AllowCredential {
  std::string id;
  std::vector<std::string> transports;
};

struct RegisterOptions {
  std::string challenge, rp_id, rp_name, user_id, user_name;
  std::string user_display_name;
  std::string user_verification = "preferred";
  std::string attestation = "none";
  std::uint64_t timeout_ms = 60000;
  std::vector<AllowCredential> exclude_credentials;
};

struct AuthenticateOptions {
  std::string challenge, rp_id;
  std::vector<AllowCredential> allow_credentials;
  std::string user_verification = "preferred";
  std::uint64_t timeout_ms = 60000;
};

// Each throws ReadError with the reader's text ("missing field `challenge`", ...).
AllowCredential read_allow_credential(const json& value);
RegisterOptions read_register_options(const json& value);
AuthenticateOptions read_authenticate_options(const json& value);

}  // namespace vora::plugins

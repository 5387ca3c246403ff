// The generated application context: the configuration record, the embedded front end, the
// default window icon, the package identity and the access authority, all compiled in.
//
// Threads: generate_app_context runs once, on the context thread (see src/lib/run.cpp); the
// result is read-only afterwards. Owns: nothing static; heap copies of the record's texts.
#pragma once

#include <stdexcept>
#include <string>

#include "host/core/assets.h"
#include "host/core/context.h"

namespace vora::configuration {

// A built-in value that does not parse. Construction stops; run exits with code 101.
class ContextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the whole context from the asset table's data, or throws ContextError. Reads no file,
// registry value or network resource.
host::ApplicationContext generate_app_context(const host::EmbeddedAssetData& assets);

// The main window's record, as the configuration holds it.
host::WindowConfig main_window_config();
host::AppConfig app_config();

// Deployment settings, fixed at build time (CMake cache variables).
struct BuildSettings {
  std::string_view app_identifier;
  std::string_view web_host;
  std::string_view update_endpoint;
  std::string_view update_pubkey;
  // The backend's, the partner service's and the model host's origins, space-separated.
  std::string_view connect_sources;
  // The same without the backend's: what stays when a backend named at run time replaces it.
  std::string_view service_sources;
};

// The pages' content-security policy: scripts only from the embedded front end (its inline
// scripts by hash, added by the host) with WebAssembly compilation, connections to the front
// end's own origin and `connect_sources` only, images and media also from data: and blob:
// addresses, workers from the front end and blob:, no plugins, frames or form posts elsewhere.
std::string content_policy(std::string_view connect_sources);
const BuildSettings& build_settings();

}  // namespace vora::configuration

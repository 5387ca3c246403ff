// The logging service ("log"): configures the host's logger when the App is built (standard
// output plus a file in the log directory, level filter, file-size limit) and answers the
// page's "plugin:log|log" invokes (which the access table grants no window).
//
// Threads: attach on the main thread; logging itself from any thread (host/core/log.h).
#pragma once

#include <memory>

#include "host/core/log.h"
#include "host/core/service.h"

namespace host {

struct LogServiceSettings {
  log::Level filter = log::Level::Trace;  // the service's own default; the program lowers it
  bool to_stdout = true;
  bool to_log_dir = true;
  std::size_t max_file_size = 40'000;
  std::string file_name;  // default: "<display name or identifier>.log"
};

std::unique_ptr<Service> make_log_service(LogServiceSettings settings);

}  // namespace host

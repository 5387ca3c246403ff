/*
 * Serves the page's two file reads through one shared path. A handler passes the page's path to
 * authorize_read, and only the path that comes back goes on to read_whole_file. A refusal or a
 * failed read is thrown as a runtime_error carrying its text.
 */
#include "host/services/fs/fs_service.h"

#include <stdexcept>

#include "host/core/app.h"
#include "host/services/fs/base_directories.h"
#include "host/services/fs/file_reader.h"
#include "host/services/fs/picked_paths.h"

namespace host::fs {

namespace {

class FsService final : public CommandService {
 public:
  FsService() : CommandService("fs") {
    add(
        "read_file", [this](App& app, const Invoke& invoke) { return read(app, invoke, false); },
        RunOn::Task);
    add(
        "read_text_file",
        [this](App& app, const Invoke& invoke) { return read(app, invoke, true); }, RunOn::Task);
  }

 private:
  json read(App& app, const Invoke& invoke, bool as_text) {
    std::string path = invoke.arg<std::string>("path");
    auto dirs = BaseDirectoryResolver::from_process(app.config().app_identifier);
    auto allowed = authorize_read(path, invoke.scope(), PickedPathAllowList::process(), dirs);
    if (!allowed.path) throw std::runtime_error(allowed.error);
    // Opens the authorized path, not the page's string, which goes along only to be named in an
    // error.
    auto outcome = read_whole_file(*allowed.path, path);
    if (!outcome.bytes) throw std::runtime_error(outcome.error);
    if (as_text) return decode_utf8_lossy(*outcome.bytes);
    json bytes = json::array();
    // The unsigned type keeps a byte such as 0xE9 at 233; a plain char may be negative.
    for (unsigned char b : *outcome.bytes) bytes.push_back(b);
    return bytes;
  }
};

}  // namespace

std::unique_ptr<host::Service> make_fs_service() { return std::make_unique<FsService>(); }

}  // namespace host::fs

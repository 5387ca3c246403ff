// Reading files the page names, for the file-system service (and any other reader of
// page-named paths): a read is allowed only for a file the user picked in this process
// (PickedPathAllowList) or one inside the scope values the invoke's grants carry; everything
// else is refused before the file is opened.
//
// Threads: any; blocking file I/O, so callers run it on a worker. Owns: nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/access/access_records.h"
#include "host/services/fs/base_directories.h"
#include "host/services/fs/picked_paths.h"

namespace host::fs {

struct ReadOutcome {
  std::optional<std::string> bytes;  // the whole file
  std::string error;                 // when bytes is empty
};

// The canonical path to open, or the refusal "forbidden path: <path>". `scope` is the invoke's
// scope JSON (Invoke::scope(), null when none).
struct Authorization {
  std::optional<std::filesystem::path> path;
  std::string error;
};
Authorization authorize_read(std::string_view path, const access::Json& scope,
                             const PickedPathAllowList& picked, const BaseDirectoryResolver& dirs);

// Reads the whole file; the error names the path and the system's reason
// ("failed to open file at path: /x with error: No such file or directory (os error 2)").
ReadOutcome read_whole_file(const std::filesystem::path& path, std::string_view shown_path);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (as the page's own UTF-8
// decoder does).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace host::fs

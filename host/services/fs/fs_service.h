// The file-system service ("plugin:fs|<command>"). The page holds two of its commands:
// read_file (answers the file's bytes as a list of numbers 0-255) and read_text_file (answers
// the file's text, decoded as UTF-8). Both take {path} and read only files the user picked in
// the open dialog in this process, or files inside the scope values of the invoke's grants
// (none in this program); any other path is refused with "forbidden path: <path>". Reads run
// on the worker pool, so a large file never holds up the window.
//
// Threads: handlers on workers. Owns: the base-directory resolver; the allow-list is the
// process's (PickedPathAllowList::process()).
#pragma once

#include <memory>

#include "host/core/service.h"

namespace host::fs {

std::unique_ptr<host::Service> make_fs_service();

}  // namespace host::fs

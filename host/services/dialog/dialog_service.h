// The dialog service ("dialog"): the open-file picker. Every path the user picks is added to
// the process's picked-path list, which is what the file-system service may then read.
// open {options: {title, multiple, directory, defaultPath, filters: [{name, extensions}]}}
// answers null when cancelled, the path, or (multiple) the list of paths.
//
// Threads: main thread; the answer comes when the user closes the picker.
#pragma once

#include <memory>

#include "host/core/service.h"

namespace host::dialog {

std::unique_ptr<Service> make_dialog_service();

}  // namespace host::dialog

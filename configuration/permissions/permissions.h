// The program's access-control data: the permission catalog of every host service and the
// capability of the main window, kept as reviewable JSON next to this file (catalog.json,
// main-window.json) and compiled into the program. From them the access authority is built
// once, while the application context is built.
//
// Threads: any; the functions build fresh values from constant data. Owns: nothing.
#pragma once

#include <memory>
#include <string_view>

#include "host/core/access/access_authority.h"

namespace vora::permissions {

// The embedded JSON texts.
std::string_view catalog_json();
std::string_view main_window_json();

// Each throws std::runtime_error when the embedded data is malformed; the context's
// construction then fails.
host::access::PermissionCatalog build_catalog();
host::access::AccessTable build_main_window_table(const host::access::PermissionCatalog&);
std::shared_ptr<const host::access::AccessAuthority> build_access_authority();

}  // namespace vora::permissions

// Test-only hooks of the shell (VORA_TEST_HOOKS builds only): the page served at
// /__test__/shell.html, which reports the shell's events and walks through the steps a host
// test releases one by one, and the "vora-shell-test" service it drives the shell with.
#pragma once

#ifdef VORA_TEST_HOOKS

#include <filesystem>
#include <memory>

#include "host/core/assets.h"
#include "host/core/service.h"

namespace vora::shell {

std::unique_ptr<host::AssetProvider> with_shell_test_page(
    std::unique_ptr<host::AssetProvider> inner);

// Commands: hide_window, window_visible, tray_state ({tooltip, items}), tray_changes {since}
// (every "<tooltip> | <listen entry>" the tray took from the first call on, with its unix ms
// "at"; those from index `since`), tray_menu {id},
// tray_event {button, state}, wait_step {name} (waits, on a worker, for the file
// <steps>/<name>; its content when it appeared within 60 s, else false).
std::unique_ptr<host::Service> make_shell_test_service(std::filesystem::path steps_dir);

}  // namespace vora::shell

#endif

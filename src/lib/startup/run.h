// The desktop program from its entry to the end of its event loop.
//
// Threads: the main thread; the context is built on a thread of its own (8 MiB stack) while
// this one waits.
#pragma once

#include <string>
#include <vector>

#include "host/core/app.h"

namespace vora {

// Registers the fifteen host services in order, manages a fresh MeetingCaptureState, installs
// the menu-event handler, the setup step and the invoke dispatcher, builds the application
// context on its own thread and runs the host. Returns the process exit code: 0 for the normal
// ends (window closed, second launch), 101 for a failed start-up.
int run(std::vector<std::string> args);

// The builder with everything `run` registers, without the context (tests inspect it).
host::AppBuilder make_builder(std::vector<std::string> args);

// Builds the context on a thread with an 8 MiB stack; on failure writes one line on standard
// error and returns nothing (the caller exits with 101).
std::optional<host::ApplicationContext> build_context_on_thread();

}  // namespace vora

// The invoke dispatcher: every invoke the bridge does not route to a host service comes here.
//
// Returns false, leaving the invoke unanswered, for a name that is not one of the 24 commands
// (the router then rejects it with "Command <name> not found"). Otherwise returns true and the
// invoke is answered exactly once: before returning for commands that run in the dispatcher,
// from the worker pool for the tasks, from their lane for the child-lane commands. A missing or
// mistyped argument rejects with the bridge's argument error and runs nothing.
//
// Threads: called on the thread that delivers invokes (the main thread).
#pragma once

#include <memory>

#include "commands/command_host.h"
#include "commands/command_table.h"
#include "host/core/invoke.h"

namespace host {
class App;
}

namespace vora::commands {

// What `run` installs as the application's invoke dispatcher.
bool dispatch_command(host::App& app, host::Invoke invoke);

// The same against any CommandHost (tests drive it with a fake one). `host` is kept alive by
// the tasks that use it.
bool dispatch_command(const std::shared_ptr<CommandHost>& host, host::Invoke invoke);

// The refusal of a child-lane command while a call with other arguments is still running:
// "<command> is busy: an earlier call is still running".
std::string busy_message(std::string_view command);

// Reads the arguments of `command` from `args` and runs its body on the calling thread.
// Throws host::ArgumentError for a missing or mistyped argument.
CommandResult run_command(Command command, const nlohmann::json& args, CommandHost& host);

}  // namespace vora::commands

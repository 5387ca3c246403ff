// Child processes of the desktop commands, started without a command interpreter.
//
// run_process: empty standard input, standard output and error captured, waited for on the
// calling thread (a worker), and killed with its whole process group once the time limit
// passes, so a hung child never holds a worker for good.
// launch_detached: hands an item to a program (the URL opener) without waiting for it; a
// reaper thread collects the child when it ends.
//
// Threads: any. Owns: nothing after return (run_process has reaped its child).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vora::platform {

struct ProcessOutput {
  std::string standard_output;  // raw bytes
  std::string standard_error;   // raw bytes
  int exit_status = 0;          // the exit code, or 128 + the signal number
};

struct ProcessError {
  std::string message;  // "<system message> (os error N)" or the time-limit text
};

using ProcessResult = std::variant<ProcessOutput, ProcessError>;

// The system's message for `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

// Runs `program` (looked up on PATH) with `arguments` and waits for it to exit, at most
// `time_limit`. A child that cannot be started gives its os_error_text; one that outlives the
// limit is killed (with its process group) and gives
// "<program> did not finish within <N> seconds and was stopped".
ProcessResult run_process(std::string_view program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit);

// Starts `program` with `arguments` and returns at once; nullopt-like empty text on success,
// otherwise the os_error_text of the failed start. Standard input is empty; output goes to
// the host's own streams.
std::string launch_detached(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace vora::platform

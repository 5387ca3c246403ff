// The host's logger: every native log line goes through here. The logging service configures
// its targets (standard output, a file in the log directory), its level filter and the file's
// size limit; until then lines go to standard error at level Info and above.
//
// Threads: any; lines are written whole under one lock. Owns: the open log file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error };

std::string_view level_name(Level);

struct Settings {
  Level filter = Level::Info;
  bool to_stdout = true;
  // Directory for the log file; none writes no file.
  std::optional<std::filesystem::path> file_dir;
  std::string file_name = "vora.log";
  // When the file would grow past this many bytes it is rotated: the current file becomes
  // "<name>.1" (replacing an older one) and a fresh file is started.
  std::size_t max_file_size = 40'000;
};

void configure(const Settings&);
// Flushes and closes the file; later lines go to standard error again.
void shutdown();
bool enabled(Level);

// Writes one line "<time> [LEVEL] [target] message" (target "app_lib" when empty). Messages
// carry their bracketed area tag themselves: "[meeting] capture started".
void write(Level, std::string_view target, std::string_view message);

inline void trace(std::string_view message, std::string_view target = {}) {
  write(Level::Trace, target, message);
}
inline void debug(std::string_view message, std::string_view target = {}) {
  write(Level::Debug, target, message);
}
inline void info(std::string_view message, std::string_view target = {}) {
  write(Level::Info, target, message);
}
inline void warn(std::string_view message, std::string_view target = {}) {
  write(Level::Warn, target, message);
}
inline void error(std::string_view message, std::string_view target = {}) {
  write(Level::Error, target, message);
}

}  // namespace host::log

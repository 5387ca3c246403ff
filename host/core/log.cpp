/*
 * Formats log lines and sends them to standard error, or once configured to standard output and a
 * size-limited file. One process-wide logger holds the settings, the open file and a running byte
 * count, all guarded by its mutex. Configuring opens the file, each write may rotate it first, and
 * shutting down restores the defaults.
 */
#include "host/core/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

namespace host::log {

namespace {

struct Logger {
  std::mutex mutex;
  Settings settings;
  bool configured = false;
  std::ofstream file;
  std::filesystem::path file_path;
  std::size_t file_size = 0;

  // Takes no lock itself: the mutex is not recursive and the caller already holds it. The same
  // goes for rotate().
  void open_file() {
    file.close();
    file_size = 0;
    if (!settings.file_dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*settings.file_dir, ec);
    file_path = *settings.file_dir / settings.file_name;
    file.open(file_path, std::ios::app | std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "[log] cannot open %s\n", file_path.c_str());
      return;
    }
    auto size = std::filesystem::file_size(file_path, ec);
    // The file is opened for appending, so bytes left by earlier runs count towards the limit.
    file_size = ec ? 0 : std::size_t(size);
  }

  void rotate() {
    file.close();
    std::error_code ec;
    auto old = file_path;
    old += ".1";
    // The file is closed before it is renamed, and reopening the old path then starts a new one.
    std::filesystem::rename(file_path, old, ec);
    file.open(file_path, std::ios::trunc | std::ios::binary);
    file_size = 0;
  }
};

Logger& logger() {
  static Logger* instance = new Logger;  // never destroyed: tasks may log during exit
  return *instance;
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  auto seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
  return text;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

void configure(const Settings& settings) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.settings = settings;
  l.configured = true;
  l.open_file();
}

void shutdown() {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.file.close();
  l.configured = false;
  // Puts the filter back to its default along with the targets.
  l.settings = Settings{};
}

bool enabled(Level level) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  return level >= l.settings.filter;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  // Checked again under this lock, since the filter may have changed after a caller asked
  // enabled().
  if (level < l.settings.filter) return;
  std::string line = timestamp();
  line += " [";
  line += level_name(level);
  line += "] [";
  line += target.empty() ? std::string_view("app_lib") : target;
  line += "] ";
  line += message;
  line += '\n';
  if (!l.configured) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  if (l.settings.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (l.file.is_open()) {
    // With a limit of 40000, a file of 39990 bytes rotates before a 20-byte line. An empty file
    // never rotates, so a single line longer than the limit is still written whole.
    if (l.file_size > 0 && l.file_size + line.size() > l.settings.max_file_size) l.rotate();
    l.file.write(line.data(), std::streamsize(line.size()));
    l.file.flush();
    l.file_size += line.size();
  }
}

}  // namespace host::log

#pragma once

// The stand-in's time stamps as text. Header-only, so that a test program writing the times
// the stand-in reads and compares (the host's sync test) uses the same form without linking
// the stand-in.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace standin {

// "YYYY-MM-DDTHH:MM:SS.fffZ" (UTC) of a time in milliseconds since the epoch.
inline std::string iso_of_ms(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace standin

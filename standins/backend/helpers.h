#pragma once

// Small helpers the route files share: the clock and random identifiers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Seconds since the epoch.
inline int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Milliseconds since the epoch.
inline int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lower-case hex of `bytes` (twice as many digits).
std::string to_hex(std::string_view bytes);

// `bytes` random bytes from the system's generator, as lower-case hex (twice as many digits);
// throws std::runtime_error when no random bytes can be had.
std::string random_hex(std::size_t bytes);

}  // namespace standin

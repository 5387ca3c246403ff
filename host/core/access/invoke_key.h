// The per-process invoke key. The host makes one at start-up, puts it into the bridge script of
// the top frame only, and every invoke must carry it: an invoke with another key runs nothing.
// The key is never logged; comparisons take the same time wherever the texts differ.
//
// Threads: any; immutable. Owns: the key text.
#pragma once

#include <string>
#include <string_view>

namespace host::access {

class InvokeKey {
 public:
  // 32 bytes from the system's random source, as 64 lower-case hex digits. Aborts when the
  // system cannot give random bytes (the host must not run with a guessable key).
  static InvokeKey generate();
  explicit InvokeKey(std::string value) : m_value(std::move(value)) {}

  // For the injected script only.
  const std::string& value() const { return m_value; }
  bool matches(std::string_view presented) const;

 private:
  std::string m_value;
};

// Equal texts, in time that depends only on the lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace host::access

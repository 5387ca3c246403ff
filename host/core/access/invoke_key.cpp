#include "host/core/access/invoke_key.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace host::access {

InvokeKey InvokeKey::generate() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::fputs("no random source for the invoke key\n", stderr);
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0xf];
  }
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view presented) const {
  return constant_time_equals(m_value, presented);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Walk the longer text whole; a length difference counts as a difference without an early
  // return. The volatile accumulator keeps the compiler from shortcutting the loop.
  std::size_t length = a.size() > b.size() ? a.size() : b.size();
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff = diff | static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace host::access

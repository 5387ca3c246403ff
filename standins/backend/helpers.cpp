/*
 * Writes bytes as lower-case hex text, and draws random bytes from OpenSSL to be written that way.
 */
#include "helpers.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace standin {

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High four bits first, so byte 0x2f becomes "2f".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  return to_hex(raw);
}

}  // namespace standin

// Fuzz target: the update package's signature check. The input is split at its first NUL
// into a signature file text and the package bytes; both go through the outer base64 step and
// the verifier with a fixed key, and the first part is also read as a public-key file.
// Nothing here may crash, hang or read out of bounds, and nothing may verify without the
// secret key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/services/updater/minisign.h"

namespace {

const host::updater::MinisignPublicKey& key() {
  static const host::updater::MinisignPublicKey k = [] {
    // A public key whose secret key nobody has.
    std::string error;
    auto parsed = host::updater::parse_public_key(
        "untrusted comment: minisign public key FE7D7E5E4C49AC1B\n"
        "RWQbrElMXn59/uOnU8vWnQKuuj5yd7b0FEpQK57qjgqfl5Xk+oCr+fHY\n",
        &error);
    if (!parsed) std::abort();
    return *parsed;
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('\0');
  std::string_view signature = input.substr(0, split);
  std::string_view package =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()),
                                      package.size());
  if (!host::updater::verify(key(), signature, bytes)) std::abort();
  if (auto decoded = host::updater::decode_base64(signature))
    if (!host::updater::verify(key(), *decoded, bytes)) std::abort();
  std::string error;
  (void)host::updater::parse_public_key(signature, &error);
  (void)host::updater::parse_public_key_setting(signature, &error);
  (void)host::updater::trusted_comment(signature);
  return 0;
}

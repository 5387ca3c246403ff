// Verifies minisign signatures of update packages with libsodium.
//
// The public key setting is base64 of the two-line public-key file ("untrusted comment: ..."
// and base64 of "Ed" + key id (8 bytes) + Ed25519 key (32 bytes)). A package's signature (the
// feed's "signature") is base64 of its whole ".sig" file: an untrusted comment, base64 of the
// algorithm ("Ed": over the bytes, "ED": over their BLAKE2b-512 digest) + key id + signature,
// a trusted comment, and base64 of the global signature over the signature and the trusted
// comment's text. Both signatures must verify.
//
// Threads: any; pure functions. Nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace host::updater {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Standard base64 (RFC 4648 with padding); nothing when `text` is not such base64. Line breaks
// and surrounding spaces are ignored.
std::optional<std::string> decode_base64(std::string_view text);

// Parses the public-key file text (after the setting's outer base64 is removed); nothing when
// it is malformed. `error` receives the failure text.
std::optional<MinisignPublicKey> parse_public_key(std::string_view key_file, std::string* error);

// The setting's form: base64 of the key file.
std::optional<MinisignPublicKey> parse_public_key_setting(std::string_view setting,
                                                          std::string* error);

// A signature check over data handed over piece by piece, so that a package of any size is
// verified without being held in memory: "ED" hashes the data with BLAKE2b-512 as it comes,
// "Ed" (legacy) hashes it into the Ed25519 challenge as it comes and checks the signature's
// equation at the end.
class SignatureCheck {
 public:
  // Reads `signature_file` (the ".sig" text) for `key`: a check ready for the data, or the
  // failure text of a malformed, unsupported or foreign signature.
  static std::variant<SignatureCheck, std::string> begin(const MinisignPublicKey& key,
                                                         std::string_view signature_file);
  void update(std::span<const std::uint8_t> data);
  // The failure text, or nothing when both the signature and the global signature verify.
  std::optional<std::string> finish();

  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;
  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;
  ~SignatureCheck();

 private:
  struct State;
  explicit SignatureCheck(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// Verifies `signature_file` (the ".sig" text) over `data` with `key`. Returns the failure text,
// or nothing when both the signature and the global signature verify.
std::optional<std::string> verify(const MinisignPublicKey& key, std::string_view signature_file,
                                  std::span<const std::uint8_t> data);

// The trusted comment of a signature file that verify() accepted (empty when none).
std::string trusted_comment(std::string_view signature_file);

}  // namespace host::updater

/*
 * Reads minisign public keys and signature files and verifies data against them with libsodium,
 * whole or piece by piece. SignatureCheck::begin parses the signature file, matches its key id and
 * starts a hash, update feeds the data to it, and finish checks first the data's signature and
 * then the global one over the trusted comment. Both signature kinds hash as the data arrives, so
 * it need not be held in memory. Failures come back as text; an empty result from finish or verify
 * means success.
 */
#include "host/services/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// With libsodium's 64-byte signatures and 32-byte keys, this is 74 bytes and the key blob below
// 42.
constexpr std::size_t kSignatureBlob = 2 + 8 + crypto_sign_BYTES;  // algorithm, key id, sig
constexpr std::size_t kKeyBlob = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

// sodium_init returns 0 the first time, 1 if already done and -1 on failure. The static keeps the
// first result for all later calls.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, each without its "\r"; trailing empty lines are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // "a\r\nb\n\n" gives "a", "b" and an empty line, which is then dropped. Empty lines in the
  // middle stay, so the callers' line numbers hold. The views point into `text`, which must
  // outlive them.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The exact size is what makes the fixed offsets in the later copies valid.
std::optional<std::string> decode_exact(std::string_view text, std::size_t size) {
  auto bytes = decode_base64(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  // Four characters hold three bytes; the extra 3 leave room for an incomplete last group.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // The decoder skips line breaks inside the text and stops at any other foreign character.
  // Comparing `end` with the end of the text keeps a valid beginning with something else behind it
  // from being accepted.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Expects exactly two lines, the comment and the base64 key. `error` may be null and is written
// only on failure.
std::optional<MinisignPublicKey> parse_public_key(std::string_view key_file, std::string* error) {
  auto fail = [error](std::string_view text) -> std::optional<MinisignPublicKey> {
    if (error) *error = text;
    return std::nullopt;
  };
  auto lines = lines_of(key_file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail(kInvalidEncoding);
  auto blob = decode_exact(lines[1], kKeyBlob);
  if (!blob) return fail(kInvalidEncoding);
  if (blob->compare(0, 2, "Ed") != 0) return fail(kUnexpectedAlgorithm);
  MinisignPublicKey key;
  // Layout of the blob: bytes 0-1 the algorithm, 2-9 the key id, 10-41 the key.
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

std::optional<MinisignPublicKey> parse_public_key_setting(std::string_view setting,
                                                          std::string* error) {
  // The setting is a whole key file encoded once more, so base64 is undone twice: here for the
  // file, then in parse_public_key for its key line.
  auto text = decode_base64(setting);
  if (!text) {
    if (error) *error = kInvalidEncoding;
    return std::nullopt;
  }
  return parse_public_key(*text, error);
}

namespace {

// Ed25519's group order L, little-endian.
constexpr unsigned char kGroupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// A scalar below L (the only encoding of S that verification accepts).
bool canonical_scalar(const unsigned char* s) {
  // The numbers are little-endian, so the comparison starts at byte 31, and the first byte that
  // differs decides. A top byte of 0x0f is below 0x10 and passes at once; a number equal to L is
  // refused.
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kGroupOrder[i]) return true;
    if (s[i] > kGroupOrder[i]) return false;
  }
  return false;
}

// Ed25519 verification given h = SHA-512(R || A || M): [S]B - [h mod L]A must equal R.
bool ed25519_equation_holds(const unsigned char* signature, const unsigned char* public_key,
                            const unsigned char* challenge) {
  const unsigned char* r = signature;
  const unsigned char* s = signature + 32;
  // Beyond the range of S, both points must be properly encoded, on the curve and in the main
  // subgroup.
  if (!canonical_scalar(s) || crypto_core_ed25519_is_valid_point(public_key) != 1 ||
      crypto_core_ed25519_is_valid_point(r) != 1)
    return false;
  unsigned char k[32], sb[32], ka[32], check[32];
  // Reduces the 64-byte hash modulo L to a 32-byte scalar.
  crypto_core_ed25519_scalar_reduce(k, challenge);
  // The "noclamp" forms use the scalars as they are; clamping would change their bits and the
  // equation would no longer hold.
  if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 ||
      crypto_scalarmult_ed25519_noclamp(ka, k, public_key) != 0 ||
      crypto_core_ed25519_sub(check, sb, ka) != 0)
    return false;
  return sodium_memcmp(check, r, 32) == 0;
}

}  // namespace

// What begin hands on to update and finish. Only one of the two hash states is set up, `blake`
// when prehashed and `sha` otherwise, so each later step must branch on the same flag.
struct SignatureCheck::State {
  MinisignPublicKey key;
  bool prehashed = false;
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::array<unsigned char, crypto_sign_BYTES> global{};
  std::string comment;
  crypto_generichash_state blake;
  crypto_hash_sha512_state sha;
};

SignatureCheck::SignatureCheck(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SignatureCheck::SignatureCheck(SignatureCheck&&) noexcept = default;
SignatureCheck& SignatureCheck::operator=(SignatureCheck&&) noexcept = default;
// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
SignatureCheck::~SignatureCheck() = default;

std::variant<SignatureCheck, std::string> SignatureCheck::begin(const MinisignPublicKey& key,
                                                                std::string_view signature_file) {
  if (!sodium_ready()) return std::string(kVerificationFailed);
  auto lines = lines_of(signature_file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::string(kInvalidEncoding);
  auto blob = decode_exact(lines[1], kSignatureBlob);
  auto global = decode_exact(lines[3], crypto_sign_BYTES);
  if (!blob || !global) return std::string(kInvalidEncoding);

  auto state = std::make_unique<State>();
  // The two tags differ only in case: "ED" signs a BLAKE2b hash of the data, "Ed" the data itself.
  if (blob->compare(0, 2, "ED") == 0)
    state->prehashed = true;
  else if (blob->compare(0, 2, "Ed") == 0)
    state->prehashed = false;
  else
    return std::string(kUnsupportedAlgorithm);
  // Lets a signature made with another key be reported as such, instead of as a failed
  // verification.
  if (std::memcmp(blob->data() + 2, key.key_id.data(), 8) != 0) return std::string(kOtherKey);
  state->key = key;
  std::memcpy(state->signature.data(), blob->data() + 10, crypto_sign_BYTES);
  std::memcpy(state->global.data(), global->data(), crypto_sign_BYTES);
  state->comment = std::string(lines[2].substr(kTrusted.size()));
  if (state->prehashed) {
    // The output length is part of BLAKE2b's setup, so finish must ask for the same 64 bytes.
    crypto_generichash_init(&state->blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  } else {
    // The challenge hashes R and the public key before the data.
    crypto_hash_sha512_init(&state->sha);
    crypto_hash_sha512_update(&state->sha, state->signature.data(), 32);
    crypto_hash_sha512_update(&state->sha, state->key.key.data(), state->key.key.size());
  }
  return SignatureCheck(std::move(state));
}

// Piece sizes make no difference to the result, but the pieces must come in order, after begin and
// before finish.
void SignatureCheck::update(std::span<const std::uint8_t> data) {
  if (m_state->prehashed)
    crypto_generichash_update(&m_state->blake, data.data(), data.size());
  else
    crypto_hash_sha512_update(&m_state->sha, data.data(), data.size());
}

// Closes the running hash, so it is called once, after the last update.
std::optional<std::string> SignatureCheck::finish() {
  State& st = *m_state;
  bool verified;
  if (st.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&st.blake, digest, sizeof digest);
    // The signature covers the 64-byte digest here, so the one-shot check fits.
    verified = crypto_sign_verify_detached(st.signature.data(), digest, sizeof digest,
                                           st.key.key.data()) == 0;
  } else {
    unsigned char challenge[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&st.sha, challenge);
    // libsodium's one-shot check would need the whole data in memory, so the equation is worked
    // out from the finished hash.
    verified = ed25519_equation_holds(st.signature.data(), st.key.key.data(), challenge);
  }
  if (!verified) return std::string(kVerificationFailed);

  // The global signature covers the signature and the trusted comment's text.
  std::vector<unsigned char> signed_text(st.signature.begin(), st.signature.end());
  // A comment of 20 bytes gives 64 + 20 = 84 signed bytes; the "trusted comment: " prefix is not
  // among them.
  signed_text.insert(signed_text.end(), st.comment.begin(), st.comment.end());
  if (crypto_sign_verify_detached(st.global.data(), signed_text.data(), signed_text.size(),
                                  st.key.key.data()) != 0)
    return std::string(kVerificationFailed);
  return std::nullopt;
}

// For data already in memory: the same three steps in one call, with an error from begin returned
// before any data is hashed.
std::optional<std::string> verify(const MinisignPublicKey& key, std::string_view signature_file,
                                  std::span<const std::uint8_t> data) {
  auto check = SignatureCheck::begin(key, signature_file);
  if (auto* error = std::get_if<std::string>(&check)) return *error;
  auto& running = std::get<SignatureCheck>(check);
  running.update(data);
  return running.finish();
}

// Only reads the text and checks no signature, so the comment is proven only once finish or verify
// has succeeded for the same file. Empty when the third line is absent or lacks the prefix.
std::string trusted_comment(std::string_view signature_file) {
  auto lines = lines_of(signature_file);
  if (lines.size() < 3 || !lines[2].starts_with(kTrusted)) return {};
  return std::string(lines[2].substr(kTrusted.size()));
}

}  // namespace host::updater

#include "host/services/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace host::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureBlob = 2 + 8 + crypto_sign_BYTES;  // algorithm, key id, sig
constexpr std::size_t kKeyBlob = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, each without its "\r"; trailing empty lines are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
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
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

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
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

std::optional<MinisignPublicKey> parse_public_key_setting(std::string_view setting,
                                                          std::string* error) {
  auto text = decode_base64(setting);
  if (!text) {
    if (error) *error = kInvalidEncoding;
    return std::nullopt;
  }
  return parse_public_key(*text, error);
}

std::optional<std::string> verify(const MinisignPublicKey& key, std::string_view signature_file,
                                  std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::string(kVerificationFailed);
  auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::string(kInvalidEncoding);
  auto blob = decode_exact(lines[1], kSignatureBlob);
  auto global = decode_exact(lines[3], crypto_sign_BYTES);
  if (!blob || !global) return std::string(kInvalidEncoding);

  bool prehashed;
  if (blob->compare(0, 2, "ED") == 0)
    prehashed = true;
  else if (blob->compare(0, 2, "Ed") == 0)
    prehashed = false;
  else
    return std::string(kUnsupportedAlgorithm);
  if (std::memcmp(blob->data() + 2, key.key_id.data(), 8) != 0) return std::string(kOtherKey);

  const auto* signature = reinterpret_cast<const unsigned char*>(blob->data() + 10);
  int verified;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof digest);
    crypto_generichash_update(&state, data.data(), data.size());
    crypto_generichash_final(&state, digest, sizeof digest);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return std::string(kVerificationFailed);

  // The global signature covers the signature and the trusted comment's text.
  auto comment = lines[2].substr(kTrusted.size());
  std::vector<unsigned char> signed_text(signature, signature + crypto_sign_BYTES);
  signed_text.insert(signed_text.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  signed_text.data(), signed_text.size(), key.key.data()) != 0)
    return std::string(kVerificationFailed);
  return std::nullopt;
}

std::string trusted_comment(std::string_view signature_file) {
  auto lines = lines_of(signature_file);
  if (lines.size() < 3 || !lines[2].starts_with(kTrusted)) return {};
  return std::string(lines[2].substr(kTrusted.size()));
}

}  // namespace host::updater

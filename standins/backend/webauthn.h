#pragma once

// WebAuthn verification for the backend stand-in: registration ("none" attestation with an
// ES256 credential key) and assertions, checked for real with OpenSSL and libcbor.

#include <cstdint>
#include <optional>
#include <string>

namespace standin::webauthn {

// Unpadded base64url, both ways; decode returns nullopt for text that is not base64url.
std::string base64url_encode(const std::string& bytes);
std::optional<std::string> base64url_decode(const std::string& text);

std::string sha256(const std::string& data);

// What a registration proves once verified.
struct NewCredential {
  std::string credential_id;  // raw bytes
  std::string public_key;     // 65 bytes: 0x04 || x || y (P-256)
  uint32_t sign_count = 0;
};

// What the relying party expects of a ceremony.
struct Expected {
  std::string type;       // "webauthn.create" or "webauthn.get"
  std::string challenge;  // base64url text as sent in the options
  std::string origin;     // e.g. "http://localhost:8787"
  std::string rp_id;      // e.g. "localhost"
};

// Each returns the reason of a refusal in `error` (English, for the error answer).
std::optional<NewCredential> verify_registration(const std::string& client_data_json,
                                                 const std::string& attestation_object,
                                                 const Expected& expected, std::string& error);

// Verifies an assertion with the stored key; on success returns the authenticator's new
// signature counter.
std::optional<uint32_t> verify_assertion(const std::string& client_data_json,
                                         const std::string& authenticator_data,
                                         const std::string& signature,
                                         const std::string& public_key, uint32_t stored_count,
                                         const Expected& expected, std::string& error);

}  // namespace standin::webauthn

/*
 * Checks the two WebAuthn ceremonies, registering a passkey and signing in with it, and holds the
 * base64url and SHA-256 helpers they rest on. Both verifiers take raw bytes and test the client
 * data first, then the head of the authenticator data, before any key work. Registration goes on
 * to dig the public key out of nested CBOR and returns it as a 65-byte point; sign-in takes that
 * point back as public_key and checks a signature with it. No state is kept between calls, so the
 * challenge, the stored key and the counter come from the caller. A refusal is an empty optional
 * with its reason in error, which stays untouched on success.
 */
#include "webauthn.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace standin::webauthn {

namespace {

// Masks for the flags byte at offset 32 of the authenticator data. A value of 0x41 sets both: the
// user was present and a credential follows the head.
constexpr uint8_t kUserPresent = 0x01;
constexpr uint8_t kAttestedData = 0x40;

// cbor_decref wants the address of a pointer and may null it, so the deleter hands over its own
// by-value copy. Items reached through a parent are borrowed and must not be wrapped in a CborPtr
// of their own.
struct CborFree {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
using CborPtr = std::unique_ptr<cbor_item_t, CborFree>;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A CBOR integer as a signed number, or nullopt for any other item.
std::optional<int64_t> cbor_int(const cbor_item_t* item) {
  if (cbor_isa_uint(item)) return static_cast<int64_t>(cbor_get_int(item));
  // CBOR stores a negative number n as -1 - n, so the ES256 identifier -7 arrives as 6 and comes
  // back as -1 - 6.
  if (cbor_isa_negint(item)) return -1 - static_cast<int64_t>(cbor_get_int(item));
  return std::nullopt;
}

std::optional<std::string> cbor_bytes(const cbor_item_t* item) {
  // An indefinite-length string is a list of chunks without one contiguous buffer, so only
  // definite ones can be copied from the handle.
  if (!cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(cbor_bytestring_handle(item)),
                     cbor_bytestring_length(item));
}

std::optional<std::string> cbor_text(const cbor_item_t* item) {
  if (!cbor_isa_string(item) || !cbor_string_is_definite(item)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(cbor_string_handle(item)),
                     cbor_string_length(item));
}

// The P-256 key of a public key point, checked to lie on the curve.
PkeyPtr p256_key(const std::string& point) {
  // An uncompressed point is the byte 0x04, then 32 bytes of X and 32 of Y: 65 in all. Compressed
  // forms are refused here.
  if (point.size() != 65 || point[0] != 0x04) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                      OSSL_PARAM_BLD_free);
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                 OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  // Takes ownership at once, so the key is freed on the failed check below too.
  PkeyPtr key(raw);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
  // Building a key from parameters is not relied on to prove the point valid; this explicit check
  // does that for both ceremonies.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

// The client data's type, challenge and origin against what the ceremony expects.
bool check_client_data(const std::string& client_data_json, const Expected& expected,
                       std::string& error) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so falls into the refusal below.
  const auto data = nlohmann::json::parse(client_data_json, nullptr, false);
  if (!data.is_object()) {
    error = "client data is not JSON";
    return false;
  }
  if (data.value("type", "") != expected.type) {
    error = "wrong ceremony type";
    return false;
  }
  const std::string challenge = data.value("challenge", "");
  // The lengths must be compared first, because sodium_memcmp reads the same number of bytes from
  // both sides. It compares in constant time. Both challenges are compared in their encoded text
  // form, without decoding.
  if (challenge.size() != expected.challenge.size() ||
      sodium_memcmp(challenge.data(), expected.challenge.data(), challenge.size()) != 0) {
    error = "challenge does not match";
    return false;
  }
  if (data.value("origin", "") != expected.origin) {
    error = "origin does not match";
    return false;
  }
  if (data.value("crossOrigin", false)) {
    error = "cross-origin ceremonies are not accepted";
    return false;
  }
  return true;
}

bool check_auth_data_head(const std::string& auth_data, const Expected& expected,
                          std::string& error) {
  // The fixed head is 32 bytes of relying party hash, 1 of flags and 4 of counter, 37 together.
  // Later reads at offsets 32 to 36, including those in counter_of, depend on this test having
  // passed.
  if (auth_data.size() < 37) {
    error = "authenticator data too short";
    return false;
  }
  if (auth_data.compare(0, 32, sha256(expected.rp_id)) != 0) {
    error = "relying party does not match";
    return false;
  }
  if (!(static_cast<uint8_t>(auth_data[32]) & kUserPresent)) {
    error = "user was not present";
    return false;
  }
  return true;
}

// Reads the big-endian counter at offsets 33 to 36: bytes 00 00 01 02 give 258. The casts through
// uint8_t stop bytes above 0x7f from being sign-extended.
uint32_t counter_of(const std::string& auth_data) {
  return (uint32_t(uint8_t(auth_data[33])) << 24) | (uint32_t(uint8_t(auth_data[34])) << 16) |
         (uint32_t(uint8_t(auth_data[35])) << 8) | uint32_t(uint8_t(auth_data[36]));
}

// The EC2 / ES256 / P-256 COSE key as an uncompressed point.
std::optional<std::string> cose_es256_point(const cbor_item_t* map, std::string& error) {
  if (!cbor_isa_map(map)) {
    error = "credential key is not a COSE map";
    return std::nullopt;
  }
  std::optional<int64_t> kty, alg, crv;
  std::optional<std::string> x, y;
  const cbor_pair* pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i) {
    auto label = cbor_int(pairs[i].key);
    if (!label) continue;
    // COSE labels: 1 is the key type, 3 the algorithm, -1 the curve, -2 and -3 the coordinates.
    // Other labels are ignored, and a repeated one overwrites the earlier value.
    switch (*label) {
      case 1:
        kty = cbor_int(pairs[i].value);
        break;
      case 3:
        alg = cbor_int(pairs[i].value);
        break;
      case -1:
        crv = cbor_int(pairs[i].value);
        break;
      case -2:
        x = cbor_bytes(pairs[i].value);
        break;
      case -3:
        y = cbor_bytes(pairs[i].value);
        break;
      default:
        break;
    }
  }
  // An empty optional never equals a number, so a missing or wrongly typed field is refused along
  // with a wrong one. The exact 32-byte lengths guarantee the 65 bytes p256_key expects.
  if (kty != 2 || alg != -7 || crv != 1 || !x || !y || x->size() != 32 || y->size() != 32) {
    error = "only ES256 keys on P-256 are accepted";
    return std::nullopt;
  }
  return std::string(1, '\x04') + *x + *y;
}

}  // namespace

std::string base64url_encode(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length from libsodium counts a closing NUL, dropped here: 3 bytes need 5 places
  // and leave 4 characters.
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> base64url_decode(const std::string& text) {
  // Decoding never grows the text, so its own length is room enough. Padding, whitespace or any
  // other foreign character makes the whole decode fail, since no characters are set to be ignored
  // and no end pointer is passed.
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string sha256(const std::string& data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::optional<NewCredential> verify_registration(const std::string& client_data_json,
                                                 const std::string& attestation_object,
                                                 const Expected& expected, std::string& error) {
  if (!check_client_data(client_data_json, expected, error)) return std::nullopt;
  cbor_load_result loaded{};
  CborPtr root(cbor_load(reinterpret_cast<const unsigned char*>(attestation_object.data()),
                         attestation_object.size(), &loaded));
  if (!root || loaded.error.code != CBOR_ERR_NONE || !cbor_isa_map(root.get())) {
    error = "attestation object is not CBOR";
    return std::nullopt;
  }
  std::optional<std::string> fmt, auth_data;
  // Borrowed from root, which must stay alive while this is used.
  const cbor_item_t* statement = nullptr;
  const cbor_pair* pairs = cbor_map_handle(root.get());
  for (size_t i = 0; i < cbor_map_size(root.get()); ++i) {
    auto name = cbor_text(pairs[i].key);
    if (name == "fmt") fmt = cbor_text(pairs[i].value);
    if (name == "authData") auth_data = cbor_bytes(pairs[i].value);
    if (name == "attStmt") statement = pairs[i].value;
  }
  // The options ask for no attestation, so the statement must be the empty "none" one.
  if (fmt != "none" || !statement || !cbor_isa_map(statement) || cbor_map_size(statement) != 0) {
    error = "unsupported attestation";
    return std::nullopt;
  }
  if (!auth_data || !check_auth_data_head(*auth_data, expected, error)) {
    // The head check is skipped when the bytes are absent, so the reason is set here; otherwise
    // the check has already written its own.
    if (!auth_data) error = "attestation has no authenticator data";
    return std::nullopt;
  }
  const std::string& data = *auth_data;
  // 55 is the 37-byte head plus a 16-byte authenticator model id and a 2-byte credential id
  // length.
  if (!(static_cast<uint8_t>(data[32]) & kAttestedData) || data.size() < 55) {
    error = "no credential in the authenticator data";
    return std::nullopt;
  }
  const size_t id_length = (size_t(uint8_t(data[53])) << 8) | size_t(uint8_t(data[54]));
  // The extra 1 demands at least one byte of key after the id. With an id length of 32, the key
  // starts at offset 87 and the data must hold 88 bytes or more.
  if (id_length == 0 || id_length > 1023 || data.size() < 55 + id_length + 1) {
    error = "bad credential id";
    return std::nullopt;
  }
  NewCredential credential;
  credential.credential_id = data.substr(55, id_length);
  credential.sign_count = counter_of(data);
  cbor_load_result key_loaded{};
  // Only the first CBOR item is read, so extension data after the key does not make the load fail.
  CborPtr key(cbor_load(reinterpret_cast<const unsigned char*>(data.data()) + 55 + id_length,
                        data.size() - 55 - id_length, &key_loaded));
  if (!key || key_loaded.error.code != CBOR_ERR_NONE) {
    error = "credential key is not CBOR";
    return std::nullopt;
  }
  auto point = cose_es256_point(key.get(), error);
  if (!point) return std::nullopt;
  // The key built here is dropped again; it only proves the point usable before it is returned for
  // storage.
  if (!p256_key(*point)) {
    error = "credential key is not a point of P-256";
    return std::nullopt;
  }
  credential.public_key = *point;
  return credential;
}

std::optional<uint32_t> verify_assertion(const std::string& client_data_json,
                                         const std::string& authenticator_data,
                                         const std::string& signature,
                                         const std::string& public_key, uint32_t stored_count,
                                         const Expected& expected, std::string& error) {
  if (!check_client_data(client_data_json, expected, error)) return std::nullopt;
  if (!check_auth_data_head(authenticator_data, expected, error)) return std::nullopt;
  PkeyPtr key = p256_key(public_key);
  if (!key) {
    error = "stored key is unusable";
    return std::nullopt;
  }
  // The authenticator signs its data followed by the hash of the client data. The hash must cover
  // the exact bytes received, as re-serialised JSON could differ.
  const std::string signed_data = authenticator_data + sha256(client_data_json);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // EVP_DigestVerify hashes signed_data itself and returns 0 for a bad signature or a negative
  // number for other errors, so anything but 1 is refused.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(signed_data.data()),
                       signed_data.size()) != 1) {
    error = "signature does not verify";
    return std::nullopt;
  }
  const uint32_t count = counter_of(authenticator_data);
  // A counter that does not move forward means a cloned authenticator (0 = not kept).
  if ((count != 0 || stored_count != 0) && count <= stored_count) {
    error = "signature counter went backwards";
    return std::nullopt;
  }
  // Zero is a valid success, so callers must test whether the optional is set, not whether its
  // number is nonzero.
  return count;
}

}  // namespace standin::webauthn

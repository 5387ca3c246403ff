// The secret vault ("vault"): a key derived from the caller's password with Argon2id and a
// per-installation salt file, held in locked memory, over an in-memory record store.
//
// Key derivation: Argon2id version 1.3, 19,456 KiB, 2 passes, 1 lane, a 32-byte key, no secret
// and no associated data. The salt is the file given at construction: when it does not exist
// at the first derivation, 32 random bytes are written to it (mode 0600, never overwritten);
// an existing file must hold exactly 32 bytes, anything else is an error and nothing is
// derived. Nothing is read or written before the first derivation.
//
// Threads: any; one lock serialises derivations and the store. Owns: the key (in memory that
// is locked, guarded and wiped on release) and the records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/core/service.h"

namespace host::vault {

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kKeySize = 32;

struct KdfParams {
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
};

// Bytes in locked, guarded memory, wiped when released. Move-only.
class LockedBytes {
 public:
  LockedBytes() = default;
  explicit LockedBytes(std::size_t size);
  ~LockedBytes();
  LockedBytes(LockedBytes&& other) noexcept;
  LockedBytes& operator=(LockedBytes&& other) noexcept;
  LockedBytes(const LockedBytes&) = delete;
  LockedBytes& operator=(const LockedBytes&) = delete;

  std::span<std::uint8_t> bytes() { return {m_data, m_size}; }
  std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
  bool empty() const { return m_size == 0; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// Argon2id (v1.3) of `password` and `salt`, with optional secret and associated data, into
// `out_size` bytes. Throws std::runtime_error with the library's text on failure.
LockedBytes argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     const KdfParams& params, std::size_t out_size,
                     std::span<const std::uint8_t> secret = {},
                     std::span<const std::uint8_t> associated = {});

// The salt of `salt_path`: read (exactly kSaltSize bytes) or, when the file does not exist,
// created with random bytes. Throws std::runtime_error naming the path on any other failure.
std::array<std::uint8_t, kSaltSize> load_or_create_salt(const std::filesystem::path& salt_path);

// The vault's key for `password`: Argon2id with the default parameters and the salt file.
LockedBytes derive_key(std::string_view password, const std::filesystem::path& salt_path,
                       const KdfParams& params = {});

class Vault {
 public:
  explicit Vault(std::filesystem::path salt_path, KdfParams params = {});

  const std::filesystem::path& salt_path() const { return m_salt_path; }
  // Derives the key from `password` and unlocks the store with it.
  void initialize(std::string_view password);
  bool unlocked() const;
  // A copy of the key in locked memory; throws when the vault is locked.
  LockedBytes key() const;

  void save_record(const std::string& key, std::string value);
  std::optional<std::string> record(const std::string& key) const;
  bool remove_record(const std::string& key);
  // Wipes the key and every record.
  void destroy();

 private:
  void require_unlocked() const;

  std::filesystem::path m_salt_path;
  KdfParams m_params;
  mutable std::mutex m_mutex;
  LockedBytes m_key;
  std::map<std::string, std::string> m_records;
};

// The "vault" host service over a Vault bound to `salt_path`. Commands: initialize {password},
// save_store_record {key, value}, get_store_record {key} (null when absent),
// remove_store_record {key}, destroy. Derivations run on the worker pool.
std::unique_ptr<Service> make_vault_service(std::filesystem::path salt_path);

}  // namespace host::vault

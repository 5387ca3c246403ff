/*
 * Turns a password and a salt file into an Argon2id key in locked memory, and keeps a record store
 * that opens only while such a key is held. Initializing loads or creates the salt, derives the
 * key and stores it; reading and changing records then check for that key under one shared mutex.
 * Records live in memory only, so destroying the vault or ending the process ends them. A service
 * offers the same vault to pages as commands and to native code as managed state.
 */
#include "host/services/vault/vault.h"

#include <argon2.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/core/app.h"

namespace host::vault {

namespace {

void ensure_sodium() {
  // Runs once, even with several threads arriving together, and the result is kept, so a failed
  // start throws on each later call too. sodium_init returns 1 when the library was started
  // before, which counts as success.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("the vault's memory library could not start");
}

std::runtime_error salt_error(const std::filesystem::path& path, const std::string& what) {
  return std::runtime_error("vault salt " + path.string() + ": " + what);
}

std::string os_error(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

LockedBytes::LockedBytes(std::size_t size) {
  ensure_sodium();
  // A zero size allocates nothing and leaves the pointer null, which the destructor and the moves
  // accept.
  if (size == 0) return;
  // sodium_malloc: guard pages around the block, mlock()ed, wiped by sodium_free.
  m_data = static_cast<std::uint8_t*>(sodium_malloc(size));
  if (!m_data) throw std::runtime_error("no locked memory for the vault");
  m_size = size;
}

LockedBytes::~LockedBytes() {
  if (m_data) sodium_free(m_data);
}

// The source is left null and empty, so the block has one owner and is freed once.
LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
  // Without this test a self-assignment would free the very block it is meant to keep. Otherwise
  // the old block is wiped and freed before the new one is taken over.
  if (this != &other) {
    if (m_data) sodium_free(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

LockedBytes argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     const KdfParams& params, std::size_t out_size,
                     std::span<const std::uint8_t> secret,
                     std::span<const std::uint8_t> associated) {
  // The result is written straight into locked memory, and an exception below releases the block
  // through its destructor.
  LockedBytes out(out_size);
  argon2_context ctx{};
  ctx.out = out.bytes().data();
  ctx.outlen = std::uint32_t(out_size);
  // The context takes mutable pointers, but the default flags do not ask for the password or
  // secret to be cleared, so the caller's input stays as it was.
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = std::uint32_t(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = std::uint32_t(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = std::uint32_t(secret.size());
  ctx.ad = associated.empty() ? nullptr : const_cast<std::uint8_t*>(associated.data());
  ctx.adlen = std::uint32_t(associated.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  // One thread for each lane. Lanes change the resulting key, the number of threads does not.
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  // Values out of range, such as a salt under 8 bytes, come back as an error code rather than a
  // key.
  if (rc != ARGON2_OK)
    throw std::runtime_error(std::string("argon2id: ") + argon2_error_message(rc));
  return out;
}

// Only a missing file leads to a new salt; any other failure to open is thrown, so an unreadable
// salt is not mistaken for an absent one. A new salt is returned only once it is fully written and
// synced, because a key made from a lost salt could not be derived again.
std::array<std::uint8_t, kSaltSize> load_or_create_salt(const std::filesystem::path& salt_path) {
  std::array<std::uint8_t, kSaltSize> salt{};
  int fd = ::open(salt_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    ensure_sodium();
    randombytes_buf(salt.data(), salt.size());
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be created, the open below fails and
    // reports that.
    if (salt_path.has_parent_path())
      std::filesystem::create_directories(salt_path.parent_path(), ec);
    // O_EXCL: a salt that appeared meanwhile is never replaced; it is read below instead.
    int out = ::open(salt_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out >= 0) {
      ssize_t written = ::write(out, salt.data(), salt.size());
      // Saved at once, since fsync and close may overwrite errno.
      int write_errno = errno;
      bool synced = ::fsync(out) == 0;
      ::close(out);
      // A partial file is removed, or the next start would find a salt of the wrong length and
      // refuse it.
      if (written != ssize_t(salt.size()) || !synced) {
        ::unlink(salt_path.c_str());
        throw salt_error(salt_path, written < 0 ? os_error(write_errno) : "short write");
      }
      return salt;
    }
    if (errno != EEXIST) throw salt_error(salt_path, os_error(errno));
    fd = ::open(salt_path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) throw salt_error(salt_path, os_error(errno));
  // One byte more than the salt, so a longer file is told apart from an exact one.
  std::array<std::uint8_t, kSaltSize + 1> buffer{};
  std::size_t have = 0;
  // read may return less than asked for, so it repeats until the end of the file or a full buffer.
  // An interrupted call is simply tried again.
  while (have < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw salt_error(salt_path, os_error(error));
    }
    if (n == 0) break;
    have += std::size_t(n);
  }
  ::close(fd);
  // A 16-byte file is reported as holding 16 bytes. One of 64 bytes stops at the 33 the buffer
  // takes, so its true length is unknown and the text says "more than 32".
  if (have != kSaltSize)
    throw salt_error(salt_path, "holds " + std::string(have > kSaltSize ? "more than " : "") +
                                    std::to_string(have > kSaltSize ? kSaltSize : have) +
                                    " bytes, expected " + std::to_string(kSaltSize));
  std::memcpy(salt.data(), buffer.data(), kSaltSize);
  return salt;
}

LockedBytes derive_key(std::string_view password, const std::filesystem::path& salt_path,
                       const KdfParams& params) {
  auto salt = load_or_create_salt(salt_path);
  auto key = argon2id({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                      salt, params, kKeySize);
  sodium_memzero(salt.data(), salt.size());
  return key;
}

Vault::Vault(std::filesystem::path salt_path, KdfParams params)
    : m_salt_path(std::move(salt_path)), m_params(params) {}

// The mutex is held through the whole derivation, so other calls wait for it. If the derivation
// throws, m_key is untouched: a locked vault stays locked, an unlocked one keeps its former key.
void Vault::initialize(std::string_view password) {
  std::lock_guard lock(m_mutex);
  m_key = derive_key(password, m_salt_path, m_params);
}

bool Vault::unlocked() const {
  std::lock_guard lock(m_mutex);
  return !m_key.empty();
}

// Does not lock by itself; the caller must already hold m_mutex.
void Vault::require_unlocked() const {
  if (m_key.empty()) throw std::runtime_error("the vault is locked: initialize it first");
}

// Returns a copy in its own locked block, which stays valid after the vault is destroyed or
// initialized again.
LockedBytes Vault::key() const {
  std::lock_guard lock(m_mutex);
  require_unlocked();
  LockedBytes copy(m_key.bytes().size());
  std::memcpy(copy.bytes().data(), m_key.bytes().data(), copy.bytes().size());
  return copy;
}

void Vault::save_record(const std::string& key, std::string value) {
  std::lock_guard lock(m_mutex);
  require_unlocked();
  m_records[key] = std::move(value);
}

std::optional<std::string> Vault::record(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  require_unlocked();
  auto it = m_records.find(key);
  if (it == m_records.end()) return std::nullopt;
  return it->second;
}

bool Vault::remove_record(const std::string& key) {
  std::lock_guard lock(m_mutex);
  require_unlocked();
  auto it = m_records.find(key);
  if (it == m_records.end()) return false;
  // Overwritten before the erase, because freeing a string leaves its bytes in memory.
  sodium_memzero(it->second.data(), it->second.size());
  m_records.erase(it);
  return true;
}

// Works on a locked vault too. The salt file is left in place, so the same password gives the same
// key afterwards.
void Vault::destroy() {
  std::lock_guard lock(m_mutex);
  for (auto& [k, v] : m_records) sodium_memzero(v.data(), v.size());
  m_records.clear();
  // The move assignment wipes and frees the old key; the empty one left behind is what marks the
  // vault as locked.
  m_key = LockedBytes();
}

namespace {

class VaultService final : public CommandService {
 public:
  explicit VaultService(std::filesystem::path salt_path)
      : CommandService("vault"), m_vault(std::make_shared<Vault>(std::move(salt_path))) {
    // The handlers capture this shared pointer, not the service, so the vault lives as long as any
    // of them.
    auto vault = m_vault;
    // Argon2id is slow by design, so this command asks for RunOn::Task, while the others take the
    // default.
    add(
        "initialize",
        [vault](App&, const Invoke& invoke) -> json {
          vault->initialize(invoke.arg<std::string>("password"));
          return nullptr;
        },
        RunOn::Task);
    add("save_store_record", [vault](App&, const Invoke& invoke) -> json {
      vault->save_record(invoke.arg<std::string>("key"), invoke.arg<std::string>("value"));
      return nullptr;
    });
    // A missing record becomes null, which a page can tell apart from a stored empty text.
    add("get_store_record", [vault](App&, const Invoke& invoke) -> json {
      auto value = vault->record(invoke.arg<std::string>("key"));
      return value ? json(*value) : json(nullptr);
    });
    add("remove_store_record", [vault](App&, const Invoke& invoke) -> json {
      return vault->remove_record(invoke.arg<std::string>("key"));
    });
    add("destroy", [vault](App&, const Invoke&) -> json {
      vault->destroy();
      return nullptr;
    });
  }

  void attach(App& app) override {
    // Native callers reach the vault through managed state; pages only as far as access allows.
    app.manage<Vault>(m_vault);
  }

 private:
  std::shared_ptr<Vault> m_vault;
};

}  // namespace

std::unique_ptr<Service> make_vault_service(std::filesystem::path salt_path) {
  return std::make_unique<VaultService>(std::move(salt_path));
}

}  // namespace host::vault

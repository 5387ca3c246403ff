// The vault's key derivation against published Argon2id vectors, the salt file's life (created
// at the first derivation, exactly 32 bytes, never replaced, wrong lengths refused) and the
// locked store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/services/vault/vault.h"

namespace {

namespace fs = std::filesystem;
using host::vault::KdfParams;

// Two lowercase digits for each byte, high half first, so 0x0d gives "0d".
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> repeat(std::uint8_t byte, std::size_t n) { return std::vector(n, byte); }
// The span only borrows the characters, without a terminating zero, so the text must outlive it;
// string literals do.
std::span<const std::uint8_t> text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A file that cannot be opened gives an empty vector, just like an empty file, so a test that
// cares has to check existence or size.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The folder must exist already, because a failed open is not reported
// here.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives each test a folder of its own, named after the process and the test, so that tests running
// side by side never share a salt.
class VaultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("vora-vault-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process number may have left; an old salt would
    // change what the test sees.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The "app" folder is not created here, so a first derivation has to create it along with the
    // salt. Tests that place their own salt create it themselves.
    m_salt = m_dir / "app" / "vault.salt";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir, m_salt;
};

// Calls argon2id directly, with no salt file involved. KdfParams lists memory in KiB, then passes,
// then lanes.
TEST(VaultKdf, MatchesTheArgon2idReferenceVectors) {
  // RFC 9106, section 5.3 (Argon2id with secret and associated data).
  auto rfc = host::vault::argon2id(repeat(0x01, 32), repeat(0x02, 16), KdfParams{32, 3, 4}, 32,
                                   repeat(0x03, 8), repeat(0x04, 12));
  EXPECT_EQ(hex(rfc.bytes()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
  // The reference implementation's own test vector for version 1.3 (t=2, m=2^16 KiB, p=1).
  auto phc =
      host::vault::argon2id(text("password"), text("somesalt"), KdfParams{1u << 16, 2, 1}, 32);
  EXPECT_EQ(hex(phc.bytes()), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

TEST_F(VaultFiles, FirstDerivationCreatesA32ByteSaltThatLaterDerivationsReuse) {
  // Built with the default parameters. The expected key below spells them out as 19456 KiB, two
  // passes and one lane, so a changed default fails this test.
  host::vault::Vault vault(m_salt);
  EXPECT_FALSE(fs::exists(m_salt)) << "nothing is written before a key is asked for";
  vault.initialize("correct horse");
  ASSERT_TRUE(fs::exists(m_salt));
  auto salt = file_bytes(m_salt);
  EXPECT_EQ(salt.size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(m_salt.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto first = hex(vault.key().bytes());
  // The same password and salt give the same key: the stated parameters over the file's salt.
  auto expected = host::vault::argon2id(text("correct horse"), salt, KdfParams{19456, 2, 1}, 32);
  EXPECT_EQ(first, hex(expected.bytes()));
  EXPECT_EQ(hex(host::vault::derive_key("correct horse", m_salt).bytes()), first);
  EXPECT_NE(hex(host::vault::derive_key("correct horsf", m_salt).bytes()), first);
  EXPECT_EQ(file_bytes(m_salt), salt) << "an existing salt is never replaced";
}

TEST_F(VaultFiles, KnownSaltGivesThePinnedKey) {
  std::vector<std::uint8_t> salt(32);
  // The bytes 0 to 31, written before the derivation so that it reads them instead of drawing a
  // random salt.
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = std::uint8_t(i);
  fs::create_directories(m_salt.parent_path());
  write_bytes(m_salt, salt);
  // Pinned once from this build; it changes when any derivation parameter does.
  EXPECT_EQ(hex(host::vault::derive_key("correct horse", m_salt).bytes()),
            "0fb7142cbef5e0e5911b1f6d59f08b3512ca07be95eae5b7c49931d0836f62f7");
}

TEST_F(VaultFiles, SaltFilesOfAnotherLengthAreRefusedAndLeftAlone) {
  fs::create_directories(m_salt.parent_path());
  // 31 and 33 are the nearest wrong lengths on either side. 0 shows that an empty file counts as a
  // bad salt, not as a missing one.
  for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    SCOPED_TRACE(size);
    write_bytes(m_salt, repeat(0x5a, size));
    host::vault::Vault vault(m_salt);
    // Caught by hand rather than with EXPECT_THROW, so that the message can be checked as well.
    try {
      vault.initialize("pw");
      ADD_FAILURE() << "a salt of " << size << " bytes was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("expected 32"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(vault.unlocked());
    // A fresh salt written over the refused file would show up as 32 bytes here.
    EXPECT_EQ(file_bytes(m_salt).size(), size);
  }
}

TEST_F(VaultFiles, ASaltThatCannotBeWrittenIsAnErrorNotAKey) {
  // The salt's folder is a file: neither root nor anyone else can create the salt there.
  std::ofstream(m_dir / "blocker") << "x";
  // Opening a path below a regular file fails with ENOTDIR, not ENOENT, so the first open already
  // reports the error and no creation is attempted.
  host::vault::Vault vault(m_dir / "blocker" / "vault.salt");
  EXPECT_THROW(vault.initialize("pw"), std::runtime_error);
  EXPECT_FALSE(vault.unlocked());
}

TEST_F(VaultFiles, RecordsNeedAnUnlockedVaultAndGoWithDestroy) {
  // Small costs keep the test quick; what it checks does not depend on the strength of the key.
  host::vault::Vault vault(m_salt, KdfParams{64, 1, 1});
  EXPECT_THROW(vault.save_record("a", "1"), std::runtime_error);
  EXPECT_THROW(vault.key(), std::runtime_error);
  vault.initialize("pw");
  vault.save_record("a", "1");
  EXPECT_EQ(vault.record("a"), "1");
  EXPECT_EQ(vault.record("b"), std::nullopt);
  EXPECT_TRUE(vault.remove_record("a"));
  EXPECT_FALSE(vault.remove_record("a"));
  vault.save_record("c", "3");
  vault.destroy();
  EXPECT_FALSE(vault.unlocked());
  // Unlocks again because record() throws on a locked vault. The salt file survived destroy, but
  // the records did not.
  vault.initialize("pw");
  EXPECT_EQ(vault.record("c"), std::nullopt);
}

}  // namespace

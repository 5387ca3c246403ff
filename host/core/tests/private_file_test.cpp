#include "host/core/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

namespace host {
namespace {

namespace fs = std::filesystem;

std::string read(std::istream&& in) {
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
  return out;
}

class PrivateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vora-private-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root;
};

TEST_F(PrivateFile, AWriteReplacesTheWholeFileForItsOwnerAlone) {
  const fs::path folder = m_root / "a" / "b";
  ASSERT_EQ(private_file::make_private_folder(folder), std::nullopt);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path target = folder / "record";
  // Not even a permissive umask opens the file to others.
  const mode_t old_mask = ::umask(0);
  auto first = private_file::write_atomically(folder, "record", target, "first", "the record");
  ::umask(old_mask);
  ASSERT_EQ(first, std::nullopt);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A reader of the old file keeps reading it whole while the new one takes its place.
  std::ifstream reader(target, std::ios::binary);
  const std::string replacement(1 << 20, 'n');
  ASSERT_EQ(private_file::write_atomically(folder, "record", target, replacement, "the record"),
            std::nullopt);
  EXPECT_EQ(read(std::move(reader)), "first");
  EXPECT_EQ(read(std::ifstream(target, std::ios::binary)), replacement);
  EXPECT_EQ(names_in(folder), std::set<std::string>{"record"}) << "a temporary was left";
}

TEST_F(PrivateFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporary) {
  // The target is a folder that is not empty: the rename cannot replace it.
  fs::create_directories(m_root / "record");
  std::ofstream(m_root / "record" / "inside") << "kept";
  auto error =
      private_file::write_atomically(m_root, "record", m_root / "record", "new", "the record");
  EXPECT_EQ(error, "cannot write the record: Is a directory");
  EXPECT_EQ(read(std::ifstream(m_root / "record" / "inside")), "kept");
  EXPECT_EQ(names_in(m_root), std::set<std::string>{"record"});

  EXPECT_EQ(
      private_file::write_atomically(m_root / "none", "record", m_root / "none" / "record", "new",
                                     "the record"),
      "cannot create a file in " + (m_root / "none").string() + ": No such file or directory");
}

TEST_F(PrivateFile, TheSweepRemovesStaleTemporariesOfItsStemsOnly) {
  // Left by earlier writes, beside files that are no temporaries of the stem "held".
  for (const char* name : {".held.a1B2c3", ".held.ZZZZZZ", "one.held", ".held", ".held.abc",
                           ".held.a1B2c-", ".other.a1B2c3", "held.a1B2c3"})
    std::ofstream(m_root / name) << "x";
  fs::create_directories(m_root / ".held.folder");
  // One this process is writing now.
  auto made = private_file::create_temporary(m_root, "held");
  ASSERT_TRUE(std::holds_alternative<private_file::Temporary>(made));
  auto live = std::get<private_file::Temporary>(made);
  const std::string live_name = fs::path(live.path).filename();

  auto held_only = [](std::string_view stem) { return stem == "held"; };
  EXPECT_EQ(private_file::remove_stale_temporaries(m_root, held_only), 2u);
  EXPECT_EQ(names_in(m_root),
            (std::set<std::string>{"one.held", ".held", ".held.abc", ".held.a1B2c-",
                                   ".other.a1B2c3", "held.a1B2c3", ".held.folder", live_name}));
  // Once its writer lets it go without renaming it, it is stale too.
  ::close(live.fd);
  private_file::release(live.path);
  EXPECT_EQ(private_file::remove_stale_temporaries(m_root, held_only), 1u);
  EXPECT_FALSE(fs::exists(live.path));
}

}  // namespace
}  // namespace host

// The asset-table generator on a small fixture: walk order by upper-cased names, identical
// files stored once, CR LF normalised before hashing, the web server's compressed copies left
// out, and a clear failure without index.html.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Runs the real generator as a separate process on small folders written for each test, then
// judges it by its exit status, its summary line and the text of the C++ file it writes. A test
// first fills the dist folder, then calls run(), and checks the status before it reads the output
// file, which exists only after a successful run. Expected digests come from openssl.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders, so a test can write its files in any order. The temporary stream
// closes at the end of the statement, which puts the data on disk before the generator starts.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int rc = ::pclose(pipe);
  if (status) *status = WEXITSTATUS(rc);
  return out;
}

// Gives each test an empty folder of its own and removes it afterwards.
class AssetGen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Folders left by an
    // earlier process with the same id are removed next.
    m_dir = fs::temp_directory_path() / ("vora-asset-gen-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  // The tool's path is relative, so the tests must start from the folder that contains tools/.
  // Standard error is merged into the result because failure messages go there, and quality 5
  // replaces the default of 11 to save time.
  std::string run(int* status) {
    return shell("tools/vora-asset-gen --quality 5 --dist '" + (m_dir / "dist").string() +
                     "' --out-cpp '" + (m_dir / "out.cpp").string() + "' --out-blob '" +
                     (m_dir / "out.bin").string() + "' 2>&1",
                 status);
  }
  fs::path m_dir;
};

TEST_F(AssetGen, OrdersDeduplicatesAndHashesTheLfForm) {
  fs::path dist = m_dir / "dist";
  write_file(dist / "index.html",
             "<!doctype html>\r\n<script src=\"/sw.js\"></script><script>alert(1)</script>");
  write_file(dist / "sw.js", "self.a = 1;\r\nself.b = 2;\r\n");
  write_file(dist / "early-errors.js", "window.e = 1;\n");
  write_file(dist / "assets" / "db-1.js", "import './index.js';");
  write_file(dist / "assets" / "oauth-1.js", "import './index.js';");
  write_file(dist / "assets" / "_shared.js", "x");
  write_file(dist / "assets" / "Account.js", "y");
  write_file(dist / "assets" / "style.css", "body{}");
  int status = -1;
  std::string out = run(&status);
  ASSERT_EQ(status, 0) << out;
  // Eight files are written; db-1.js and oauth-1.js are identical, which leaves seven contents.
  // Six names end in .js, and the identical pair still gets a record for each file.
  EXPECT_NE(out.find("8 files, 7 distinct, 6 script hashes"), std::string::npos) << out;

  std::string cpp = read_file(m_dir / "out.cpp");
  // A 32-byte digest is 43 base64 characters and one '='. The trailing path comment is required,
  // so the inline script's record, which has none, doesn't match.
  std::regex record(
      R"re(\{CspHashEntry::Kind::Script, "('sha256-[A-Za-z0-9+/]{43}=')"\},  // (\S+))re");
  std::vector<std::pair<std::string, std::string>> records;
  for (std::sregex_iterator it(cpp.begin(), cpp.end(), record), end; it != end; ++it)
    records.emplace_back((*it)[2], (*it)[1]);
  std::vector<std::string> order;
  for (auto& [path, hash] : records) order.push_back(path);
  // Upper-casing puts '_' after the letters, so _shared.js follows oauth-1.js; in lower case it
  // would come first.
  EXPECT_EQ(order,
            (std::vector<std::string>{"/assets/Account.js", "/assets/db-1.js", "/assets/oauth-1.js",
                                      "/assets/_shared.js", "/early-errors.js", "/sw.js"}));
  // The text serves as printf's format, so a backslash followed by n becomes a real newline and a
  // percent sign can't be used.
  auto digest = [](const std::string& text) {
    return "'sha256-" + shell("printf '" + text + "' | openssl dgst -sha256 -binary | base64 -w0") +
           "'";
  };
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[5].second, digest("self.a = 1;\\nself.b = 2;\\n"));  // CR LF -> LF
  EXPECT_EQ(records[1].second, records[2].second);                       // same content
  // Records 0 and 3 are Account.js and _shared.js, whose contents "y" and "x" differ.
  EXPECT_NE(records[0].second, records[3].second);
  // The page's inline script is the page's own record; the external one has none.
  EXPECT_NE(cpp.find("{CspHashEntry::Kind::Script, \"" + digest("alert(1)") + "\"},\n};\n"),
            std::string::npos)
      << cpp;
  EXPECT_NE(cpp.find("{\"/index.html\", kPageHashes0},"), std::string::npos) << cpp;
  EXPECT_NE(out.find("6 script hashes, 1 inline"), std::string::npos) << out;
}

TEST_F(AssetGen, LeavesOutTheWebServersCompressedCopies) {
  fs::path dist = m_dir / "dist";
  write_file(dist / "index.html", "<!doctype html>");
  write_file(dist / "index.html.br", "copy");
  write_file(dist / "assets" / "app.js", "1");
  write_file(dist / "assets" / "app.js.br", "copy");
  write_file(dist / "assets" / "app.js.gz", "copy");
  // Not a copy of anything: a file of its own.
  write_file(dist / "backup.gz", "archive");
  int status = -1;
  std::string out = run(&status);
  ASSERT_EQ(status, 0) << out;
  // The page, app.js and backup.gz remain. Had the three copies been kept, the count would be six
  // files with four distinct contents.
  EXPECT_NE(out.find("3 files, 3 distinct, 1 script hashes"), std::string::npos) << out;
  std::string cpp = read_file(m_dir / "out.cpp");
  // Without its extension the name is "backup", which doesn't exist, so the file counts as an
  // original.
  EXPECT_NE(cpp.find("\"/backup.gz\""), std::string::npos) << cpp;
  EXPECT_EQ(cpp.find(".br\""), std::string::npos) << cpp;
  EXPECT_EQ(cpp.find("app.js.gz"), std::string::npos) << cpp;
}

TEST_F(AssetGen, FailsClearlyWithoutIndexHtml) {
  write_file(m_dir / "dist" / "app.js", "1");
  // Starts at success, so the check below can pass only if run() stored a failure.
  int status = 0;
  std::string out = run(&status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("has no index.html; build the front end first (make web)"), std::string::npos)
      << out;
}

}  // namespace

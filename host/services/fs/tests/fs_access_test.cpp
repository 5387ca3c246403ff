// What the file-system service lets the page read: only picked files (or files inside the
// invoke's scope values), in canonical form; base directories resolved the XDG way; path
// scopes with "*" and "**"; lossy UTF-8 decoding of text files.

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/services/fs/base_directories.h"
#include "host/services/fs/file_reader.h"
#include "host/services/fs/path_scope.h"
#include "host/services/fs/picked_paths.h"

namespace {

namespace fsys = std::filesystem;
using host::access::Json;
using host::access::ScopeValues;
using namespace host::fs;

// Gives each test its own directory, removed afterwards with everything in it. The picked-path and
// file-reader tests use it under alias names, which become their suite names.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; m_root then takes the finished
    // name.
    char pattern[] = "/tmp/vora-fs-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fsys::remove_all(m_root); }
  // Creates parent folders as needed, so a name such as "docs/notes.txt" works, and returns the
  // full path.
  fsys::path write(const std::string& name, const std::string& content) {
    fsys::path path = m_root / name;
    fsys::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fsys::path m_root;
};

using PickedPaths = TempDir;

TEST_F(PickedPaths, AllowsExactlyThePickedFilesInAnySpelling) {
  PickedPathAllowList list;
  auto picked = write("docs/notes.txt", "hello");
  auto other = write("docs/secret.txt", "no");
  // One link leads to the file that will be picked and one to a file that will not, so the result
  // must depend on the target and not on the link.
  fsys::create_symlink(picked, m_root / "link-to-notes");
  fsys::create_symlink(other, m_root / "link-to-secret");

  EXPECT_FALSE(list.allows(picked));  // nothing is picked yet
  ASSERT_TRUE(list.add(picked));
  EXPECT_EQ(list.find(picked), fsys::canonical(picked));
  // Resolves to the same docs/notes.txt that was added, so the set finds it.
  EXPECT_TRUE(list.allows(m_root / "docs/../docs/./notes.txt"));
  EXPECT_TRUE(list.allows(m_root / "link-to-notes"));
  EXPECT_FALSE(list.allows(other));
  EXPECT_FALSE(list.allows(m_root / "link-to-secret"));
  // A directory is turned away by canonical_file even though a picked file lies inside it.
  EXPECT_FALSE(list.allows(m_root / "docs"));
  EXPECT_FALSE(list.allows("docs/notes.txt"));  // relative paths are never allowed
  EXPECT_FALSE(list.allows(""));

  // Picking a link allows its target; once the link is pointed elsewhere, the new target is not.
  PickedPathAllowList by_link;
  fsys::path link = m_root / "moving-link";
  fsys::create_symlink(picked, link);
  // Stores the link's target, docs/notes.txt, and not the link's own name. After the link is moved
  // it resolves to docs/secret.txt, which is not in the set.
  ASSERT_TRUE(by_link.add(link));
  EXPECT_TRUE(by_link.allows(link));
  fsys::remove(link);
  fsys::create_symlink(other, link);
  EXPECT_FALSE(by_link.allows(link));

  // Directories, missing files and relative paths cannot be picked.
  EXPECT_FALSE(list.add(m_root / "docs"));
  EXPECT_FALSE(list.add(m_root / "missing.txt"));
  EXPECT_FALSE(list.add("relative.txt"));
  list.clear();
  EXPECT_FALSE(list.allows(picked));
}

TEST(BaseDirectories, ResolveTheXdgWayWithHomeDefaults) {
  // The maps stand in for the process environment and the user-dirs file, so the expected paths do
  // not depend on the machine running the test.
  BaseDirectoryResolver::Environment env = {{"HOME", "/home/ann"},
                                            {"XDG_CONFIG_HOME", "/cfg"},
                                            {"XDG_CACHE_HOME", "relative/not/used"},
                                            {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                            {"XDG_VIDEOS_DIR", "/media/films"}};
  BaseDirectoryResolver::UserDirs user_dirs = {{"XDG_DOWNLOAD_DIR", "/home/ann/Downloads"},
                                               {"XDG_MUSIC_DIR", "/srv/music"},
                                               {"XDG_PICTURES_DIR", "/home/ann/"},
                                               {"XDG_VIDEOS_DIR", "/home/ann/Videos"},
                                               {"XDG_TEMPLATES_DIR", "relative"}};
  BaseDirectoryResolver dirs("app.vora.desktop", env, user_dirs, "/opt/vora");
  auto p = [&](BaseDirectory d) { return dirs.resolve(d).value_or("<none>").string(); };
  EXPECT_EQ(p(BaseDirectory::Home), "/home/ann");
  EXPECT_EQ(p(BaseDirectory::Config), "/cfg");
  // XDG_DATA_HOME is not in the map, so the default below the home folder applies.
  EXPECT_EQ(p(BaseDirectory::Data), "/home/ann/.local/share");
  EXPECT_EQ(p(BaseDirectory::LocalData), "/home/ann/.local/share");
  EXPECT_EQ(p(BaseDirectory::Cache), "/home/ann/.cache");  // a relative XDG value is ignored
  EXPECT_EQ(p(BaseDirectory::Runtime), "/run/user/1000");
  EXPECT_EQ(p(BaseDirectory::Exe), "/home/ann/.local/bin");
  EXPECT_EQ(p(BaseDirectory::Font), "/home/ann/.local/share/fonts");
  EXPECT_EQ(p(BaseDirectory::Resource), "/opt/vora");
  EXPECT_EQ(p(BaseDirectory::Download), "/home/ann/Downloads");
  EXPECT_EQ(p(BaseDirectory::Audio), "/srv/music");
  EXPECT_EQ(p(BaseDirectory::Picture), "<none>");      // set to $HOME: not in use
  EXPECT_EQ(p(BaseDirectory::Video), "/media/films");  // the environment wins over the file
  // Documents has no entry and resolves to nothing, whereas Desktop, also without one, falls back
  // to a folder in the home directory.
  EXPECT_EQ(p(BaseDirectory::Document), "<none>");
  EXPECT_EQ(p(BaseDirectory::Desktop), "/home/ann/Desktop");
  // The application's directories are the general ones with the identifier appended: /cfg becomes
  // /cfg/app.vora.desktop.
  EXPECT_EQ(p(BaseDirectory::AppConfig), "/cfg/app.vora.desktop");
  EXPECT_EQ(p(BaseDirectory::AppData), "/home/ann/.local/share/app.vora.desktop");
  EXPECT_EQ(p(BaseDirectory::AppCache), "/home/ann/.cache/app.vora.desktop");
  EXPECT_EQ(p(BaseDirectory::AppLog), "/home/ann/.local/state/app.vora.desktop/logs");
  EXPECT_EQ(p(BaseDirectory::Log), "<none>");

  // Its only entry is the relative path "relative", which does not count.
  EXPECT_EQ(p(BaseDirectory::Template), "<none>");
  // Without HOME, whatever builds on the home folder has no answer, but the temporary directory
  // still has one.
  BaseDirectoryResolver homeless("app", {}, {}, {});
  EXPECT_EQ(homeless.resolve(BaseDirectory::Home), std::nullopt);
  EXPECT_EQ(homeless.resolve(BaseDirectory::AppData), std::nullopt);
  EXPECT_EQ(homeless.resolve(BaseDirectory::Temp), fsys::path("/tmp"));
  // Appended to the data folder, this identifier would climb out of it, so the application
  // directory is refused.
  BaseDirectoryResolver bad_id("../escape", env, {}, {});
  EXPECT_EQ(bad_id.resolve(BaseDirectory::AppData), std::nullopt);

  // The rest keeps its leading slash; PathScope::compile skips the empty component that this
  // produces.
  EXPECT_EQ(dirs.split_pattern("$HOME/notes/*"),
            std::make_pair(fsys::path("/home/ann"), std::string("/notes/*")));
  // Three refusals: a variable without a folder, a longer name that merely begins with HOME, and a
  // pattern with no variable at all.
  EXPECT_FALSE(dirs.split_pattern("$LOG/*"));
  EXPECT_FALSE(dirs.split_pattern("$HOMEX"));
  EXPECT_FALSE(dirs.split_pattern("/etc"));
}

TEST(BaseDirectories, TheProcessResolverReadsUserDirsThroughGlib) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto config = fsys::temp_directory_path() / ("vora-user-dirs-" + std::to_string(getpid()));
  fsys::create_directories(config);
  // Covers a home-relative entry, an absolute one with a trailing slash, the home folder itself, a
  // relative path and a line that does not parse.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                              "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/\"\n"
                                              "XDG_VIDEOS_DIR=\"relative/videos\"\n"
                                              "not a line\n";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved_value = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  g_reload_user_special_dirs_cache();  // GLib read the file once already, perhaps
  auto dirs = BaseDirectoryResolver::from_process("app.vora.desktop");
  // Asks GLib for the home folder, since GLib is also what expands $HOME in the user-dirs file.
  const fsys::path home = g_get_home_dir();
  EXPECT_EQ(dirs.resolve(BaseDirectory::Download), home / "Downloads");
  EXPECT_EQ(dirs.resolve(BaseDirectory::Audio), fsys::path("/srv/music"));
  EXPECT_EQ(dirs.resolve(BaseDirectory::Picture), std::nullopt);  // the home folder: not in use
  EXPECT_EQ(dirs.resolve(BaseDirectory::Video), std::nullopt);    // not absolute
  // The file has no desktop line, so the default below the home folder is expected.
  EXPECT_EQ(dirs.resolve(BaseDirectory::Desktop), home / "Desktop");
  EXPECT_EQ(dirs.resolve(BaseDirectory::AppConfig), config / "app.vora.desktop");
  // A variable that was unset must be unset again; setting it to an empty string would be a
  // different state.
  if (saved)
    setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  // Makes GLib forget the temporary file's entries, which later tests in this process would
  // otherwise see.
  g_reload_user_special_dirs_cache();
  fsys::remove_all(config);
}

TEST(PathScope, MatchesOneLevelAnyDepthAndLetsDenialsWin) {
  // The brackets in the home folder's name test the escaping: read as a set, a[1] would match a1
  // and not itself.
  BaseDirectoryResolver dirs("app.vora", {{"HOME", "/home/a[1]"}}, {}, {});
  // Wraps plain pattern strings as {"path": ...} values and builds a scope from a single grant.
  auto scope = [&](std::vector<std::string> allow, std::vector<std::string> deny = {}) {
    ScopeValues values;
    for (auto& p : allow) values.allow.push_back(Json{{"path", p}});
    for (auto& p : deny) values.deny.push_back(Json{{"path", p}});
    return PathScope({values}, dirs);
  };
  auto base = scope({"$HOME", "$HOME/*"});
  EXPECT_TRUE(base.allows("/home/a[1]"));
  EXPECT_TRUE(base.allows("/home/a[1]/x.txt"));
  EXPECT_FALSE(base.allows("/home/a[1]/sub/x.txt"));
  EXPECT_FALSE(base.allows("/home/a1/x.txt"));  // the folder's name is literal, not a set
  EXPECT_FALSE(base.allows("/home"));

  auto recursive = scope({"$HOME/**"}, {"$HOME/.ssh/**"});
  EXPECT_TRUE(recursive.allows("/home/a[1]/sub/deep/x.txt"));
  // Matches the allow pattern as well, so only the denial can make this false.
  EXPECT_FALSE(recursive.allows("/home/a[1]/.ssh/id_ed25519"));
  EXPECT_FALSE(recursive.allows("/etc/passwd"));
  EXPECT_FALSE(recursive.allows("relative/x"));

  EXPECT_TRUE(scope({"$LOG/**", "$HOME/../**"}).empty());  // no folder, or stepping out
  EXPECT_TRUE(scope({"/srv/*.txt"}).allows("/srv/a.txt"));
  // "*.txt" matches the component a.txt, but b is then left over and the path is refused.
  EXPECT_FALSE(scope({"/srv/*.txt"}).allows("/srv/a.txt/b"));
}

using FileReader = TempDir;

TEST_F(FileReader, RefusesUnpickedPathsAndReadsPickedOnes) {
  PickedPathAllowList picked;
  BaseDirectoryResolver dirs("app.vora", {{"HOME", m_root.string()}}, {}, {});
  auto notes = write("notes.txt", "caf\xC3\xA9\n");
  auto secret = write("secret.txt", "keep out");

  // The null scope stands for an invoke without scope values, which leaves the picked list as the
  // only way in.
  auto refused = authorize_read(notes.string(), nullptr, picked, dirs);
  EXPECT_FALSE(refused.path);
  EXPECT_EQ(refused.error, "forbidden path: " + notes.string());

  picked.add(notes);
  auto allowed = authorize_read(notes.string(), nullptr, picked, dirs);
  ASSERT_TRUE(allowed.path);
  auto outcome = read_whole_file(*allowed.path, notes.string());
  ASSERT_TRUE(outcome.bytes);
  EXPECT_EQ(*outcome.bytes, "caf\xC3\xA9\n");
  EXPECT_FALSE(authorize_read(secret.string(), nullptr, picked, dirs).path);
  EXPECT_FALSE(authorize_read("notes.txt", nullptr, picked, dirs).path);
  // The string ends in a NUL byte that counts in its length. Read as a C string it would be the
  // picked notes.txt, yet it must be refused.
  EXPECT_FALSE(
      authorize_read(std::string(notes.string()) + std::string(1, '\0'), nullptr, picked, dirs)
          .path);

  // A grant's scope values admit files inside them; denials still win.
  Json scope = {
      {"command", Json::array()},
      {"global", {{"allow", {{{"path", "$HOME/*"}}}}, {"deny", {{{"path", "$HOME/secret*"}}}}}}};
  EXPECT_FALSE(authorize_read(secret.string(), scope, picked, dirs).path);
  auto other = write("other.txt", "x");
  EXPECT_TRUE(authorize_read(other.string(), scope, picked, dirs).path);

  // The opened and the shown path differ on purpose, to prove that the error names the shown one.
  auto missing = read_whole_file(m_root / "missing.txt", "/shown/missing.txt");
  EXPECT_FALSE(missing.bytes);
  EXPECT_EQ(missing.error,
            "failed to open file at path: /shown/missing.txt with error: No such file or "
            "directory (os error 2)");
  // Error 21 is EISDIR on Linux: reading a directory must report an error and not give an empty
  // file.
  EXPECT_EQ(read_whole_file(m_root, "/d").error.find("(os error 21)") != std::string::npos, true);
}

TEST(Utf8, DecodesLikeThePagesDecoder) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\xFFb" would
  // be one escape. The case with a NUL passes its length, 3, since the constructor would otherwise
  // stop after "a".
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // cut sequence: one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are invalid
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_utf8_lossy(in), out);
}

}  // namespace

// The generated application context and the embedded asset table of this build's front end
// (VORA_TEST_DIST_DIR), checked against the dist folder itself.
#include "configuration/app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "configuration/assets/embedded_assets.h"

namespace vora::configuration {
namespace {

namespace fs = std::filesystem;
// Compares what the build embedded in the program with independent sources: literal values for the
// configuration, and the dist folder on disk for the assets. One group of tests generates the
// context or the bare configuration and checks its fields. The other opens the embedded table,
// walks the folder again with its own sorting code, and compares order, contents, shared storage
// and script hashes, using command-line tools for the digests. The folder must therefore be the
// very one the asset table was generated from; a rebuilt front end with an old table fails here.
const fs::path kDist = VORA_TEST_DIST_DIR;

// Binary mode keeps CR LF and other bytes as they are, which the byte-for-byte comparisons need. A
// file that can't be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns what the command writes to standard output; its exit status is dropped, so a failing
// tool shows up as a wrong or empty result in the caller's comparison. The text goes to the shell
// unchanged, which leaves quoting to the callers.
std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  // Appends exactly the number of bytes read, so output containing zero bytes survives. A read of
  // zero, at the end or on an error, ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string upper(std::string s) {
  // The cast matters for bytes above 0x7f: where char is signed they would be negative, and
  // toupper is undefined for such values.
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every file of the dist folder as "/a/b", in depth-first order with each folder's entries
// sorted by their upper-cased names: sorting whole paths component by component gives it.
std::vector<std::string> dist_files_in_walk_order() {
  // Each path is held as a list of its components, since sorting the joined strings would give
  // another order. As text "/assets.txt" precedes "/assets/a.js" because '.' sorts before '/',
  // while by components "ASSETS" precedes "ASSETS.TXT" and the folder's file comes first.
  std::vector<std::vector<std::string>> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    // The web server's compressed copies ("x.js.br" beside "x.js") stay out of the table.
    const fs::path& file = entry.path();
    // Dropping the last extension must lead to an existing file for this to be a copy: "x.js.br"
    // is skipped if "x.js" exists, while a lone "backup.gz" stays. The path is copied first
    // because replace_extension changes its object in place.
    if ((file.extension() == ".br" || file.extension() == ".gz") &&
        fs::is_regular_file(fs::path(file).replace_extension()))
      continue;
    std::vector<std::string> parts;
    for (const auto& part : fs::relative(entry.path(), kDist)) parts.push_back(part.string());
    paths.push_back(parts);
  }
  // The first differing component decides, by upper-cased name and then by the raw name, so names
  // that differ just in case still have a fixed order.
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] != b[i]) return upper(a[i]) != upper(b[i]) ? upper(a[i]) < upper(b[i]) : a[i] < b[i];
    // Reached when one path is a prefix of the other. A file can't also be a folder, so in
    // practice the two are equal and the result is false, as std::sort requires.
    return a.size() < b.size();
  });
  std::vector<std::string> out;
  for (const auto& parts : paths) {
    std::string key;
    for (const auto& p : parts) key += "/" + p;
    out.push_back(key);
  }
  return out;
}

TEST(AppContext, ConfigurationRecordAndMainWindow) {
  host::ApplicationContext context = generate_app_context(embedded_asset_data());
  const host::AppConfig& config = context.config;
  EXPECT_EQ(config.display_name, "Vora");
  EXPECT_EQ(config.version_text, "1.2.3");
  EXPECT_FALSE(config.executable_name);
  EXPECT_FALSE(config.app_identifier.empty());
  // Stops the test here if the count is wrong, because the next line takes a reference to element
  // 0.
  ASSERT_EQ(config.application.windows.size(), 1u);
  const host::WindowConfig& main = config.application.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Vora");
  EXPECT_EQ(main.width, 1280.0);
  EXPECT_EQ(main.height, 900.0);
  EXPECT_EQ(main.min_width, 480.0);
  EXPECT_EQ(main.min_height, 600.0);
  EXPECT_FALSE(main.max_width);
  EXPECT_FALSE(main.x);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.maximized);
  ASSERT_TRUE(main.background_color);
  EXPECT_EQ(main.background_color->r + main.background_color->g + main.background_color->b, 0);
  EXPECT_EQ(main.background_color->a, 255);
  // The flags are joined in one expectation, so a failure tells that one of them is off but not
  // which.
  EXPECT_TRUE(main.create && main.visible && main.resizable && main.decorations && main.focus);
  EXPECT_FALSE(main.fullscreen || main.transparent || main.always_on_top || main.incognito ||
               main.use_https_scheme || main.javascript_disabled);
  // The pages' policy, with the outside services the front end was built for.
  ASSERT_TRUE(config.application.security.content_policy);
  // The separating space belongs to the optional part, so a build without outside services gets
  // "blob:;" with no stray space before the semicolon. The text must match the policy character
  // for character.
  const std::string outside =
      build_settings().connect_sources.empty()
          ? ""
          : " " + std::string(build_settings().connect_sources);
  // The outside services appear in three directives: img-src, media-src and connect-src. Scripts,
  // styles, fonts, workers and frames don't get them, and the exact comparison fails if they
  // spread there or if the directives change order.
  EXPECT_EQ(*config.application.security.content_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:" +
                outside + "; media-src 'self' data: blob:" + outside +
                "; font-src 'self' data:; connect-src 'self' data: blob:" + outside +
                "; worker-src 'self' blob:; object-src 'none'; frame-src 'self'; "
                "base-uri 'self'; form-action 'self'; frame-ancestors 'none'");
  EXPECT_FALSE(config.application.security.policy_rewrite_disabled);
  EXPECT_FALSE(config.application.global_api_object);
  EXPECT_EQ(config.build.dev_server, "http://localhost:1420/");
  EXPECT_EQ(config.build.frontend_source, "../dist");
  EXPECT_EQ(
      config.packaging.icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppContext, ServiceSettings) {
  host::AppConfig config = app_config();
  // The count and the three lookups by name below together fix the set of services that have
  // settings.
  ASSERT_EQ(config.plugin_settings.size(), 3u);
  const auto& deep_link = config.plugin_settings.at("deep-link");
  EXPECT_EQ(deep_link["desktop"]["schemes"], host::json::array({"vora"}));
  ASSERT_EQ(deep_link["mobile"].size(), 1u);
  EXPECT_EQ(deep_link["mobile"][0]["appLink"], true);
  EXPECT_EQ(deep_link["mobile"][0]["pathPrefix"], host::json::array({"/auth/callback"}));
  EXPECT_EQ(deep_link["mobile"][0]["scheme"], host::json::array({"https"}));
  EXPECT_FALSE(deep_link["mobile"][0].contains("pathPattern"));
  EXPECT_EQ(config.plugin_settings.at("shell")["open"], "https?://.*|file://.*");
  const auto& updater = config.plugin_settings.at("updater");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/latest.json"));
  std::string pubkey = updater["pubkey"];
  // 152 characters are 38 base64 groups of four, so the decoded text has 112 to 114 bytes
  // depending on the padding. A key cut short or wrapped over lines fails here before it is
  // decoded.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(updater.size(), 2u);
  // The key is the base64 of a two-line minisign public-key text.
  std::string decoded = shell("printf %s '" + pubkey + "' | base64 -d");
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key "));
  // Two newlines mean that the key line is terminated as well as the comment line.
  EXPECT_EQ(std::count(decoded.begin(), decoded.end(), '\n'), 2);
}

TEST(AppContext, IdentityIconAndAbsentMembers) {
  host::ApplicationContext context = generate_app_context(embedded_asset_data());
  EXPECT_EQ(context.package_identity.name, "Vora");
  EXPECT_EQ(context.package_identity.version.major, 1u);
  EXPECT_EQ(context.package_identity.version.minor, 2u);
  EXPECT_EQ(context.package_identity.version.patch, 3u);
  EXPECT_TRUE(context.package_identity.version.pre_release.empty());
  EXPECT_TRUE(context.package_identity.version.build_metadata.empty());
  EXPECT_EQ(context.package_identity.authors, "you");
  EXPECT_EQ(context.package_identity.package_name, "app");
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // 32 x 32 pixels at four bytes each make 4096. The check is fatal because the loop below indexes
  // up to that size.
  ASSERT_EQ(context.default_window_icon->rgba.size(), 4096u);
  // Starts at byte 3 and steps by 4, so it visits the alpha byte of each of the 1024 pixels: the
  // icon must be fully opaque.
  for (std::size_t i = 3; i < 4096; i += 4) ASSERT_EQ(context.default_window_icon->rgba[i], 255);
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  EXPECT_FALSE(context.global_api_scripts);
  ASSERT_TRUE(context.assets);
}

TEST(EmbeddedAssets, EveryDistFileRoundTripsInWalkOrder) {
  host::EmbeddedAssetTable table(embedded_asset_data());
  std::vector<std::string> walked = dist_files_in_walk_order();
  std::vector<std::string> iterated;
  // Keeps the address of the stored bytes, not the bytes, so that two keys can be shown to share
  // one copy. The addresses stay valid for the comparisons because the table outlives them.
  std::map<std::string, const std::uint8_t*> stored_at;
  table.iterate([&](std::string_view path, std::span<const std::uint8_t> bytes) {
    iterated.emplace_back(path);
    stored_at[std::string(path)] = bytes.data();
  });
  EXPECT_EQ(iterated, walked);
  std::map<std::string, std::string> first_with_content;
  for (const auto& key : walked) {
    // The leading slash has to go: joining a folder with an absolute path discards the folder, so
    // kDist / "/index.html" would name a file at the file system's root.
    std::string expected = read_file(kDist / key.substr(1));
    auto got = table.get(key);
    ASSERT_TRUE(got) << key;
    ASSERT_EQ(std::string(got->begin(), got->end()), expected) << key;
    // Identical files are stored once.
    auto [it, added] = first_with_content.emplace(expected, key);
    // emplace refuses a content already seen and returns the earlier entry, so this branch runs
    // for the second and later files with the same bytes and compares their address with that of
    // the first.
    if (!added) {
      EXPECT_EQ(stored_at[key], stored_at[it->second]) << key << " vs " << it->second;
    }
  }
  auto index = host::serve_asset(table, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(std::string(index.body.begin(), index.body.end()), read_file(kDist / "index.html"));
  // "/talk" must be answered with the same page as "/".
  EXPECT_EQ(host::serve_asset(table, "/talk").body, index.body);
}

TEST(EmbeddedAssets, HashRecordsMatchAnIndependentDigestOfTheScripts) {
  host::EmbeddedAssetTable table(embedded_asset_data());
  std::vector<std::string> expected;
  for (const auto& key : dist_files_in_walk_order()) {
    if (!key.ends_with(".js")) continue;
    // The digest is made outside the program, so an error in its own hashing can't hide. The perl
    // step turns CR LF into LF first, as the generator does, and -w0 keeps the base64 on one line
    // without a trailing newline.
    std::string digest = shell("perl -pe 's/\\r\\n/\\n/g' '" + (kDist / key.substr(1)).string() +
                               "' | openssl dgst -sha256 -binary | base64 -w0");
    expected.push_back("'sha256-" + digest + "'");
  }
  ASSERT_FALSE(expected.empty());
  // Then the page's own records: its inline scripts, as the built page holds them.
  std::string inline_digest = shell(
      "perl -0777 -ne 'print $1 if /<script>(.*?)<\\/script>/s' '" +
      (kDist / "index.html").string() + "' | openssl dgst -sha256 -binary | base64 -w0");
  // The pattern above takes the first script element without attributes, so the final comparison
  // holds as long as index.html has exactly one inline script.
  expected.push_back("'sha256-" + inline_digest + "'");
  // A page without records of its own gets just those of the script files, hence one fewer than
  // index.html.
  EXPECT_TRUE(table.csp_hashes("/other.html").size() == expected.size() - 1);
  std::vector<std::string> records;
  for (const auto& entry : table.csp_hashes("/index.html")) {
    EXPECT_EQ(entry.kind, host::CspHashEntry::Kind::Script);
    // The opening quote, the 7 characters of "sha256-", 44 of base64 for 32 bytes and the closing
    // quote add up to 53.
    EXPECT_EQ(entry.source.size(), 53u);
    records.emplace_back(entry.source);
  }
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace vora::configuration

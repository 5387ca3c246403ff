// The embedded asset table and the serving rule, over a small table built in the test.
#include "host/core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#ifdef VORA_TEST_HOOKS
#include "host/core/test_hooks.h"
#endif

namespace host {
namespace {

// Builds small asset tables in memory and checks how request paths turn into files, statuses and
// media types. Contents go through compress into a Fixture, which lays them out as one blob with
// sorted entries, and table() gives the view that serve_asset and the table tests read. The
// fixture owns the bytes, so it has to live as long as the tables made from it. The decompressor
// is also tested alone on damaged streams, and the test directory provider on real files in a
// temporary folder.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written. The resize
  // below depends on it: leftover zero bytes would count as trailing data, which brotli_decompress
  // refuses.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table laid out like the generated one: sorted entries pointing into one blob.
class Fixture {
 public:
  // A path found in raw_blobs is stored with those bytes as they are, not compressed, which is how
  // a test plants corrupt data. The content given for that path in `files` is then ignored.
  explicit Fixture(std::vector<std::pair<std::string, std::string>> files,
                   std::map<std::string, std::string> raw_blobs = {}) {
    std::map<std::string, std::uint32_t> offsets;  // content -> offset (dedup)
    for (auto& [path, content] : files) {
      std::string stored = raw_blobs.count(path) ? raw_blobs[path] : compress(content);
      // Equal stored bytes are appended once and share an offset, so two paths with the same
      // content point at the same place in the blob.
      if (!offsets.count(stored)) {
        offsets[stored] = std::uint32_t(m_blob.size());
        m_blob += stored;
      }
      m_paths.push_back(path);
      m_raw.push_back({offsets[stored], std::uint32_t(stored.size())});
    }
    // Sorts indexes rather than the paths themselves, because m_paths and m_raw must stay parallel
    // and keep the caller's order for m_order.
    for (std::size_t i = 0; i < m_paths.size(); ++i) m_sorted.push_back(i);
    std::sort(m_sorted.begin(), m_sorted.end(),
              [&](auto a, auto b) { return m_paths[a] < m_paths[b]; });
    for (auto i : m_sorted) m_entries.push_back({m_paths[i], m_raw[i].first, m_raw[i].second});
    // For each file in the caller's order, finds its position among the sorted entries. In
    // standard_fixture "/index.html" is given first but sorts tenth of eleven, so m_order starts
    // with 9.
    for (std::size_t i = 0; i < m_paths.size(); ++i)
      m_order.push_back(
          std::uint32_t(std::find(m_sorted.begin(), m_sorted.end(), i) - m_sorted.begin()));
    m_hashes.push_back({CspHashEntry::Kind::Script, "'sha256-abc='"});
    // Set up last, since it takes the blob's address and appending to m_blob could move the bytes.
    // A copied Fixture would still point at the first one's blob.
    m_data = {m_entries,     m_order,  reinterpret_cast<const std::uint8_t*>(m_blob.data()),
              m_blob.size(), m_hashes, {}};
  }
  EmbeddedAssetTable table() const { return EmbeddedAssetTable(m_data); }

 private:
  std::vector<std::string> m_paths;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_raw;
  std::vector<std::size_t> m_sorted;
  std::string m_blob;
  std::vector<EmbeddedAssetEntry> m_entries;
  std::vector<std::uint32_t> m_order;
  std::vector<CspHashEntry> m_hashes;
  EmbeddedAssetData m_data;
};

const std::string kIndex = "<!doctype html><title>index</title>";

// The order matters to the iteration test: "/index.html" is first and "/broken.js" last, which is
// not how they sort. The db-x and gate-x files have equal contents so that they share stored
// bytes, and "/broken.js" is stored as text that does not decompress.
Fixture standard_fixture() {
  return Fixture({{"/index.html", kIndex},
                  {"/assets/app-1.js", "console.log(1)"},
                  {"/assets/db-x.js", "import './app-1.js'"},
                  {"/assets/gate-x.js", "import './app-1.js'"},
                  {"/assets/style.css", "body{}"},
                  {"/about.html", "about page"},
                  {"/docs/index.html", "docs index"},
                  {"/sw.js", "self.x=1"},
                  {"/.well-known/assetlinks.json", "[]"},
                  {"/a b.txt", "space"},
                  {"/broken.js", "x"}},
                 {{"/broken.js", "not brotli at all"}});
}

// Covers exact files, the ".html" and "/index.html" forms, and the fallback to the front end's
// page. "/talk" matches no file in any form and gets "/index.html", while "/missing.png" and
// "/assets/nothing" look like files and get 404.
TEST(AssetServing, RequestPathsFollowTheServingRule) {
  Fixture fixture = standard_fixture();
  EmbeddedAssetTable table = fixture.table();
  struct Case {
    std::string request;
    int status;
    // Path of the table entry that answered, which may differ from the request; empty on 404.
    std::string key;
    std::string mime;
  };
  const std::vector<Case> cases = {
      {"/", 200, "/index.html", "text/html"},
      {"", 200, "/index.html", "text/html"},
      {"/index.html", 200, "/index.html", "text/html"},
      {"/talk", 200, "/index.html", "text/html"},           // a route of the front end
      {"/auth/callback", 200, "/index.html", "text/html"},  // nested route
      {"/talk/", 200, "/index.html", "text/html"},
      {"/about", 200, "/about.html", "text/html"},      // path + ".html"
      {"/docs", 200, "/docs/index.html", "text/html"},  // path + "/index.html"
      {"/docs/", 200, "/docs/index.html", "text/html"},
      {"/assets/app-1.js", 200, "/assets/app-1.js", "text/javascript"},
      {"//assets//app-1.js", 200, "/assets/app-1.js", "text/javascript"},
      {"/assets\\app-1.js", 200, "/assets/app-1.js", "text/javascript"},
      {"/assets/%61pp-1.js", 200, "/assets/app-1.js", "text/javascript"},
      {"/a%20b.txt", 200, "/a b.txt", "text/plain"},
      {"/assets/style.css", 200, "/assets/style.css", "text/css"},
      {"/.well-known/assetlinks.json", 200, "/.well-known/assetlinks.json", "application/json"},
      // Missing files get 404, not index.html.
      {"/assets/missing-1.js", 404, "", ""},
      {"/assets/nothing", 404, "", ""},
      {"/missing.png", 404, "", ""},
      {"/Index.html", 404, "", ""},  // case matters
      {"/ASSETS/app-1.js", 404, "", ""},
      {"/broken.js", 404, "", ""},  // corrupt stored data
      {"/%00", 404, "", ""},
      {"/assets/%00app-1.js", 404, "", ""},
      {"/../index.html", 404, "", ""},
      {"/assets/../index.html", 404, "", ""},
      // Odd escapes stay literal; a route with them still gets the page.
      {"/%", 200, "/index.html", "text/html"},
      {"/%zz", 200, "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    AssetResponse response = serve_asset(table, c.request);
    EXPECT_EQ(response.status, c.status) << c.request;
    EXPECT_EQ(response.key, c.key) << c.request;
    EXPECT_EQ(response.mime_type, c.mime) << c.request;
  }
  EXPECT_EQ(serve_asset(table, "/").body, serve_asset(table, "/index.html").body);
  // Comparing with the source text shows that the body is the decompressed page, not the stored
  // bytes.
  auto body = serve_asset(table, "/talk").body;
  EXPECT_EQ(std::string(body.begin(), body.end()), kIndex);
}

// The fallback needs an index page to fall back to; without one, even "/" is a 404.
TEST(AssetServing, NoIndexMeansNotFoundForRoutes) {
  Fixture fixture(std::vector<std::pair<std::string, std::string>>{{"/app.js", "1"}});
  EXPECT_EQ(serve_asset(fixture.table(), "/").status, 404);
  EXPECT_EQ(serve_asset(fixture.table(), "/talk").status, 404);
}

// An index page is in the table, so a path that missed its file and fell back to it would show up
// here as "text/html".
TEST(AssetServing, SiteFilesKeepTheirMediaTypes) {
  Fixture fixture({{"/index.html", kIndex},
                   {"/.well-known/apple-app-site-association", "{}"},
                   {"/sitemap.xml", "<urlset/>"},
                   {"/robots.txt", "User-agent: *"}},
                  {});
  EmbeddedAssetTable table = fixture.table();
  // the iOS association file has no extension but is JSON
  EXPECT_EQ(serve_asset(table, "/.well-known/apple-app-site-association").mime_type, "application/json");
  EXPECT_EQ(serve_asset(table, "/sitemap.xml").mime_type, "application/xml");
  EXPECT_EQ(serve_asset(table, "/robots.txt").mime_type, "text/plain");
}

TEST(EmbeddedAssetTable, GetIterateAndHashes) {
  Fixture fixture = standard_fixture();
  EmbeddedAssetTable table = fixture.table();
  EXPECT_EQ(table.get("/assets/db-x.js"), table.get("/assets/gate-x.js"));
  // Equal addresses, not just equal bytes, show that the two paths share one stored copy.
  EXPECT_EQ(table.stored("/assets/db-x.js")->data(), table.stored("/assets/gate-x.js")->data());
  EXPECT_FALSE(table.get("/nope"));
  // The entry exists, but its bytes do not decompress, and get reports that in the same way as an
  // unknown path.
  EXPECT_FALSE(table.get("/broken.js"));
  std::vector<std::string> order;
  table.iterate([&](std::string_view path, std::span<const std::uint8_t> bytes) {
    order.emplace_back(path);
    EXPECT_FALSE(bytes.empty());
  });
  // All eleven entries are visited, including "/broken.js", which get refuses.
  EXPECT_EQ(order.size(), 11u);
  EXPECT_EQ(order.front(), "/index.html");  // table order, not sorted order
  EXPECT_EQ(order.back(), "/broken.js");
  EXPECT_EQ(table.csp_hashes("/index.html").size(), 1u);
}

TEST(BrotliDecompress, RejectsTruncatedTrailingAndOversizedStreams) {
  std::string big(100000, 'a');
  std::string stored = compress(big);
  // The span does not own its bytes. Passing a temporary such as stored + "junk" works because it
  // lives until the end of the full expression, so the result must not be kept for later.
  auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  auto out = brotli_decompress(bytes(stored));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), big.size());
  // One byte short: the stream never reaches its end, and the partial output is not returned.
  EXPECT_FALSE(brotli_decompress(bytes(stored.substr(0, stored.size() - 1))));
  EXPECT_FALSE(brotli_decompress(bytes(stored + "junk")));
  // The second argument limits the output size; 100000 bytes do not fit in 1000, though the stream
  // itself is valid.
  EXPECT_FALSE(brotli_decompress(bytes(stored), 1000));
  // Empty input is a failure, not an empty result.
  EXPECT_FALSE(brotli_decompress(bytes("")));
}

}  // namespace
}  // namespace host

#ifdef VORA_TEST_HOOKS
// The benchmarks' served folder: files under it by relative path, nothing outside it.
TEST(TestDirectory, ServesItsFilesAndNothingOutside) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folders.
  fs::path base = fs::temp_directory_path() / ("vora-test-dir-" + std::to_string(::getpid()));
  fs::create_directories(base / "inside" / "sub");
  std::ofstream(base / "inside" / "page.html") << "<p>page</p>";
  std::ofstream(base / "inside" / "sub" / "a.js") << "1;";
  std::ofstream(base / "secret.txt") << "secret";
  // With no inner provider there is nothing to pass other paths to, so "/secret.txt" must come
  // back empty.
  auto provider = host::test_hooks::with_test_directory(nullptr, base / "inside");
  auto text = [&](std::string_view path) -> std::string {
    auto bytes = provider->get(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  };
  EXPECT_EQ(text("/__test__/files/page.html"), "<p>page</p>");
  EXPECT_EQ(text("/__test__/files/sub/a.js"), "1;");
  // The second path goes from inside/sub up two levels to the base folder. The third leaves
  // "/etc/passwd" after the prefix, an absolute path that would replace the directory if the two
  // were joined with the filesystem path operator. The fourth names the directory itself, which is
  // not a file.
  for (std::string_view path : {"/__test__/files/../secret.txt", "/__test__/files/sub/../../secret.txt",
                                "/__test__/files//etc/passwd", "/__test__/files/", "/__test__/files/missing",
                                "/secret.txt"})
    EXPECT_EQ(text(path), "<none>") << path;
  fs::remove_all(base);
}
#endif

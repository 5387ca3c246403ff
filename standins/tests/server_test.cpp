/*
 * Tests the server itself: health, the control surface that injects faults and records traffic,
 * port binding, and the serving of a built website. The control tests install a rule or setting
 * over HTTP, send ordinary requests and read back what was answered or recorded. The web tests
 * write a small site to a temporary directory, point the server's web root at it and check which
 * file, copy and headers go out. The client is used without test control where the surface has to
 * be off or is not needed.
 */
#include "running_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>
#include <thread>

namespace {

using standin::testing::RunningServer;

TEST(StandinServer, AnswersHealth) {
  RunningServer server(standin::Options{});
  auto res = server.client().Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body)["status"], "ok");
}

// Plain options leave test control off, unlike RunningServer's default. The control path is then
// an unknown path, and the 200 from health shows that the rule was not taken in either.
TEST(StandinServer, ControlSurfaceIsOffWithoutTheFlag) {
  RunningServer server(standin::Options{});
  auto c = server.client();
  auto res = c.Post("/__control/rules", R"({"path":"/health","status":500})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(c.Get("/health")->status, 200);
}

TEST(StandinServer, RuleMakesAPathAnswerAGivenStatusForSoManyRequests) {
  RunningServer server;
  auto c = server.client();
  ASSERT_EQ(c.Post("/__control/rules",
                   R"({"path":"/health","status":503,"body":{"detail":"down"},"times":2})",
                   "application/json")
                ->status,
            200);
  auto first = c.Get("/health");
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(nlohmann::json::parse(first->body)["detail"], "down");
  EXPECT_EQ(c.Get("/health")->status, 503);
  // Two requests used up the count of 2, so the third reaches the real handler.
  EXPECT_EQ(c.Get("/health")->status, 200) << "the rule ends after its count";
}

// A rule that names a method leaves the others alone. This one has no count, so it holds until the
// rules are deleted.
TEST(StandinServer, RuleMatchesMethodAndClearsOnDelete) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","method":"POST","status":418})",
         "application/json");
  EXPECT_EQ(c.Get("/health")->status, 200);
  EXPECT_EQ(c.Post("/health", "", "text/plain")->status, 418);
  c.Delete("/__control/rules");
  // Checks only that the rule is gone; what a POST to health answers by itself is not fixed here.
  EXPECT_NE(c.Post("/health", "", "text/plain")->status, 418);
}

TEST(StandinServer, RuleWithABodyTextAppliesOnlyToRequestsCarryingIt) {
  RunningServer server;
  auto c = server.client();
  // The JSON escapes put quotation marks into the searched text, so the rule looks for "Yes." with
  // its quotes in the raw body, as it stands in the serialized request.
  c.Post("/__control/rules", R"({"path":"/health","body_contains":"\"Yes.\"","status":503,"times":1})",
         "application/json");
  EXPECT_NE(c.Post("/health", R"({"text":"No."})", "application/json")->status, 503)
      << "another body passes and leaves the rule's count alone";
  EXPECT_EQ(c.Post("/health", R"({"text":"Yes."})", "application/json")->status, 503);
  // The matching request before this one spent the single use, so the same body now passes.
  EXPECT_NE(c.Post("/health", R"({"text":"Yes."})", "application/json")->status, 503);
}

TEST(StandinServer, StallDelaysTheAnswer) {
  RunningServer server;
  auto c = server.client();
  c.Post("/__control/rules", R"({"path":"/health","stall_ms":300,"times":1})", "application/json");
  // The steady clock cannot jump when the system time is adjusted, which would spoil the measured
  // delay.
  const auto start = std::chrono::steady_clock::now();
  auto res = c.Get("/health");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(res->status, 200) << "a stall without status lets the request through";
  // The bound sits 20 ms under the 300 ms stall, to allow for timer inaccuracy.
  EXPECT_GE(took, std::chrono::milliseconds(280));
}

TEST(StandinServer, RecordsWhatWasSent) {
  RunningServer server;
  auto c = server.client();
  httplib::Headers headers{{"Authorization", "Bearer abc"}};
  c.Post("/health?x=1", headers, R"({"hello":"world"})", "application/json");
  // The filter takes the path without its query; the query string is recorded in a field of its
  // own.
  auto res = c.Get("/__control/requests?path=/health");
  ASSERT_EQ(res->status, 200);
  auto rows = nlohmann::json::parse(res->body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["method"], "POST");
  EXPECT_EQ(rows[0]["query"], "x=1");
  EXPECT_EQ(rows[0]["body"], R"({"hello":"world"})");
  EXPECT_EQ(rows[0]["headers"]["Authorization"], "Bearer abc");
  c.Delete("/__control/requests");
  // Neither the DELETE nor this GET shows up, so control requests are not recorded and reading the
  // log does not change it.
  EXPECT_TRUE(nlohmann::json::parse(c.Get("/__control/requests")->body).empty());
}

TEST(StandinServer, TimesEachAnswerAndAStreamedOneToItsLastByte) {
  RunningServer server;
  auto c = server.client();
  // The stall is as long as the upper bound checked below, so a timing that included it would
  // fail.
  c.Post("/__control/rules", R"({"path":"/health","stall_ms":500,"times":1})", "application/json");
  c.Get("/health");
  // Five pieces 60 ms apart: the stream ends well after its handler returned.
  c.Post("/__control/talk", R"({"reply":"one two three four five six seven eight nine ten","piece_delay_ms":60})",
         "application/json");
  auto talk = c.Post("/talk-free", R"({"messages":[{"role":"user","content":"hi"}]})",
                     "application/json");
  ASSERT_EQ(talk->status, 200);
  // Read at once: the stream's row is recorded before its last byte reaches the client.
  auto rows = nlohmann::json::parse(c.Get("/__control/timings")->body);
  // Only the two ordinary requests have rows, though control calls were made in between. The rows
  // are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(rows.size(), 2u) << rows;
  // A stalled answer counts neither: faults are the test's, not the stand-in's work.
  EXPECT_EQ(rows[0]["path"], "/health");
  EXPECT_LT(double(rows[0]["end_ms"]) - double(rows[0]["start_ms"]), 500.0) << rows;
  EXPECT_EQ(rows[1]["path"], "/talk-free");
  EXPECT_EQ(rows[1]["method"], "POST");
  // Five pieces have four gaps of 60 ms, about 240 ms in all. A time taken when the handler
  // returned would fall well short of 100, and the bound leaves room for scheduling.
  EXPECT_GE(double(rows[1]["end_ms"]) - double(rows[1]["start_ms"]), 100.0) << rows;
  c.Delete("/__control/timings");
  EXPECT_TRUE(nlohmann::json::parse(c.Get("/__control/timings")->body).empty());
}

TEST(StandinServer, RefusesAPortAnotherServerListensOn) {
  RunningServer first;
  standin::Options options;
  options.port = first.port();
  // A bare Server, because RunningServer turns a failed bind into an exception and would hide the
  // -1. It is never served, so it needs no thread or stop.
  standin::Server second(options);
  EXPECT_EQ(second.bind(), -1) << "both would listen on " << first.port();
}

TEST(StandinServer, BadControlInputIsRefusedClearly) {
  RunningServer server;
  auto c = server.client();
  EXPECT_EQ(c.Post("/__control/rules", "not json", "application/json")->status, 400);
  // Valid JSON is not enough: a rule without a path is refused too.
  EXPECT_EQ(c.Post("/__control/rules", R"({"status":500})", "application/json")->status, 400);
}

// Covers a site whose routes are resolved in the browser: a page request that matches no file gets
// the index, while a missing asset must stay a 404 so that a script tag is not handed HTML.
TEST(StandinServer, ServesTheWebRootWithRouteFallback) {
  // The process id keeps test processes running at the same time out of each other's directories.
  const auto root =
      std::filesystem::temp_directory_path() / ("standin-web-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "assets");
  std::filesystem::create_directories(root / "legal");
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // server reads it.
  std::ofstream(root / "index.html") << "<!doctype html><title>index</title>";
  std::ofstream(root / "assets" / "app.js") << "console.log(1)";
  // Pages the build wrote for their routes.
  std::ofstream(root / "faq.html") << "<!doctype html><title>faq page</title>";
  std::ofstream(root / "legal" / "terms.html") << "<!doctype html><title>terms page</title>";
  standin::Options options;
  options.web_root = root.string();
  {
    RunningServer server(options);
    auto c = server.client();
    // Asking for HTML marks the request as a page navigation; the fallback to the index depends on
    // it, as the request without it below shows.
    httplib::Headers page{{"Accept", "text/html"}};
    // A route with its own page gets it, with or without a trailing slash. Other routes get the
    // index, including /legal, which is only a directory here. Paths with a file extension, and
    // paths under /assets even without one, are 404 when the file is missing.
    struct Case {
      const char* path;
      int status;
      const char* contains;
    } cases[] = {
        {"/", 200, "index"},
        {"/assets/app.js", 200, "console"},
        {"/account/settings", 200, "index"},
        {"/faq", 200, "faq page"},
        {"/faq/", 200, "faq page"},
        {"/legal/terms", 200, "terms page"},
        {"/legal", 200, "index"},
        {"/legal/terms/more", 200, "index"},
        {"/assets/missing.js", 404, ""},
        {"/missing.png", 404, ""},
        {"/assets/noext", 404, ""},
    };
    for (const auto& tc : cases) {
      auto res = c.Get(tc.path, page);
      ASSERT_TRUE(res) << tc.path;
      EXPECT_EQ(res->status, tc.status) << tc.path;
      EXPECT_NE(res->body.find(tc.contains), std::string::npos) << tc.path;
    }
    EXPECT_EQ(c.Get("/no-such-api")->status, 404) << "a fetch that is not a page stays 404";
  }
  // The served configuration names the backend: the one given, else this stand-in itself ("",
  // the site's own origin), never the one the bundle was built with; the partner service names
  // no backend of its own.
  struct ConfigCase {
    const char* api_base;
    bool partner;
    const char* partner_base;
    const char* expected;  // the body, or nullptr for no configuration (404)
  } config_cases[] = {
      {"", false, "", R"({"apiBase":""})"},
      {"http://127.0.0.1:9/v1", false, "", R"({"apiBase":"http://127.0.0.1:9/v1"})"},
      {"", false, "http://127.0.0.1:7", R"({"apiBase":"","partnerBase":"http://127.0.0.1:7"})"},
      {"", true, "", nullptr},
  };
  // The options object is reused, so the web root stays set while each case replaces all three
  // backend fields. Every case needs a new server because the options are handed over at
  // construction.
  for (const auto& tc : config_cases) {
    options.api_base = tc.api_base;
    options.partner = tc.partner;
    options.partner_base = tc.partner_base;
    RunningServer server(options);
    auto res = server.client().Get("/config.json");
    ASSERT_TRUE(res);
    if (!tc.expected) {
      EXPECT_EQ(res->status, 404) << tc.api_base;
      continue;
    }
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    // Both sides are parsed, so key order and spacing do not matter, but an additional key such as
    // an unasked partnerBase fails.
    EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json::parse(tc.expected))
        << tc.api_base << " " << tc.partner_base;
  }
  std::filesystem::remove_all(root);
}

// A web root holding what the build writes: files with a Brotli and a gzip copy beside them, one
// with only a gzip copy and files with none. A copy's bytes are a marker, so a body shows which
// file went out and that nothing compressed it again.
class WebRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name joins the process id, so each test of this fixture has a directory of its
    // own.
    root = std::filesystem::temp_directory_path() /
           ("standin-copies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root / "assets");
    write("index.html", "<!doctype html><title>index</title>");
    write("index.html.br", "BR:index");
    write("index.html.gz", "GZ:index");
    write("assets/app-abc.js", "console.log('app')");
    write("assets/app-abc.js.br", "BR:app");
    write("assets/app-abc.js.gz", "GZ:app");
    write("assets/only-gzip-abc.css", "body{color:red}");
    write("assets/only-gzip-abc.css.gz", "GZ:css");
    write("robots.txt", "User-agent: *\n");
    // A real file next to the root, for the request that tries to climb out of it: a 404 then
    // cannot come from the file being absent.
    std::ofstream(root.parent_path() / ("outside-" + std::to_string(::getpid()) + ".txt")) << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(root);
    // The outside file lies beside the root, so removing the root does not take it along.
    std::filesystem::remove(root.parent_path() / ("outside-" + std::to_string(::getpid()) + ".txt"));
  }
  // Binary mode keeps line ends as given, so bodies and lengths compare exactly on any platform.
  // Truncating lets a test replace a file while the server runs.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(root / name, std::ios::binary | std::ios::trunc) << text;
  }
  standin::Options options() const {
    standin::Options o;
    o.web_root = root.string();
    return o;
  }
  // Raw bytes: the client would otherwise decode what it was sent.
  static httplib::Client raw(RunningServer& server) {
    auto c = server.client();
    c.set_decompress(false);
    return c;
  }
  std::filesystem::path root;
};

TEST_F(WebRoot, SendsTheBestCopyTheRequestAccepts) {
  RunningServer server(options());
  auto c = raw(server);
  // The highest q wins: gzip at 0.5 beats br at 0.4, and plain identity, which counts as 1, beats
  // br at 0.5. Between equal br and gzip, br is taken. A q of 0 rules a coding out, names ignore
  // case, and a star admits br. If no accepted copy exists, the file itself goes out.
  struct Case {
    const char* path;
    const char* accept;
    const char* body;
    const char* encoding;  // "" for the file as it is
  } cases[] = {
      {"/assets/app-abc.js", "gzip, deflate, br, zstd", "BR:app", "br"},
      {"/assets/app-abc.js", "BR", "BR:app", "br"},
      {"/assets/app-abc.js", "*", "BR:app", "br"},
      {"/assets/app-abc.js", "gzip", "GZ:app", "gzip"},
      {"/assets/app-abc.js", "br;q=0, gzip", "GZ:app", "gzip"},
      {"/assets/app-abc.js", "gzip;q=0.5, br;q=0.4", "GZ:app", "gzip"},
      {"/assets/app-abc.js", "br;q=0.5, gzip;q=0.5", "BR:app", "br"},
      {"/assets/app-abc.js", "", "console.log('app')", ""},
      {"/assets/app-abc.js", "identity", "console.log('app')", ""},
      {"/assets/app-abc.js", "br;q=0, gzip;q=0", "console.log('app')", ""},
      {"/assets/app-abc.js", "*;q=0, identity", "console.log('app')", ""},
      {"/assets/app-abc.js", "identity, br;q=0.5", "console.log('app')", ""},
      {"/assets/only-gzip-abc.css", "br, gzip", "GZ:css", "gzip"},
      {"/assets/only-gzip-abc.css", "br", "body{color:red}", ""},
      // A text file without a copy goes as it is, not compressed on the fly.
      {"/robots.txt", "br, gzip", "User-agent: *\n", ""},
      {"/", "br", "BR:index", "br"},
  };
  for (const auto& tc : cases) {
    httplib::Headers headers{{"Accept-Encoding", tc.accept}};
    auto res = c.Get(tc.path, headers);
    ASSERT_TRUE(res) << tc.path << " " << tc.accept;
    EXPECT_EQ(res->status, 200) << tc.path << " " << tc.accept;
    EXPECT_EQ(res->body, tc.body) << tc.path << " " << tc.accept;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), tc.encoding) << tc.path << " " << tc.accept;
    // A file with a copy answers differently by Accept-Encoding; one without does not.
    const bool has_copy = std::string(tc.path) != "/robots.txt";
    // Vary tells caches which request headers change the answer. Without Accept-Encoding there, a
    // shared cache could hand a Brotli body to a client that cannot read it. It is expected even
    // when the plain file was sent, as long as a copy exists.
    EXPECT_EQ(res->get_header_value("Vary"), has_copy ? "Origin, Accept-Encoding" : "Origin")
        << tc.path;
  }
  // The type is the file's own, whichever copy went out; a page navigation gets the page's copy.
  httplib::Headers br{{"Accept-Encoding", "br"}};
  EXPECT_EQ(c.Get("/assets/app-abc.js", br)->get_header_value("Content-Type"),
            "text/javascript; charset=utf-8");
  // No such file exists, so this goes through the fallback to the index, which must choose among
  // copies just as a direct request does.
  httplib::Headers page{{"Accept", "text/html"}, {"Accept-Encoding", "gzip"}};
  auto route = c.Get("/account/settings", page);
  EXPECT_EQ(route->body, "GZ:index");
  EXPECT_EQ(route->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // A HEAD tells the copy's length and sends nothing.
  auto head = c.Head("/assets/app-abc.js", br);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // "BR:app" has 6 bytes, while the script itself has 18, so the length belongs to the copy that a
  // GET would send.
  EXPECT_EQ(head->get_header_value("Content-Length"), "6");
  EXPECT_TRUE(head->body.empty());
  // A range, as audio and video elements ask.
  httplib::Headers range{{"Accept-Encoding", "identity"}, {"Range", "bytes=0-1"}};
  auto part = c.Get("/robots.txt", range);
  EXPECT_EQ(part->status, 206);
  // Both ends of a byte range are inclusive, so 0-1 asks for two bytes.
  EXPECT_EQ(part->body, "Us");
  // Nothing outside the root, and a missing file stays 404.
  const std::string outside = "/../outside-" + std::to_string(::getpid()) + ".txt";
  // The path becomes /assets/../../outside-...: the first step back reaches the root, the second
  // leaves it for the directory where SetUp placed the file.
  EXPECT_EQ(c.Get("/assets/.." + outside)->status, 404);
  EXPECT_EQ(c.Get("/assets/missing.js", br)->status, 404);
}

// A hashed name changes with its content, so such a file may be cached for a year without asking
// again. Pages and other fixed names must be checked each time, which the tags make cheap.
TEST_F(WebRoot, HashedAssetsAreKeptForGoodAndTheRestRevalidated) {
  RunningServer server(options());
  auto c = raw(server);
  // path, Accept-Encoding, Cache-Control
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/assets/app-abc.js", "br", "public, max-age=31536000, immutable"},
      {"/assets/app-abc.js", "gzip", "public, max-age=31536000, immutable"},
      {"/assets/only-gzip-abc.css", "identity", "public, max-age=31536000, immutable"},
      {"/", "br", "no-cache"},
      {"/index.html", "identity", "no-cache"},
      {"/robots.txt", "br", "no-cache"},
      {"/config.json", "br", "no-cache"},
  };
  // Collects the tags across all cases; insert reports false for a repeat. The Brotli and gzip
  // copies of one script therefore need different tags, or a cache could confirm the wrong bytes.
  std::set<std::string> etags;
  for (const auto& [path, accept, cache] : cases) {
    httplib::Headers headers{{"Accept-Encoding", accept}};
    auto res = c.Get(path, headers);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), cache) << path << " " << accept;
    const std::string etag = res->get_header_value("ETag");
    ASSERT_FALSE(etag.empty()) << path;
    EXPECT_TRUE(etags.insert(etag).second) << "each representation has its own tag: " << path;
    // What the browser holds is confirmed without a body; a stale tag gets the file.
    headers.emplace("If-None-Match", "\"stale\", " + etag);
    auto again = c.Get(path, headers);
    EXPECT_EQ(again->status, 304) << path << " " << accept;
    EXPECT_TRUE(again->body.empty()) << path;
    EXPECT_EQ(again->get_header_value("ETag"), etag) << path;
    httplib::Headers stale{{"Accept-Encoding", accept}, {"If-None-Match", "\"stale\""}};
    EXPECT_EQ(c.Get(path, stale)->status, 200) << path;
  }
  // A new build's page is a new tag.
  httplib::Headers br{{"Accept-Encoding", "br"}};
  const std::string before = c.Get("/", br)->get_header_value("ETag");
  // Only the Brotli copy changes, while the server keeps running, so the tag must follow the file
  // on disk and not a value kept from the start. The text also grows from 8 to 17 bytes, which
  // sets the two versions apart by size as well as by time.
  write("index.html.br", "BR:index, rebuilt");
  // This tag was valid until the rewrite; a 304 now would leave the browser on the old page.
  httplib::Headers held{{"Accept-Encoding", "br"}, {"If-None-Match", before}};
  auto rebuilt = c.Get("/", held);
  EXPECT_EQ(rebuilt->status, 200);
  EXPECT_EQ(rebuilt->body, "BR:index, rebuilt");
}

}  // namespace

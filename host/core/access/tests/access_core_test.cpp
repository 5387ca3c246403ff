// The access machinery on small fixtures: wildcard and URL patterns, origins, the invoke key,
// building a catalog from rules, resolving capabilities, denials and the opener's scope check.

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "host/core/access/access_authority.h"
#include "host/core/access/catalog.h"
#include "host/core/access/invoke_key.h"
#include "host/core/access/label_pattern.h"
#include "host/core/access/opener_scope.h"
#include "host/core/access/origin.h"

namespace {

using namespace host::access;

// Runs a table of patterns that compile, then the malformed ones, and last the inputs where the C
// library alone would answer differently: an embedded NUL and a UTF-8 locale.
TEST(LabelPattern, MatchesWholeTextsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // The empty pattern matches only the empty text, while "*" accepts an empty run. In "[]]" the
  // first "]" is a member of the set and the second closes it.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any/thing", true},
      {"ma*", "main", true},
      {"*in", "main", true},
      {"m*n", "mn", true},
      {"m*n", "mainx", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"[mn]ain", "nain", true},
      {"[!m]ain", "main", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://x", false},
      {"***a", "a", true},
  };
  for (const auto& c : cases) {
    auto pattern = LabelPattern::compile(c.pattern);
    // Stops the test here when a pattern does not compile, since the next lines dereference it.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
    EXPECT_EQ(pattern->source(), c.pattern);
  }
  // In order: a set that never closes, a set that ends after its negation, a trailing backslash,
  // and a range whose end sorts before its start.
  for (const char* bad : {"[abc", "[!", "x\\", "[z-a]"})
    EXPECT_FALSE(LabelPattern::compile(bad)) << bad;
  // The explicit length 6 keeps the NUL and the "x" in the string. Built from the literal alone,
  // it would end at "main" and match.
  EXPECT_FALSE(LabelPattern::compile("main")->matches(std::string("main\0x", 6)));
  // The program runs in the user's locale (GTK sets it); matching stays bytewise.
  const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "C.UTF-8")) {
    EXPECT_FALSE(LabelPattern::compile("?")->matches("\xc3\xa1"));
    EXPECT_TRUE(LabelPattern::compile("??")->matches("\xc3\xa1"));
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, saved_locale.c_str());
  // Many stars against a long near-miss stays fast (no exponential backtracking).
  auto stars = LabelPattern::compile("*a*a*a*a*a*a*a*a*b");
  // The text has no "b", so the match must fail, but only after the stars have had 5000 places to
  // try.
  EXPECT_FALSE(stars->matches(std::string(5000, 'a')));
}

TEST(Origin, ParsesUrlsAndTellsLocalPagesByScheme_Host_AndPort) {
  // One address covers several rules at once: scheme and host are lowered, the user part does not
  // end up in the host, and 443 is the default port of https.
  auto url = parse_url("HTTPS://User@Example.COM:443/a/b?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_FALSE(url->port);  // the default port is dropped
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
  // GLib hands back the IPv6 host without brackets and parse_url() adds them again. Port 8080 is
  // not http's default, so it stays set.
  EXPECT_EQ(parse_url("http://[::1]:8080/")->host, "[::1]");
  EXPECT_EQ(parse_url("http://[::1]:8080/")->port, 8080);
  EXPECT_EQ(parse_url("http://x/a/./../b%20c")->path, "/b%20c");  // dot segments go, escapes stay
  // GLib turns a non-ASCII host into its ASCII form, so host comparisons see "xn--" names.
  EXPECT_EQ(parse_url("http://Bücher.example/")->host, "xn--bcher-kva.example");
  for (const char* bad : {"", "no scheme", "://x", "http://x:99999/", "http://x:1a/",
                          "http://[::1/", "ht tp://x/", "http://x/\n", "http://a@b@c/"})
    EXPECT_FALSE(parse_url(bad)) << bad;

  // The asset scheme has no default port and the start address names one, so both sides of the
  // port comparison are covered. The registered protocol adds the host "vora.localhost".
  LocalOrigins origins;
  origins.asset_address = "vora://localhost/";
  origins.start_address = "http://127.0.0.1:5173/";
  origins.registered_protocols = {"vora"};
  OriginClassifier classifier(origins);
  const std::pair<const char*, bool> pages[] = {
      {"vora://localhost/", true},
      {"vora://localhost", true},
      {"vora://LocalHost/talk#x", true},
      {"vora://localhost:1/", false},
      {"vora://localhost.evil/", false},
      {"vora://evil/", false},
      {"http://localhost/", false},
      {"http://127.0.0.1:5173/x", true},
      {"http://127.0.0.1:5174/", false},
      {"https://127.0.0.1:5173/", false},
      {"vora://vora.localhost/", true},
      {"vora://other.localhost/", false},
      {"http://vora.localhost/", false},
      {"vora:localhost", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [page, local] : pages) EXPECT_EQ(classifier.is_local(page), local) << page;
  // The blanks make parse_url() return nothing, which the constructor turns into the exception.
  EXPECT_THROW(OriginClassifier(LocalOrigins{"not a url", {}, {}}), std::invalid_argument);
}

TEST(Origin, UrlPatternsOfRemoteGrantsMatchTheirParts) {
  // Leaves out port, query and fragment, so the rows below also show what a missing part accepts.
  auto pattern = UrlPattern::compile("https://*.example.com/app/*");
  ASSERT_TRUE(pattern);
  // "/app/../admin" is refused because parsing has already reduced it to "/admin". Port 8443 fails
  // as the pattern names no port, while 443 is dropped as the default. "/app/" passes since "*"
  // may match nothing.
  const std::pair<const char*, bool> urls[] = {
      {"https://a.example.com/app/x", true},         {"https://a.example.com/app/x?y#z", true},
      {"https://a.example.com/other", false},        {"http://a.example.com/app/x", false},
      {"https://a.example.com:8443/app/x", false},   {"https://example.org/app/x", false},
      {"https://a.example.com/app/../admin", false}, {"https://a.example.com:443/app/", true},
  };
  for (auto [url, matches] : urls) EXPECT_EQ(pattern->matches(*parse_url(url)), matches) << url;
  // With a port pattern of "*", the non-default port 1 is accepted as the text "1".
  EXPECT_TRUE(
      UrlPattern::compile("https://x.example:*/")->matches(*parse_url("https://x.example:1/")));
  for (const char* bad : {"https://x/:id", "https://x/(a|b)", "https://x/{a}", "x", "https:///p"})
    EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
}

// Checks the form of a generated key, 32 bytes written as 64 hex digits, and then that only the
// full text is accepted.
TEST(InvokeKey, IsRandomPerProcessAndComparedWhole) {
  auto a = InvokeKey::generate();
  auto b = InvokeKey::generate();
  EXPECT_EQ(a.value().size(), 64u);
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(a.matches(a.value()));
  EXPECT_FALSE(a.matches(b.value()));
  EXPECT_FALSE(a.matches(""));
  // One digit short and one digit too many: the shared digits agree in both cases, so the refusal
  // must come from the comparison covering the whole length.
  EXPECT_FALSE(a.matches(a.value().substr(0, 63)));
  EXPECT_FALSE(a.matches(a.value() + "0"));
  EXPECT_TRUE(constant_time_equals("", ""));
  EXPECT_FALSE(constant_time_equals("a", ""));
  // The shorter text is read as 0 beyond its end, so every byte pair here XORs to 0. Only the
  // starting value of 1 for unequal sizes makes the result false.
  EXPECT_FALSE(constant_time_equals(std::string_view("a\0", 2), "a"));
}

// Rules shared by the catalog tests. "core" only passes on to the default of "core:thing", which
// gives two paths to the same permissions; "files" has scope families, and its group "both"
// reaches into the other manifest.
const char* kRules = R"({
  "manifests": {
    "core": {"default": ["core:thing:default"]},
    "core:thing": {
      "commands": ["get_it", "set_it"],
      "entries": [{"identifier": "scoped", "allow": ["get_it"], "scope_allow": [{"path": "$HOME"}]},
                  {"identifier": "urls", "scope_allow": [{"url": "https://*"}], "scope_deny": [{"url": "https://bad/*"}]}],
      "default": ["allow-get-it", "urls"]
    },
    "files": {
      "commands": ["read"],
      "scope_families": [{"family": "home"}, {"family": "pair", "variables": ["$A", "$B"]}],
      "family_sets": [{"suffix": "-read", "permission": "allow-read", "scope": ""}],
      "groups": [{"identifier": "both", "members": ["allow-read", "core:thing:allow-set-it"]}]
    }
  }
})";

TEST(CatalogRules, BuildsManifestsFromRulesAndRefusesInconsistentData) {
  auto catalog = build_catalog(Json::parse(kRules));
  const auto& thing = *catalog.manifest("core:thing");
  // Two commands give an allow and a deny permission each, which makes four, and the entries
  // "scoped" and "urls" make six.
  EXPECT_EQ(thing.permissions.size(), 6u);
  EXPECT_EQ(thing.permission("allow-set-it")->commands_allowed, std::vector<std::string>{"set_it"});
  EXPECT_EQ(thing.permission("deny-set-it")->commands_denied, std::vector<std::string>{"set_it"});
  const auto& files = *catalog.manifest("files");
  // The rules for "files" have no "default", and the manifest then has no default group instead of
  // an empty one.
  EXPECT_FALSE(files.default_group.has_value());
  // The family "pair" has two variables and "scope-pair" holds two values for each. "home" lists
  // no variables and still yields "$HOME".
  EXPECT_EQ(files.permission("scope-pair")->scope_allowed->size(), 4u);
  EXPECT_EQ(files.permission("scope-pair-index")->scope_allowed->at(1), Json({{"path", "$B"}}));
  EXPECT_EQ(files.permission("scope-home-recursive")->scope_allowed->at(1),
            Json({{"path", "$HOME/**"}}));
  // The set's name is put together from "allow-", the family "home" and the suffix "-read".
  EXPECT_EQ(files.named_group("allow-home-read")->members,
            (std::vector<std::string>{"allow-read", "scope-home"}));
  // A group may name members of another manifest; expanding it gives the bare command names of
  // both.
  auto both = summarize(expand(catalog, "files", "both"));
  EXPECT_EQ(both.allowed, (std::vector<std::string>{"read", "set_it"}));

  // Among these are a command listed twice, an entry and a group that reuse the name of a
  // command's own "allow-x", and defaults that point to a permission or default group that does
  // not exist. The last three have the wrong JSON type at some level.
  const char* broken[] = {
      R"({"manifests": {"a": {"commands": ["x", "x"]}}})",
      R"({"manifests": {"a": {"commands": ["x"], "entries": [{"identifier": "allow-x"}]}}})",
      R"({"manifests": {"a": {"entries": [{"identifier": "allow-y", "widens_rule": true}]}}})",
      R"({"manifests": {"a": {"default": ["allow-nothing"]}}})",
      R"({"manifests": {"a": {"default": ["b:default"]}, "b": {}}})",
      R"({"manifests": {"a": {"commands": ["x"], "groups": [{"identifier": "allow-x"}]}}})",
      R"({"manifests": {"a": {"commands": "x"}}})",
      R"({"manifests": []})",
      R"([])",
  };
  // Each text is valid JSON, so the exception comes from building the catalog and not from
  // parsing.
  for (const char* rules : broken)
    EXPECT_THROW(build_catalog(Json::parse(rules)), std::runtime_error) << rules;
}

TEST(CatalogRules, ResolvesCapabilitiesIntoGrantsScopesAndDenials) {
  auto catalog = build_catalog(Json::parse(kRules));
  // "core:default" leads to "core:thing:default", which is also listed directly, so its members
  // "allow-get-it" and "urls" are granted twice. The counts below rest on that.
  auto local = parse_capability(Json::parse(
      R"({"identifier": "w", "local": true, "windows": ["main"],
          "permissions": ["core:default", "core:thing:default", "core:thing:scoped", "core:thing:deny-set-it"]})"));
  auto remote = parse_capability(Json::parse(
      R"({"identifier": "r", "remote": ["https://app.example/*"], "windows": ["*"], "webviews": ["side"],
          "permissions": ["core:thing:allow-set-it"]})"));
  // The local capability stays first, and the checks by index below depend on the order of grants.
  local.insert(local.end(), remote.begin(), remote.end());
  auto table = resolve_capabilities(catalog, local);

  // "core:default" and "core:thing:default" both grant get_it, "scoped" a third time.
  ASSERT_EQ(table.grants.at("plugin:thing|get_it").size(), 3u);
  EXPECT_FALSE(table.grants.at("plugin:thing|get_it")[0].scope_id.has_value());
  auto scope_id = table.grants.at("plugin:thing|get_it")[2].scope_id;
  // Guards the dereference below. The third grant comes from "scoped", the only permission here
  // that ties a scope to get_it.
  ASSERT_TRUE(scope_id.has_value());
  EXPECT_EQ(table.command_scopes.at(*scope_id).allow, std::vector<Json>{Json({{"path", "$HOME"}})});
  // Scope-only entries go to the service's global scope, once per grant of them.
  EXPECT_EQ(table.global_scopes.at("thing").allow.size(), 2u);
  // "urls" is reached on two paths and brings one deny value each time.
  EXPECT_EQ(table.global_scopes.at("thing").deny.size(), 2u);
  EXPECT_EQ(table.denials.at("plugin:thing|set_it").size(), 1u);
  // The local capability only denies set_it, so the first grant is the remote one. The keys use
  // "plugin:thing", without the "core:" of the manifest's name.
  EXPECT_EQ(table.grants.at("plugin:thing|set_it")[0].origin.kind, GrantOrigin::Kind::Remote);

  // Both objects are moved into the authority, so later lines reach the catalog through
  // authority.catalog().
  AccessAuthority authority(std::move(catalog), std::move(table));
  auto local_page = InvokingOrigin::local_page();
  auto app_page = InvokingOrigin::remote_page("https://app.example/x");
  // The local denial of set_it does not touch the remote grant of it, and the other way round.
  EXPECT_FALSE(authority.find_grants("plugin:thing|set_it", "main", "main", local_page));
  EXPECT_TRUE(authority.find_grants("plugin:thing|set_it", "any", "x", app_page));
  // Same labels, but the page's host is not the one in the grant's URL pattern.
  EXPECT_FALSE(authority.find_grants("plugin:thing|set_it", "any", "x",
                                     InvokingOrigin::remote_page("https://other.example/x")));
  // Web-view patterns admit a caller whatever its window.
  EXPECT_TRUE(authority.find_grants("plugin:thing|set_it", "", "side", app_page));
  // A scoped invoke carries its command scope and the global one.
  auto outcome = authority.look_up("plugin:thing|get_it", "main", "main", local_page);
  ASSERT_TRUE(outcome.allowed);
  auto scopes = read_invoke_scopes(outcome.scope);
  // Three grants admit this call, but only one of them carries a command scope.
  EXPECT_EQ(scopes.command.size(), 1u);
  ASSERT_TRUE(scopes.global.has_value());
  EXPECT_EQ(scopes.global->deny.size(), 2u);

  EXPECT_THROW(
      resolve_capabilities(
          authority.catalog(),
          parse_capability(Json::parse(
              R"({"identifier": "x", "local": true, "permissions": ["core:thing:allow-nothing"]})"))),
      std::runtime_error);
  // The ":id" in the path does not compile as a URL pattern, and the capability is refused as a
  // whole.
  EXPECT_THROW(parse_capability(Json::parse(R"({"identifier": "x", "remote": ["https://x/:id"]})")),
               std::runtime_error);
  // A capability that names neither local nor remote pages is refused too.
  EXPECT_THROW(parse_capability(Json::parse(R"({"identifier": "x"})")), std::runtime_error);
}

TEST(CatalogRules, AnEmptyDenialMapRefusesNothingAndGuardedAppCommandsNeedGrants) {
  // Built by hand with one grant and no denials, so no rules or capabilities play a part.
  AccessTable table;
  table.grants["plugin:a|b"].push_back(
      {GrantOrigin::local(), {LabelPattern::compile_or_throw("main")}, {}, {}});
  // With this flag set, a command without the "plugin:" prefix needs a grant as well, and the
  // table has none for get_it.
  table.app_commands_guarded = true;
  AccessAuthority authority(PermissionCatalog{}, std::move(table));
  EXPECT_TRUE(authority.look_up("plugin:a|b", "main", "", InvokingOrigin::local_page()).allowed);
  auto app = authority.look_up("get_it", "main", "", InvokingOrigin::local_page());
  EXPECT_FALSE(app.allowed);
  EXPECT_EQ(app.error, "Command get_it not allowed by ACL");
}

TEST(CatalogRules, ADenialRefusesTheCallersItNamesEvenWithAGrant) {
  // plugin:a|b is granted to the local windows "main" and "side"; the local denial names "main"
  // only, the remote one names every window of https://bad.example.
  auto main_only = LabelPattern::compile_or_throw("main");
  AccessTable table;
  table.grants["plugin:a|b"].push_back(
      {GrantOrigin::local(), {main_only, LabelPattern::compile_or_throw("side")}, {}, {}});
  table.denials["plugin:a|b"].push_back({GrantOrigin::local(), {main_only}, {}, {}});
  table.denials["plugin:a|b"].push_back(
      {GrantOrigin::remote(
           std::make_shared<const UrlPattern>(*UrlPattern::compile("https://bad.example/*"))),
       {LabelPattern::compile_or_throw("*")},
       {},
       {}});
  AccessAuthority authority(PermissionCatalog{}, std::move(table));
  // "main" has a grant and a denial, and the denial wins. "side" has only the grant; the remote
  // denial names every window, so "side" would be refused if the page's origin were ignored.
  // "other" has no grant.
  struct Case {
    const char* window;
    bool allowed;
  } cases[] = {{"main", false}, {"side", true}, {"other", false}};
  for (const auto& c : cases) {
    // The question the invoke routing asks for every call.
    host::Invoke::Source source{c.window, c.window, "vora-app://localhost", true};
    EXPECT_EQ(authority.decide({"plugin:a|b", source}).allowed, c.allowed) << c.window;
  }
  // The refusal text has the same form as for a command without a grant, so the caller cannot tell
  // the two apart.
  auto refused = authority.look_up("plugin:a|b", "main", "main", InvokingOrigin::local_page());
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.error, "Command plugin:a|b not allowed by ACL");
}

TEST(SplitName, FollowsTheFirstAndSecondBar) {
  struct Case {
    const char* name;
    bool service;
    const char* service_name;
    const char* command;
  };
  // The command runs from the first bar to the second or to the end: "fs|a|b" gives "a" and
  // "fs||a" gives an empty command. The prefix is case-sensitive, and a name without it leaves
  // both parts empty.
  const Case cases[] = {
      {"plugin:fs|read_file", true, "fs", "read_file"},
      {"plugin:fs", true, "fs", ""},
      {"plugin:fs|a|b", true, "fs", "a"},
      {"plugin:fs||a", true, "fs", ""},
      {"plugin:|a", true, "", "a"},
      {"plugin:", true, "", ""},
      {"Plugin:fs|a", false, "", ""},
      {"get_battery_status", false, "", ""},
  };
  for (const auto& c : cases) {
    auto split = split_invoked_name(c.name);
    EXPECT_EQ(split.is_service, c.service) << c.name;
    EXPECT_EQ(split.service, c.service_name) << c.name;
    EXPECT_EQ(split.command, c.command) << c.name;
  }
}

TEST(OpenerScope, AllowsOnlyTheFourAddressPrefixes) {
  // The single scope allows just the default patterns, so check_open_url() and is_openable_url()
  // must agree on every address below.
  std::vector<ScopeValues> scopes(1);
  for (const auto& pattern : default_opener_url_patterns())
    scopes[0].allow.push_back({{"url", pattern}});
  const std::pair<const char*, bool> addresses[] = {
      {"https://example.com/a?b", true},
      {"http://", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"ftp://x/", false},
      {"HTTPS://example.com", false},
      {" https://x", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"https:/x", false},
      {"", false},
      {"vora://localhost/", false},
      {"smb://host/share", false},
  };
  for (auto [address, allowed] : addresses) {
    EXPECT_EQ(is_openable_url(address), allowed) << address;
    auto refusal = check_open_url(scopes, address);
    EXPECT_EQ(!refusal.has_value(), allowed) << address;
    if (refusal) {
      EXPECT_EQ(*refusal, std::string("Not allowed to open url ") + address);
    }
  }
  // The address itself is allowed, but the default values have no "app" and so admit no named
  // program.
  EXPECT_EQ(check_open_url(scopes, "https://x", "firefox"),
            std::optional<std::string>("Not allowed to open url https://x with firefox"));
  scopes[0].deny.push_back({{"url", "https://bad.example/*"}});
  EXPECT_TRUE(check_open_url(scopes, "https://bad.example/x").has_value());
  EXPECT_FALSE(check_open_url(scopes, "https://good.example/x").has_value());
  // Adds a value that names the program. The deny value from above stays in the scope but does not
  // match this address.
  scopes[0].allow.push_back({{"url", "https://*"}, {"app", "firefox"}});
  EXPECT_FALSE(check_open_url(scopes, "https://x", "firefox").has_value());
  // Without scopes nothing allows the address, so the answer is a refusal.
  EXPECT_TRUE(check_open_url({}, "https://x").has_value());
}

}  // namespace

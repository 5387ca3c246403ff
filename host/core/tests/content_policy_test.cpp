// The pages' content-security policy: hashes of inline scripts, their place in the policy, and
// which responses carry it.
#include "host/core/content_policy.h"

#include <gtest/gtest.h>

#include "host/core/context.h"

namespace host {
namespace {

// The single quotes belong to the token, since a policy lists a hash source in quotes; the tests
// compare it whole.
constexpr const char* kAlert = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";  // alert(1)
// The hash of empty content: an inline script with nothing in it still yields an entry.
constexpr const char* kEmpty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Tag names and attributes match in any case, and a closing tag may hold a space. Repeated scripts
// give repeated hashes, in page order, while a script that is not closed gives none.
TEST(InlineScriptHashes, HashTheContentOfEveryScriptWithoutSource) {
  struct Case {
    const char* html;
    std::vector<std::string> hashes;
  } cases[] = {
      {"<p>no script</p>", {}},
      {"<script>alert(1)</script>", {kAlert}},
      {"<SCRIPT type=\"text/javascript\">alert(1)</Script >", {kAlert}},
      {"<script type=\"module\" crossorigin src=\"/assets/x.js\"></script>", {}},
      {"<script SRC='/x.js'></script><script></script>", {kEmpty}},
      // Attributes that merely contain "src" do not make a script external.
      {"<script data-src=\"x\">alert(1)</script>", {kAlert}},
      {"<scripts>alert(1)</scripts><script>alert(1)</script>", {kAlert}},
      {"<script>alert(1)</script>\n<script>alert(1)</script>", {kAlert, kAlert}},
      // Whitespace is part of the content.
      {"<script> alert(1)</script>",
       {"'sha256-" + std::string("PpWthAVQhisI84/daxF4UR/slLfkxcmXbOH0StZyNfo=") + "'"}},
      {"<script>alert(1)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_script_hashes(c.html), c.hashes) << c.html;
}

TEST(ContentPolicy, PageHashesGoIntoScriptSrcOnly) {
  // Two of these entries must leave no trace in the results: the style hash, because of its kind,
  // and the script entry whose hash is empty.
  std::vector<CspHashEntry> hashes{{CspHashEntry::Kind::Script, kAlert},
                                   {CspHashEntry::Kind::Style, kEmpty},
                                   {CspHashEntry::Kind::Script, ""}};
  // The hash is appended to the existing script-src, and the directives around it keep their order
  // and text.
  EXPECT_EQ(policy_with_hashes("default-src 'self'; script-src 'self'; style-src 'unsafe-inline'",
                               hashes),
            std::string("default-src 'self'; script-src 'self' ") + kAlert +
                "; style-src 'unsafe-inline'");
  // Without a script-src, one takes default-src's sources.
  EXPECT_EQ(policy_with_hashes(" default-src 'self' data: ;;img-src *", hashes),
            std::string("default-src 'self' data:; img-src *; script-src 'self' data: ") + kAlert);
  // With no hashes to add, no script-src is made up either.
  EXPECT_EQ(policy_with_hashes("img-src *", {}), "img-src *");
}

class Page final : public AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
  void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  // Hashes exist for one path, so the test can tell whether the response's own path is used for
  // the lookup.
  std::vector<CspHashEntry> csp_hashes(std::string_view page) const override {
    if (page != "/index.html") return {};
    return {{CspHashEntry::Kind::Script, kAlert}};
  }
};

TEST(ContentPolicy, GoesWithHtmlPagesOnlyWhenConfigured) {
  ApplicationContext context;
  context.assets = std::make_unique<Page>();
  AssetResponse page{200, "/index.html", "text/html", {}};
  // The page has a hash, yet without a configured policy the result is empty, not a policy made of
  // the hash alone.
  EXPECT_EQ(content_policy_for(context, page), "");

  context.config.application.security.content_policy = "script-src 'self'";
  EXPECT_EQ(content_policy_for(context, page), std::string("script-src 'self' ") + kAlert);
  // A page without hashes still carries the configured policy, unchanged.
  EXPECT_EQ(content_policy_for(context, {200, "/other.html", "text/html", {}}),
            "script-src 'self'");
  // Neither a script file nor an HTML error response gets a policy, even with one configured.
  EXPECT_EQ(content_policy_for(context, {200, "/assets/a.js", "text/javascript", {}}), "");
  EXPECT_EQ(content_policy_for(context, {404, "", "text/html", {}}), "");

  // Disabling the rewrite keeps the policy but leaves out the page's hash.
  context.config.application.security.policy_rewrite_disabled = true;
  EXPECT_EQ(content_policy_for(context, page), "script-src 'self'");
}

}  // namespace
}  // namespace host

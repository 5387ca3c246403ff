// The backend named at run time: the page is told it through "/config.json", and the pages'
// content policy admits it in place of the backend the front end was built with.
#include "startup/backend_base.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "configuration/app_context.h"

namespace vora {
namespace {

std::set<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::set<std::string> out;
  for (std::string word; in >> word;) out.insert(word);
  return out;
}

// The sources of one directive of a policy ("connect-src"), without the directive's name.
std::set<std::string> directive(const std::string& policy, const std::string& name) {
  const auto at = policy.find(name + " ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 1;
  return words(policy.substr(start, policy.find(';', start) - start));
}

host::ApplicationContext context() {
  host::ApplicationContext ctx;
  ctx.config = configuration::app_config();
  return ctx;
}

TEST(BackendBase, TakesTheBuiltBackendsPlaceInThePolicyAndNamesItselfToThePage) {
  const auto& built = configuration::build_settings();
  // What the build admits for its own backend alone (nothing when another service shares it).
  std::set<std::string> built_backend;
  for (const auto& source : words(built.connect_sources))
    if (!words(built.service_sources).contains(source)) built_backend.insert(source);

  auto ctx = context();
  ASSERT_TRUE(apply_backend_base(ctx, "http://127.0.0.1:9123/v1"));
  const std::string policy = ctx.config.application.security.content_policy.value();
  for (const char* name : {"connect-src", "img-src", "media-src"}) {
    const auto sources = directive(policy, name);
    EXPECT_TRUE(sources.contains("http://127.0.0.1:9123")) << name << ": " << policy;
    for (const auto& source : words(built.service_sources))
      EXPECT_TRUE(sources.contains(source)) << name << " keeps " << source;
    for (const auto& source : built_backend)
      EXPECT_FALSE(sources.contains(source)) << name << " still admits " << source;
  }
  const auto served = ctx.assets->get("/config.json");
  ASSERT_TRUE(served);
  EXPECT_EQ(nlohmann::json::parse(served->begin(), served->end()),
            nlohmann::json({{"apiBase", "http://127.0.0.1:9123/v1"}}));
}

TEST(BackendBase, RefusesWhatIsNoHttpBaseAndLeavesTheContextAsBuilt) {
  for (const char* base : {"ftp://127.0.0.1:21", "http://127.0.0.1:9123/?q=1", "127.0.0.1:9123",
                           "http://a b", "http://127.0.0.1:9123; script-src *", "javascript:1"}) {
    auto ctx = context();
    const auto before = ctx.config.application.security.content_policy;
    EXPECT_FALSE(apply_backend_base(ctx, base)) << base;
    EXPECT_EQ(ctx.config.application.security.content_policy, before) << base;
    EXPECT_FALSE(ctx.assets) << base;
  }
}

}  // namespace
}  // namespace vora

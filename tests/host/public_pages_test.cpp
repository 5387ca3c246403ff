// A public page of the site loaded anew inside the real program (build/vora) under the display
// harness: the program's asset table holds the page written at build time ("/faq" is
// faq.html), made for a signed-out visitor of the web site; the program renders its own page in
// its place, with each head entry once and the window's navigation bar.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support.h"

namespace {

using namespace std::chrono_literals;
using namespace host_test;

// Runs on "/faq" once the page is the app's own: what the document came as and what it shows.
constexpr const char* kFaqScript = R"JS(
  (async () => {
    try {
      const main = await until(() => document.querySelector("main[data-page=faq]"));
      await until(() => Object.keys(main).some((key) => key.startsWith("__reactFiber$")));
      const count = (selector) => document.head.querySelectorAll(selector).length;
      const built = [...document.head.querySelectorAll("style")].some((s) => s.textContent.includes("data-prerender-unfit"));
      await report("faq " + JSON.stringify({
        built,
        unfit: document.documentElement.hasAttribute("data-prerender-unfit"),
        titles: count("title"),
        descriptions: count("meta[name=description]"),
        canonicals: count("link[rel=canonical]"),
        held: count("template"),
        shown: main.getBoundingClientRect().height > 0 && getComputedStyle(document.getElementById("root")).display !== "none",
        heading: document.querySelector("h1")?.textContent,
        marketing: !!document.querySelector("header a[href='/features/memory']"),
        overlay: !!document.querySelector("[data-error-overlay]"),
      }));
    } catch (e) {
      await report("script-error " + e);
    }
  })();
)JS";

class PublicPages : public ProgramTest {
 protected:
  PublicPages() : ProgramTest("vora-public") {}
};

TEST_F(PublicPages, APageBuiltForTheSiteIsRenderedByTheProgramItself) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  const std::string tokens = signed_in_tokens();
  ASSERT_FALSE(tokens.empty());
  start_program(signed_in_env(tokens, "/faq", kFaqScript));
  const std::string line = wait_for_line("faq ", 90s);
  ASSERT_FALSE(line.empty()) << diagnostics();
  const auto seen = nlohmann::json::parse(line.substr(4));
  EXPECT_EQ(seen, nlohmann::json::parse(R"({
    "built": true, "unfit": false, "titles": 1, "descriptions": 1, "canonicals": 1, "held": 0,
    "shown": true, "heading": "Frequently asked questions", "marketing": false, "overlay": false
  })"))
      << diagnostics();
}

}  // namespace

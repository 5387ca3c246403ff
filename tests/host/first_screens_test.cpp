// The first screens in the real program (build/vora) under the display harness, against the
// backend stand-in: the drop-downs as the desktop's web view draws them, read off screenshots
// of the display, closed and open; and the setup wizard's microphone step and the talk page
// after it, on a sound server with nothing to capture from and on one with a microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using nlohmann::json;

// The display as RGB pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A screenshot of the whole display (the program's window and any menu it has open), through
// ImageMagick's `import` as a binary PPM.
Shot screenshot(const fs::path& file) {
  Shot shot;
  if (run("import -window root -depth 8 ppm:" + file.string()) != 0) return shot;
  std::string data = read_file(file);
  std::istringstream in(data);
  std::string magic;
  int max = 0;
  in >> magic >> shot.width >> shot.height >> max;
  in.get();
  if (magic != "P6" || max != 255) return Shot{};
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  shot.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
  if (shot.rgb.size() < static_cast<std::size_t>(shot.width) * shot.height * 3) return Shot{};
  return shot;
}

double luminance(const std::array<int, 3>& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
}

// The contrast ratio of two colours (1 to 21).
double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// How text reads in `box`: its background (the most common colour) and the colour drawn on it
// that stands out most from it, with their contrast ratio.
struct Reading {
  std::array<int, 3> background{}, text{};
  double ratio = 0;
  std::string describe() const {
    std::ostringstream out;
    out << "background rgb(" << background[0] << "," << background[1] << "," << background[2]
        << "), text rgb(" << text[0] << "," << text[1] << "," << text[2] << "), contrast "
        << ratio;
    return out.str();
  }
};

Reading read_text(const Shot& shot, Box box) {
  box.x = std::clamp(box.x, 0, shot.width - 1);
  box.y = std::clamp(box.y, 0, shot.height - 1);
  box.w = std::clamp(box.w, 1, shot.width - box.x);
  box.h = std::clamp(box.h, 1, shot.height - box.y);
  std::map<std::array<int, 3>, int> counts;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) ++counts[shot.at(x, y)];
  Reading reading;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) most = count, reading.background = colour;
  reading.text = reading.background;
  reading.ratio = 1;
  for (const auto& [colour, count] : counts) {
    const double ratio = contrast(colour, reading.background);
    if (ratio > reading.ratio) reading.ratio = ratio, reading.text = colour;
  }
  return reading;
}

// The box of the largest connected patch of pixels that differ between `a` and `b` outside
// `skip`: an opened list, not a caret that blinked or a border that lost the focus meanwhile.
Box changed(const Shot& a, const Shot& b, const Box& skip) {
  const int w = a.width, h = a.height;
  std::vector<std::uint8_t> differs(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool skipped = x >= skip.x && x < skip.x + skip.w && y >= skip.y && y < skip.y + skip.h;
      differs[static_cast<std::size_t>(y) * w + x] = !skipped && a.at(x, y) != b.at(x, y);
    }
  Box best;
  std::size_t best_size = 0;
  std::vector<int> todo;
  for (int start = 0; start < w * h; ++start) {
    if (!differs[start]) continue;
    differs[start] = 0;
    todo.assign(1, start);
    int left = w, top = h, right = -1, bottom = -1;
    std::size_t size = 0;
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      ++size;
      const int x = at % w, y = at / w;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      for (const int next : {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1, y > 0 ? at - w : -1,
                             y + 1 < h ? at + w : -1})
        if (next >= 0 && differs[next]) differs[next] = 0, todo.push_back(next);
    }
    if (size > best_size) best_size = size, best = {left, top, right - left + 1, bottom - top + 1};
  }
  return best;
}

// Runs in the real front end at each "app-ready". For each select it measures, it reports
// "select <name> " and, in display pixels, the box of the selected option's text (after a
// leading flag, drawn in colours of its own), the select's centre and its box. Signed out it
// measures the sign-in page's dial code; it then takes the session of the step "session" and
// measures the account page's language list.
const std::string kSelectScript = page_test_prelude("__selectTest") + R"JS(  const step = (name) => host.invoke("plugin:vora-shell-test|wait_step", { name });
  const settle = () => new Promise((r) => setTimeout(r, 700));
  const measure = (select) => {
    const r = select.getBoundingClientRect();
    const style = getComputedStyle(select);
    const text = select.selectedOptions[0].textContent;
    const flag = /^(?:\p{RI}\p{RI}\s*)?/u.exec(text)[0];
    const pen = document.createElement("canvas").getContext("2d");
    pen.font = style.font;
    // The web view's origin on the display: the window's place plus the menu bar above it.
    const ox = screenX + (outerWidth - innerWidth), oy = screenY + (outerHeight - innerHeight);
    const size = parseFloat(style.fontSize);
    const left = r.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) + pen.measureText(flag).width;
    return [ox + left, oy + r.top + r.height / 2 - size * 0.6, pen.measureText(text.slice(flag.length)).width, size * 1.2,
            ox + r.left + r.width / 2, oy + r.top + r.height / 2, ox + r.left, oy + r.top, r.width, r.height]
      .map(Math.round).join(" ");
  };
  (async () => {
    try {
      if (!localStorage.getItem("vora_token")) {
        const select = await until(() => document.querySelector("[data-page=signin] select"));
        await settle();
        await report("select signin " + measure(select));
        const tokens = JSON.parse(await step("session"));
        localStorage.setItem("vora_token", tokens.access_token);
        localStorage.setItem("vora_refresh_token", tokens.refresh_token);
        localStorage.setItem("vora_onboarding_done", "1");
        localStorage.setItem("vora_walkthrough_seen", "true");
        return location.assign("/account");
      }
      const select = await until(() => document.querySelector("[data-testid=account-preferences] select"));
      select.scrollIntoView({ block: "center" });
      await settle();
      await report("select account " + measure(select));
    } catch (e) {
      await report("script-error " + e);
    }
  })();
})())JS";

class FirstScreens : public ProgramTest {
 protected:
  FirstScreens() : ProgramTest("vora-first") {}

  // The numbers of the report line "select <name> ...".
  std::vector<int> select_line(const std::string& name) {
    std::string line = wait_for_line("select " + name + " ", 90s);
    std::vector<int> numbers;
    std::istringstream in(line.substr(std::min(line.size(), 8 + name.size())));
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
  }

  // Checks that the select of the report line `name` reads closed and, clicked open, in its
  // list; closes the list again.
  void check_select(const std::string& name) {
    std::vector<int> at = select_line(name);
    ASSERT_EQ(at.size(), 10u) << diagnostics();
    // The text box, a few pixels in from the flag's side (the web view insets the text a
    // little beyond the padding).
    const Box text{at[0] + 4, at[1], at[2], at[3]};
    const Box select{at[6], at[7], at[8], at[9]};
    const Shot closed = screenshot(m_home / (name + "-closed.ppm"));
    ASSERT_GT(closed.width, 0);
    const Reading shut = read_text(closed, text);
    EXPECT_GE(shut.ratio, 4.5) << "the closed " << name << " select: " << shut.describe();

    ASSERT_EQ(run("xdotool mousemove " + std::to_string(at[4]) + " " + std::to_string(at[5]) +
                  " click 1"),
              0);
    Shot open;
    Box list;
    const bool shown = wait_until(
        [&] {
          open = screenshot(m_home / (name + "-open.ppm"));
          list = open.width == closed.width ? changed(closed, open, select) : Box{};
          return list.w > 40 && list.h > 40;
        },
        10s);
    ASSERT_TRUE(shown) << "no list opened for the " << name << " select" << diagnostics();
    // The rows' text, right of where a row's flag would be.
    const Reading rows = read_text(open, {list.x + 30, list.y + 4, list.w - 34, list.h - 8});
    EXPECT_GE(rows.ratio, 4.5) << "the open " << name << " select's list: " << rows.describe();
    run("xdotool key Escape");
    std::this_thread::sleep_for(300ms);
  }
};

TEST_F(FirstScreens, EverySelectReadsClosedAndOpen) {
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  const std::string tokens = standin_post("/__control/auth/session", {{"first_name", "Ada"}}).dump();
  start_program({{"VORA_TEST_INJECT", kSelectScript}});
  check_select("signin");
  if (HasFatalFailure()) return;
  release_step("session", tokens);
  check_select("account");
}

// Runs in the real front end at each "app-ready": on the first load it stores the session of a
// user without a name (so the setup wizard opens) and opens "/talk". There it goes through the
// wizard to its microphone step, reports the note shown there (or that the wizard moved on),
// leaves the step without a microphone, skips the rest, starts the talk page from its pill and
// reports its microphone screen.
const std::string kMicrophoneScript = page_test_prelude("__micTest") + R"JS(  const button = (text) => until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled));
  const tokens = JSON.parse(atob("@TOKENS@"));
  if (!sessionStorage.getItem("seeded")) {
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("vora_token", tokens.access_token);
    localStorage.setItem("vora_refresh_token", tokens.refresh_token);
    localStorage.setItem("vora_walkthrough_seen", "true");
    return location.replace("/talk");
  }
  (async () => {
    try {
      (await button("Get Started")).click();
      const name = await until(() => document.querySelector("[data-testid=onboarding-wizard] input"));
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(name, "Noor");
      name.dispatchEvent(new Event("input", { bubbles: true }));
      (await button("Continue")).click();
      await until(() => document.querySelector("[data-testid=onboarding-wizard] [data-step='3']"));
      (await button("Continue")).click();
      const wizard = (what) => document.querySelector("[data-testid=onboarding-wizard] " + what);
      const seen = await until(() => wizard("[role=alert]") || wizard("[data-step='4']"));
      if (seen.getAttribute("role") === "alert") {
        await report("wizard " + seen.textContent);
        (await button("Continue without a microphone")).click();
        await until(() => wizard("[data-step='4']"));
      } else {
        await report("wizard moved on without a word");
      }
      await report("wizard step 4");
      (await until(() => document.querySelector("button[aria-label='Skip setup']"))).click();
      // The talk page starts from its pill (unless it started by itself meanwhile).
      const micScreen = () => document.querySelector("[data-testid^=mic-screen-]");
      const pill = () => [...document.querySelectorAll("button")].find((b) => /tap to (continue|start)/i.test(b.textContent));
      const first = await until(() => micScreen() || pill());
      await report("start " + (first === micScreen() ? "by itself" : "from the pill"));
      if (first !== micScreen()) first.click();
      const listening = () => document.querySelector("[data-testid=talk-page][data-voice-state=listening]");
      const seenTalk = await until(() => micScreen() || listening()).catch((e) => report("page " + document.body.innerText.replace(/\s+/g, " ").slice(0, 400)).then(() => { throw e; }));
      if (seenTalk === micScreen()) await report("talk " + seenTalk.dataset.testid + " " + seenTalk.querySelector("p").textContent);
      else await report("talk listening");
    } catch (e) {
      await report("script-error " + e);
    }
  })();
})())JS";

// The desktop program answers for the microphone when the talk page asks it, so the wizard's
// microphone step only moves on: on a sound server with nothing to capture from, the talk page
// says no microphone was found; with a microphone, it listens at the first tap and the program
// refuses the page nothing.
TEST_F(FirstScreens, WithNothingToCaptureFromTheWizardMovesOnAndTheTalkPageSaysNoMicrophoneWasFound) {
  // A sound server with a speaker and nothing to capture from (the web view offers no sink's
  // monitor as a microphone).
  start_pulse({"module-null-sink sink_name=speaker"});
  ASSERT_FALSE(HasFatalFailure());
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  const std::string tokens = signed_in_tokens({{"email", "noor@example.test"}});
  ASSERT_FALSE(tokens.empty());
  start_program({{"VORA_TEST_INJECT", replace_all(kMicrophoneScript, "@TOKENS@", tokens)}});

  EXPECT_EQ(wait_for_line("wizard ", 60s), "wizard moved on without a word") << diagnostics();
  EXPECT_EQ(wait_for_line("talk ", 60s),
            "talk mic-screen-host No microphone was found. Connect one and try again, or type "
            "below.")
      << diagnostics();
  EXPECT_TRUE(lines_with("script-error").empty()) << diagnostics();
}

TEST_F(FirstScreens, WithAMicrophoneTheTalkPageListensAtTheFirstTapAfterTheWizard) {
  start_pulse_with_mic_and_speaker();
  ASSERT_FALSE(HasFatalFailure());
  start_standin();
  ASSERT_FALSE(HasFatalFailure());
  const std::string tokens = signed_in_tokens({{"email", "noor@example.test"}});
  ASSERT_FALSE(tokens.empty());
  start_program({{"VORA_TEST_INJECT", replace_all(kMicrophoneScript, "@TOKENS@", tokens)}});

  EXPECT_EQ(wait_for_line("wizard ", 60s), "wizard moved on without a word") << diagnostics();
  EXPECT_EQ(wait_for_line("start ", 60s), "start from the pill") << diagnostics();
  EXPECT_EQ(wait_for_line("talk ", 60s), "talk listening") << diagnostics();
  EXPECT_TRUE(lines_with("script-error").empty()) << diagnostics();
  const std::string output = read_file(m_home / "vora.log") + read_file(m_home / "vora.log.err");
  EXPECT_EQ(output.find("microphone refused"), std::string::npos) << diagnostics();
}

}  // namespace

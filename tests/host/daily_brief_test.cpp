// The daily brief inside the real desktop program (build/vora) under the display harness: the
// embedded front end composes the brief from the program's own desktop commands, with a fake
// "powershell" on PATH standing in for the calendar script, and a calendar child that never
// ends does not hold the page (the page gives up on it at its own limit, long before the
// command's).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;

// Signs the page in, opens /brief with a full load, then reports the brief once it shows.
// app-ready arrives twice per load, so the script runs its steps once per page.
constexpr const char* kInject = R"JS((() => {
  if (window.__briefProbe) return;
  window.__briefProbe = true;
  const report = (line) => window.__VORA_HOST__.invoke("plugin:vora-test|report", { line: String(line) });
  if (location.pathname !== "/brief") {
    localStorage.setItem("vora_token", "host-brief-token");
    localStorage.setItem("vora_onboarding_done", "1");
    sessionStorage.setItem("briefOpenedAt", String(Date.now()));
    location.assign("/brief");
    return;
  }
  const opened = Number(sessionStorage.getItem("briefOpenedAt"));
  const timer = setInterval(() => {
    const main = document.querySelector("[data-page=brief]");
    const state = main && main.getAttribute("data-state");
    if (state !== "brief" && state !== "empty") return;
    clearInterval(timer);
    const summary = document.querySelector("[data-testid=brief-summary]");
    const titles = [...document.querySelectorAll("[data-testid=brief-highlight] p:first-of-type")].map((p) => p.textContent);
    report("brief state=" + state + " ms=" + (Date.now() - opened));
    report("brief summary=" + (summary ? summary.textContent : ""));
    report("brief highlights=" + JSON.stringify(titles));
  }, 50);
})())JS";

class DailyBriefInProgram : public ProgramTest {
 protected:
  DailyBriefInProgram() : ProgramTest("vora-brief-test") {}
  void SetUp() override {
    ProgramTest::SetUp();
    fs::create_directories(m_home / "bin");
  }

  void fake_powershell(const std::string& body) {
    fs::path script = m_home / "bin" / "powershell";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    fs::permissions(script, fs::perms::owner_all);
  }

  void start() {
    start_program({{"VORA_TEST_INJECT", kInject},
                   {"PATH", (m_home / "bin").string() + ":" + std::getenv("PATH")}});
  }
};

TEST_F(DailyBriefInProgram, ComposesTheBriefFromTheCalendarCommand) {
  fake_powershell(
      "printf 'Standup|2026-03-10 09:00|2026-03-10 09:15\\r\\n"
      "Design review|2026-03-10 14:00|2026-03-10 15:00\\n'\n");
  start();
  std::string state = wait_for_line("brief state=", 60s);
  ASSERT_FALSE(state.empty()) << diagnostics();
  EXPECT_TRUE(state.starts_with("brief state=brief ")) << state;
  // The program's reminder and mail commands answer empty lists on this platform.
  EXPECT_EQ(wait_for_line("brief summary=", 5s), "brief summary=You have 2 calendar events today.")
      << diagnostics();
  EXPECT_EQ(wait_for_line("brief highlights=", 5s),
            R"(brief highlights=["Standup","Design review"])")
      << diagnostics();
}

TEST_F(DailyBriefInProgram, ACalendarThatNeverAnswersDoesNotHoldThePage) {
  // The command's own limit is 30 seconds; the page stops waiting after 4.
  fake_powershell("sleep 40\n");
  start();
  std::string state = wait_for_line("brief state=", 60s);
  ASSERT_FALSE(state.empty()) << diagnostics();
  EXPECT_TRUE(state.starts_with("brief state=brief ")) << state;
  const long ms = std::stol(state.substr(state.find("ms=") + 3));
  EXPECT_GE(ms, 3900) << state;
  EXPECT_LT(ms, 20000) << state;
  EXPECT_EQ(wait_for_line("brief summary=", 5s),
            "brief summary=Your schedule looks clear. A good day to focus on something that "
            "matters.")
      << diagnostics();
}

}  // namespace

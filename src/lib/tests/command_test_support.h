// Drives the dispatcher in-process: a CommandHost whose tasks run on threads of their own and
// whose child lanes are its own, a desktop context with fixed answers, and invokes whose
// answers can be awaited.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch_command.h"
#include "host/core/invoke.h"

namespace vora::commands::testing {

using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;  // the value, or the error text as a JSON string
  int count = 0;
};

// One invoke plus the place its answer lands.
class Probe {
 public:
  explicit Probe(std::string command, json args = json::object(),
                 host::Invoke::Source source = {"main", "main", "vora-app://localhost", true})
      : m_state(std::make_shared<State>()) {
    auto state = m_state;
    m_invoke.emplace(std::move(command), std::move(args), std::move(source),
                     [state](bool ok, json value) {
                       std::lock_guard lock(state->mutex);
                       state->answer.ok = ok;
                       state->answer.value = std::move(value);
                       ++state->answer.count;
                       state->changed.notify_all();
                     });
  }

  host::Invoke take() {
    host::Invoke invoke = std::move(*m_invoke);
    m_invoke.reset();
    return invoke;
  }

  // Waits for the answer (tasks answer from other threads).
  Answer wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait_for(lock, limit, [&] { return m_state->answer.count > 0; });
    return m_state->answer;
  }
  Answer now() {
    std::lock_guard lock(m_state->mutex);
    return m_state->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Answer answer;
  };
  std::shared_ptr<State> m_state;
  std::optional<host::Invoke> m_invoke;
};

class FixedDesktop final : public platform::DesktopContext {
 public:
  platform::ActiveWindowInfo active_window() override { return {"", title}; }
  std::variant<platform::RgbaImage, platform::DesktopError> capture_first_display() override {
    if (!capture_error.empty()) return platform::DesktopError{capture_error};
    return screen;
  }
  std::variant<platform::BatteryReport, platform::DesktopError> battery() override {
    return platform::BatteryReport{true, 42};
  }

  std::string title = "Inbox \xE2\x80\x94 Mail";
  std::string capture_error;
  platform::RgbaImage screen{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
};

class FakeHost final : public CommandHost {
 public:
  ~FakeHost() override { join(); }

  void spawn_task(std::function<void()> job) override {
    std::lock_guard lock(m_mutex);
    ++tasks_spawned;
    m_threads.emplace_back(std::move(job));
  }
  host::TaskLanes::Admission run_in_lane(std::string_view lane, std::string key,
                                         host::TaskLanes::Job job,
                                         host::TaskLanes::Reply reply) override {
    ++lane_calls;
    return lanes.run(lane, std::move(key), std::move(job), std::move(reply));
  }
  platform::DesktopContext& desktop() override { return fixed_desktop; }
  bool may_open_url(std::string_view url) override {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
      if (url.starts_with(prefix)) return true;
    return false;
  }
  std::optional<std::filesystem::path> picked_file(const std::filesystem::path& path) override {
    if (!picked.count(path.lexically_normal())) return std::nullopt;
    return path;
  }
  MeetingControl* meeting() override { return nullptr; }
  std::chrono::milliseconds child_time_limit() override { return time_limit; }
  void grant_microphone(std::string_view label) override {
    std::lock_guard lock(m_mutex);
    microphone_grants.emplace_back(label);
  }
  std::vector<std::string> granted_microphones() {
    std::lock_guard lock(m_mutex);
    return microphone_grants;
  }

  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      threads.swap(m_threads);
    }
    for (auto& t : threads) {
      // A task holds the host too, so the last reference may go away on its own thread.
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }

  FixedDesktop fixed_desktop;
  std::set<std::filesystem::path> picked;
  std::chrono::milliseconds time_limit{std::chrono::seconds(10)};
  int tasks_spawned = 0;
  int lane_calls = 0;
  host::TaskLanes lanes;

 private:
  std::vector<std::string> microphone_grants;
  std::mutex m_mutex;
  std::vector<std::thread> m_threads;
};

// A folder of fake programs put first on PATH for the test's lifetime.
class FakePrograms {
 public:
  FakePrograms() {
    m_dir = std::filesystem::temp_directory_path() /
            ("vora-fake-bin-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    const char* path = std::getenv("PATH");
    m_old_path = path ? path : "";
    ::setenv("PATH", (m_dir.string() + ":" + m_old_path).c_str(), 1);
  }
  ~FakePrograms() {
    ::setenv("PATH", m_old_path.c_str(), 1);
    std::filesystem::remove_all(m_dir);
  }

  // A shell script named `name` with `body` after the shebang line.
  void add(const std::string& name, const std::string& body) {
    auto file = m_dir / name;
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  // A program that writes each argument, NUL-terminated, to `name`.args, then prints `stdout`.
  void add_recorder(const std::string& name, const std::string& stdout_text = "") {
    add(name, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + (m_dir / name).string() +
                  ".args.tmp'\nmv '" + (m_dir / name).string() + ".args.tmp' '" +
                  (m_dir / name).string() + ".args'\nprintf '%s' '" + stdout_text + "'\n");
  }
  // What the recorder received, once it has run (waits up to 30 s: the bound only stops a
  // recorder that never runs).
  std::vector<std::string> recorded(const std::string& name) {
    auto file = m_dir / (name + ".args");
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !std::filesystem::exists(file) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }
  bool ran(const std::string& name) const {
    return std::filesystem::exists(m_dir / (name + ".args"));
  }
  const std::filesystem::path& dir() const { return m_dir; }

 private:
  static inline int s_serial = 0;
  std::filesystem::path m_dir;
  std::string m_old_path;
};

}  // namespace vora::commands::testing

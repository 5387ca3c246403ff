// A platform without a display for tests: the "main loop" is a queue the test pumps, windows
// record the scripts run in them, and run() plays a scenario once the App has started.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/app.h"
#include "host/core/platform.h"

namespace host::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}
  const std::string& label() const override { return m_label; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void set_focus() override {}
  void maximize() override { maximized = true; }
  bool is_visible() const override { return visible; }
  void set_title(std::string_view t) override { title = t; }
  void close() override { closed = true; }
  std::string url() const override { return "vora-app://localhost/"; }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }

  std::string m_label;
  bool visible = true, maximized = false, closed = false;
  std::string title;
  std::vector<std::string> scripts;
};

class FakePlatform final : public Platform {
 public:
  using Scenario = std::function<void(App&, FakePlatform&)>;
  explicit FakePlatform(Scenario scenario) : m_scenario(std::move(scenario)) {}

  int run(App& app, bool single_instance, std::vector<std::string>,
          std::function<void()> started) override {
    m_main = std::this_thread::get_id();
    this->single_instance = single_instance;
    started();
    pump();
    m_scenario(app, *this);
    pump();
    return m_exit_code;
  }
  void quit(int code) override {
    m_exit_code = code;
    ++quits;
  }
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main; }
  Window* create_window(const WindowConfig& config) override {
    m_windows.push_back(std::make_unique<FakeWindow>(config.label));
    return m_windows.back().get();
  }
  Window* window(std::string_view label) override {
    for (auto& w : m_windows)
      if (w->label() == label) return w.get();
    return nullptr;
  }
  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& w : m_windows) out.push_back(w.get());
    return out;
  }

  // Runs queued main-loop work (and what it queues) until the queue is empty.
  void pump() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return;
        fn = std::move(m_queue.front());
        m_queue.pop_front();
      }
      fn();
    }
  }
  // Pumps until `done` holds or 30 s pass (work arriving from worker threads; the bound only
  // stops work that never arrives, a loaded machine can take seconds).
  bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  FakeWindow* fake(std::string_view label) { return static_cast<FakeWindow*>(window(label)); }

  bool single_instance = false;
  int quits = 0;  // how often the loop was asked to end

 private:
  Scenario m_scenario;
  std::thread::id m_main;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::unique_ptr<FakeWindow>> m_windows;
  int m_exit_code = 0;
};

// A context with one window "main" and no assets.
inline ApplicationContext test_context(std::shared_ptr<const AccessPolicy> policy = nullptr) {
  ApplicationContext context;
  context.config.app_identifier = "app.vora.test";
  WindowConfig main;
  main.label = "main";
  context.config.application.windows.push_back(main);
  context.access_authority = std::move(policy);
  return context;
}

// Runs `scenario` inside an App built from `builder`.
inline int run_scenario(AppBuilder& builder, FakePlatform::Scenario scenario,
                        std::shared_ptr<const AccessPolicy> policy = nullptr) {
  builder.platform(std::make_unique<FakePlatform>(std::move(scenario)));
  return builder.run(test_context(std::move(policy)));
}

}  // namespace host::testing

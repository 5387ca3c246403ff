// Test-only hooks, compiled only with VORA_TEST_HOOKS (never into release builds):
// the probe page served at /__test__/probe.html and the "vora-test" service that drives and
// records host integration tests and benchmarks.
//
// Threads: the service's commands run on the main thread unless noted; the report file is
// written under a lock. Owns: the report file.
#pragma once

#ifdef VORA_TEST_HOOKS

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "host/core/assets.h"
#include "host/core/service.h"

namespace host::test_hooks {

inline constexpr std::string_view kProbePath = "/__test__/probe.html";

// Serves the probe page at kProbePath and everything else from `inner`.
std::unique_ptr<AssetProvider> with_probe_page(std::unique_ptr<AssetProvider> inner);

// One test file: its path on our scheme and its text (static storage, never copied).
struct TestFile {
  std::string_view path;
  std::string_view text;
};

// Serves `files` at their paths and everything else from `inner`. Pages served this way keep
// their scripts in files of their own, so they run under the content policy unchanged.
std::unique_ptr<AssetProvider> with_test_files(std::unique_ptr<AssetProvider> inner,
                                               std::vector<TestFile> files);

// Serves the files under `directory` at kTestDirectoryPrefix + their relative path (read from
// disk on each request; a path that leaves the directory is not served), and everything else
// from `inner`. Benchmarks put a built page and its script there.
inline constexpr std::string_view kTestDirectoryPrefix = "/__test__/files/";
std::unique_ptr<AssetProvider> with_test_directory(std::unique_ptr<AssetProvider> inner,
                                                   std::filesystem::path directory);

// The "vora-test" service. Lines go to `report` (one per line, flushed): "started", "app-ready
// <url> <unix ms>", "page-event <payload>", and whatever the page reports. On "app-ready" it
// runs the script in VORA_TEST_INJECT, when set, in the ready window. Commands: report,
// echo, fail, noop, emit_from_worker, log, close_window, window_state, exit_now.
std::unique_ptr<Service> make_test_service(std::filesystem::path report);

}  // namespace host::test_hooks

#endif

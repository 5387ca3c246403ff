// Fuzz target: one wire message from the page (docs/bridge.md) through the host's bridge: the
// message parser, the invoke-key check, the access decision with the program's own table, and
// the routing to services. Each input is one message text; the text "$KEY" in it is replaced
// by the host's invoke key, so the corpus reaches past the key check. Every message must be
// answered exactly once, and nothing may crash.
//
// The App runs on a display-free platform; libFuzzer's driver runs inside it, so each input is
// handled on the App's main thread and the main-loop queue is drained after it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "configuration/permissions/permissions.h"
#include "host/core/app.h"
#include "host/core/tests/fake_platform.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const std::uint8_t* data, std::size_t size));

namespace {

host::App* g_app = nullptr;
host::testing::FakePlatform* g_platform = nullptr;

int one_message(const std::uint8_t* data, std::size_t size) {
  std::string message(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = message.find("$KEY"); at != std::string::npos;
       at = message.find("$KEY", at))
    message.replace(at, 4, g_app->invoke_key());
  int answers = 0;
  bool local = size % 2 == 0;
  host::Invoke::Source source{"main", local ? "main" : "other",
                              local ? "vora-app://localhost" : "https://remote.example", local};
  g_app->handle_bridge_message(message, source, [&answers](bool, host::json) { ++answers; });
  g_platform->pump_until([&] { return answers > 0; });
  if (answers != 1) {
    std::fprintf(stderr, "message answered %d times\n", answers);
    __builtin_trap();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::AppBuilder builder;
  auto dialog = std::make_unique<host::CommandService>("dialog");
  dialog->add("open", [](host::App&, const host::Invoke& invoke) -> host::json {
    return invoke.optional_arg<host::json>("options").value_or(nullptr);
  });
  auto sql = std::make_unique<host::CommandService>("sql");
  sql->add(
      "select",
      [](host::App&, const host::Invoke& invoke) -> host::json {
        return invoke.arg<std::string>("query");
      },
      host::RunOn::Task);
  builder.service(std::move(dialog)).service(std::move(sql));
  builder.invoke_dispatcher([](host::App&, host::Invoke invoke) {
    if (invoke.command() != "get_battery_status") return false;
    invoke.resolve("{}");
    return true;
  });
  int status = 0;
  builder.platform(std::make_unique<host::testing::FakePlatform>(
      [&](host::App& app, host::testing::FakePlatform& platform) {
        g_app = &app;
        g_platform = &platform;
        status = LLVMFuzzerRunDriver(&argc, &argv, one_message);
      }));
  builder.run(host::testing::test_context(vora::permissions::build_access_authority()));
  return status;
}

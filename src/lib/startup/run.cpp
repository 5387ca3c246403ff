#include "startup/run.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "configuration/app_context.h"
#include "configuration/assets/embedded_assets.h"
#include "host/core/access/admit_service.h"
#include "host/core/log.h"
#include "host/core/test_hooks.h"
#include "host/services/deep_link/deep_link_service.h"
#include "host/services/dialog/dialog_service.h"
#include "host/services/fs/fs_service.h"
#include "host/services/global_shortcut/global_shortcut_service.h"
#include "host/services/log/log_service.h"
#include "host/services/notification/notification_service.h"
#include "host/services/opener/opener_service.h"
#include "host/services/single_instance/single_instance_service.h"
#include "meeting/meeting_capture.h"
#include "shell/setup.h"
#include "shell/handlers.h"
#include "shell/sign_in_links.h"
#include "host/services/resources/resources_service.h"
#include "host/services/updater/updater_service.h"
#include "plugins/device_plugins.h"
#include "startup/backend_base.h"
#include "startup/shell_test_hooks.h"
#include "startup/sound_output.h"
#include "startup/meeting_capture_state.h"
#include "startup/meeting_test_page.h"

#if __has_include("commands/dispatch_command.h")
#include "commands/dispatch_command.h"
#define VORA_HAS_DISPATCH_COMMAND 1
#endif
#if __has_include("host/services/sql/sql_service.h")
#include "host/services/sql/sql_service.h"
#define VORA_HAS_SQL_SERVICE 1
#endif

namespace vora {

namespace {

constexpr std::size_t kContextStackSize = 8u * 1024 * 1024;
// 32 characters; the system keeps the first 15 as the thread's name.
constexpr char kContextThreadName[] = "vora: creating generated context";

struct ContextJob {
  std::optional<host::ApplicationContext> context;
  std::string error;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = configuration::generate_app_context(configuration::embedded_asset_data());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

// A host service whose commands come in later work: registered under its name, it answers
// "Command <command> not found" for everything until then.
std::unique_ptr<host::Service> later_service(const char* name) {
  return std::make_unique<host::CommandService>(name);
}

void handle_menu_event(host::App& app, std::string_view id) { shell::handle_menu_event(app, id); }

// The setup step: vault, tray, menu bar, listeners, clipboard watcher, Alt+Space.
void setup_app(host::App& app) { shell::setup_app(app); }

}  // namespace

std::optional<host::ApplicationContext> build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_setname_np(thread, std::string(kContextThreadName, 15).c_str());
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                 job.error.c_str());
    return std::nullopt;
  }
  return std::move(job.context);
}

host::AppBuilder make_builder(std::vector<std::string> args) {
  host::AppBuilder builder;
  builder.args(std::move(args));
  host::LogServiceSettings log_settings;
  log_settings.filter = host::log::Level::Info;
  builder.service(host::make_single_instance_service())
      .service(host::make_log_service(log_settings))
      .service(host::notification::make_notification_service())
      .service(host::fs::make_fs_service())
      .service(host::dialog::make_dialog_service())
#ifdef VORA_HAS_SQL_SERVICE
      .service(std::make_unique<host::sql::SqlService>())
#else
      .service(later_service("sql"))
#endif
      .service(healthkit_plugin_init())
      .service(contacts_plugin_init())
      .service(messages_plugin_init())
      .service(audio_capture_plugin_init())
      .service(passkeys_plugin_init())
      .service(host::make_deep_link_service())
      .service(host::opener::make_opener_service(/*intercept_links=*/true))
      .service(host::global_shortcut::make_global_shortcut_service())
      .service(host::updater::make_updater_service())
      .service(host::make_resources_service());
  auto meeting_state = std::make_shared<MeetingCaptureState>();
  builder.manage(meeting_state);
  // The meeting commands, and the end of a running capture when the program shuts down.
  auto meeting = meeting::make_meeting_capture(meeting_state);
  builder.manage<commands::MeetingControl>(meeting);
  // Quitting from the tray stops a running capture through this one before the process ends.
  builder.manage(meeting);
  builder.service(meeting::make_meeting_service(meeting));
  builder.manage(std::make_shared<shell::SignInLinkGate>());
  builder.on_menu_event(handle_menu_event);
  builder.setup(setup_app);
#ifdef VORA_HAS_DISPATCH_COMMAND
  builder.invoke_dispatcher([](host::App& app, host::Invoke invoke) {
    if (shell::handle_shell_command(app, invoke)) return true;
    return commands::dispatch_command(app, std::move(invoke));
  });
#endif
  return builder;
}

int run(std::vector<std::string> args) {
  host::AppBuilder builder = make_builder(std::move(args));
  auto context = build_context_on_thread();
  if (!context) return 101;
  // The backend named at run time takes the place of the one the front end was built with.
  if (const char* base = std::getenv("VORA_API_BASE"); base && *base) {
    if (!apply_backend_base(*context, base))
      std::fprintf(stderr, "VORA_API_BASE is no http(s) base address; the built-in one stays\n");
  }
  // The meeting service's commands (the hold key, a kept meeting's notes stored) are for the
  // program's own pages only; no catalog entry names them.
  if (context->access_authority)
    context->access_authority =
        host::access::admit_service(std::move(context->access_authority), "meeting-capture");
#ifdef VORA_TEST_HOOKS
  // Test hooks: a private identifier (own folders, own single-instance name), the probe page,
  // and the recording service.
  if (const char* id = std::getenv("VORA_TEST_APP_ID")) context->config.app_identifier = id;
  if (const char* page = std::getenv("VORA_TEST_PAGE")) {
    context->assets = host::test_hooks::with_probe_page(std::move(context->assets));
    context->assets = with_meeting_test_page(std::move(context->assets));
    if (const char* files = std::getenv("VORA_TEST_FILES"))
      context->assets = host::test_hooks::with_test_directory(std::move(context->assets), files);
    context->config.application.windows.front().url = page;
  }
  if (const char* report = std::getenv("VORA_TEST_REPORT")) {
    builder.service(host::test_hooks::make_test_service(report));
    // The shell's test page and its driver; the test releases the page's steps with files.
    context->assets = shell::with_shell_test_page(std::move(context->assets));
    builder.service(shell::make_shell_test_service(std::filesystem::path(report).parent_path()));
    context->access_authority =
        host::access::admit_service(std::move(context->access_authority), "vora-shell-test");
    // No catalog grants the probe service; admit it from the host's own pages.
    context->access_authority =
        host::access::admit_service(std::move(context->access_authority), "vora-test");
    // A test grant: every command of the listed services (comma-separated) from our pages.
    if (const char* admit = std::getenv("VORA_TEST_ADMIT")) {
      std::string list = admit;
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start)
          context->access_authority = host::access::admit_service(
              std::move(context->access_authority), list.substr(start, comma - start));
        start = comma + 1;
      }
    }
  }
#endif
  // Before the web view's first process starts: without any sound output its audio renders
  // into nothing, and the pages are told so.
  if (auto service = prepare_for_missing_sound_output()) builder.service(std::move(service));
  try {
    return builder.run(std::move(*context));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running the application: %s\n", e.what());
    return 101;
  }
}

}  // namespace vora

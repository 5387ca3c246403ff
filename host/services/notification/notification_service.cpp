/*
 * Answers permission questions with a fixed yes and passes notifications to the shell backend. The
 * page's two showing commands share one handler, which checks the options and calls the same
 * show() as native code. An error text returned from there becomes an exception for the page.
 */
#include "host/services/notification/notification_service.h"

#include <stdexcept>

#include "host/core/app.h"
#include "host/core/shell.h"

namespace host::notification {

namespace {

class NotificationService final : public CommandService {
 public:
  NotificationService() : CommandService("notification") {
    add("is_permission_granted", [](App&, const Invoke&) -> json { return true; });
    add("request_permission", [](App&, const Invoke&) -> json { return "granted"; });
    add("permission_state", [](App&, const Invoke&) -> json { return "granted"; });
    auto notify = [](App& app, const Invoke& invoke) -> json {
      json options = invoke.arg<json>("options");
      if (!options.is_object()) throw ArgumentError("options", "invalid type: expected an object");
      // A missing or null entry gives an empty string; any other non-string is refused. So
      // {"title": "Hi", "body": null} has an empty body, while {"title": 5} is an argument error.
      auto text = [&](const char* key) {
        auto it = options.find(key);
        if (it == options.end() || it->is_null()) return std::string();
        if (!it->is_string())
          throw ArgumentError("options", std::string("`") + key + "` is not a string");
        return it->get<std::string>();
      };
      std::string title = text("title");
      // Catches a missing, null or empty title alike.
      if (title.empty()) throw ArgumentError("options", "a notification needs a title");
      if (auto error = show(app, title, text("body")); !error.empty())
        throw std::runtime_error(error);
      return nullptr;
    };
    add("notify", notify);
    add("show", notify);
  }
};

}  // namespace

std::unique_ptr<Service> make_notification_service() {
  return std::make_unique<NotificationService>();
}

std::string show(App& app, const std::string& title, const std::string& body) {
  return shell_backend(app)->notify(app, title, body);
}

}  // namespace host::notification

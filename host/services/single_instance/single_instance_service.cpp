/*
 * Attaching turns on the App's single-instance mode and registers the callback for later launches;
 * the service answers no commands itself.
 */
#include "host/services/single_instance/single_instance_service.h"

namespace host {

namespace {

class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondLaunchHandler handler) : m_handler(std::move(handler)) {}
  std::string_view name() const override { return "single-instance"; }
  void attach(App& app) override {
    app.enable_single_instance();
    // With the default argument the handler is empty, and then only the mode is switched on.
    if (m_handler) app.on_second_launch(m_handler);
  }
  bool handle(App&, std::string_view, Invoke) override { return false; }

 private:
  SecondLaunchHandler m_handler;
};

}  // namespace

std::unique_ptr<Service> make_single_instance_service(SecondLaunchHandler on_second_launch) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_launch));
}

}  // namespace host

/*
 * The table is one more piece of App state: the "close" command fetches it, making it on first
 * use, and turns an unknown handle into an error for the page.
 */
#include "host/services/resources/resources_service.h"

namespace host {

bool ResourceTable::close(Rid rid) {
  std::lock_guard lock(m_mutex);
  return m_values.erase(rid) > 0;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(m_mutex);
  return m_values.size();
}

ResourceTable& resource_table(App& app) {
  app.manage(std::make_shared<ResourceTable>());  // keeps the first one when it exists
  return app.state<ResourceTable>();
}

std::unique_ptr<Service> make_resources_service() {
  auto service = std::make_unique<CommandService>("resources");
  service->add("close", [](App& app, const Invoke& invoke) -> json {
    auto rid = invoke.arg<std::uint64_t>("rid");
    // Checked before the cast, which would otherwise wrap 4294967297 to 1 and close another value.
    if (rid > UINT32_MAX || !resource_table(app).close(static_cast<ResourceTable::Rid>(rid)))
      throw std::runtime_error("resource id " + std::to_string(rid) + " is invalid");
    return nullptr;
  });
  return service;
}

}  // namespace host

/*
 * Turns the embedded JSON texts into the access authority. The catalog is parsed first, the main
 * window's capability is then resolved against it, and both results move into one shared,
 * immutable object.
 */
#include "configuration/permissions/permissions.h"

#include <stdexcept>

#include "host/core/access/catalog.h"

namespace vora::permissions {

namespace {

host::access::Json parse(std::string_view text, std::string_view what) {
  // With exceptions off, a syntax error yields a discarded value, so the message can name the text
  // at fault.
  auto json = host::access::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw std::runtime_error(std::string(what) + " is no valid JSON");
  return json;
}

}  // namespace

host::access::PermissionCatalog build_catalog() {
  return host::access::build_catalog(parse(catalog_json(), "the permission catalog"));
}

host::access::AccessTable build_main_window_table(const host::access::PermissionCatalog& catalog) {
  auto capabilities =
      host::access::parse_capability(parse(main_window_json(), "the main window's capability"));
  // The application's own commands have no manifest, so they are not guarded by grants.
  return host::access::resolve_capabilities(catalog, capabilities, /*app_commands_guarded=*/false);
}

std::shared_ptr<const host::access::AccessAuthority> build_access_authority() {
  auto catalog = build_catalog();
  auto table = build_main_window_table(catalog);
  // The table must be built before this line, because the catalog is moved from here.
  return std::make_shared<const host::access::AccessAuthority>(std::move(catalog),
                                                               std::move(table));
}

}  // namespace vora::permissions

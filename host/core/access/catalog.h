// Reading the permission catalog: expanding a permission or group into the entries it stands
// for, building a catalog from its rule-form description, and resolving capabilities (which
// windows and pages get which permissions) into an AccessTable.
//
// The rule form (see configuration/permissions/catalog.json) lists each manifest's commands and
// writes out only what the naming rule does not give: the default group's members, extra or
// widened entries, named groups, and for the file-system service its base-directory scope
// families and permission sets.
//
// Threads: any; pure functions over immutable data. Owns: nothing beyond return values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/access/access_records.h"

namespace host::access {

// One entry reached by an expansion, with the manifest it belongs to.
struct ExpandedEntry {
  std::string service_key;
  const PermissionEntry* entry = nullptr;
};

// Expands `identifier` of manifest `service_key`: "default" is the default group, else an entry
// of `permissions`, else a group of `named_groups`; group members are expanded in stored order,
// "<key>:<identifier>" members in their own manifest. Unknown names yield nothing.
std::vector<ExpandedEntry> expand(const PermissionCatalog&, std::string_view service_key,
                                  std::string_view identifier);
// The same for a qualified reference "<service key>:<identifier>", split at its last ":".
std::vector<ExpandedEntry> expand_reference(const PermissionCatalog&, std::string_view reference);

// What an expansion allows and denies, in order, without repeats.
struct ExpandedPermissions {
  std::vector<std::string> allowed;  // command names
  std::vector<std::string> denied;
  std::vector<Json> scope_allowed;
  std::vector<Json> scope_denied;
};
ExpandedPermissions summarize(const std::vector<ExpandedEntry>&);

// Builds the catalog from its rule form. Throws std::runtime_error on malformed data, on an
// identifier that repeats (unless the entry is marked as overriding the rule's), and on a group
// member that names nothing.
PermissionCatalog build_catalog(const Json& rules);

// Which windows and pages hold which permissions.
struct Capability {
  std::string identifier;
  GrantOrigin origin;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // qualified references, in order
};
// Reads {"identifier", "local": true | "remote": ["<url pattern>", ...], "windows", "webviews",
// "permissions"}; a capability with remote URLs yields one Capability per URL pattern.
std::vector<Capability> parse_capability(const Json&);

// Resolves capabilities into the grants they give. Every reference adds one CommandGrant per
// command it allows (so a permission granted twice gives two grants); entries that carry scope
// values and no command add their values to the service's global scope, entries with both get a
// command scope. Throws std::runtime_error on a reference that names nothing or a pattern that
// does not compile.
AccessTable resolve_capabilities(const PermissionCatalog&, const std::vector<Capability>&,
                                 bool app_commands_guarded = false);

}  // namespace host::access

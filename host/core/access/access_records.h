// The access-control records: the permission catalog (one manifest per host service, with its
// permissions and permission groups) and the access table (the grants a window actually holds,
// resolved down to single commands).
//
// Naming shared by catalog and table:
// - command key: "plugin:" + service name + "|" + command ("plugin:fs|read_text_file"); the
//   built-in services appear without their "core:" catalog prefix ("plugin:app|version");
//   the application's own commands are invoked by bare name and never appear here;
// - permission identifier: "allow-"/"deny-" + the command with every "_" written "-";
//   "default" names a manifest's default group; across manifests an identifier is written
//   "<service key>:<identifier>" ("core:path:default").
//
// Every map is a std::map over std::string, so keys compare byte by byte and the maps are walked
// in that order. Optional lists distinguish absent from present-but-empty.
//
// Threads: any; the records are built once and read-only afterwards. Owns: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/access/label_pattern.h"
#include "host/core/access/origin.h"

namespace host::access {

using Json = nlohmann::json;

template <typename V>
using SortedMap = std::map<std::string, V, std::less<>>;

struct PermissionEntry {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<Json>> scope_allowed;
  std::optional<std::vector<Json>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Bare identifiers of the same manifest, or "<service key>:<identifier>" of another one.
  std::vector<std::string> members;
};

struct PluginManifest {
  std::optional<PermissionGroup> default_group;
  SortedMap<PermissionEntry> permissions;
  SortedMap<PermissionGroup> named_groups;
  std::optional<Json> global_scope_schema;

  // Lookups yield nothing for a missing identifier, never an error.
  const PermissionEntry* permission(std::string_view identifier) const;
  const PermissionGroup* named_group(std::string_view identifier) const;
};

class PermissionCatalog {
 public:
  SortedMap<PluginManifest> manifests;

  const PluginManifest* manifest(std::string_view service_key) const;
};

struct GrantOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  // Remote grants only: the compiled pattern, shared by every copy of the grant.
  std::shared_ptr<const UrlPattern> url_pattern;

  static GrantOrigin local() { return {}; }
  static GrantOrigin remote(std::shared_ptr<const UrlPattern> pattern) {
    return {Kind::Remote, std::move(pattern)};
  }
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AccessTable {
  SortedMap<std::vector<CommandGrant>> grants;
  SortedMap<std::vector<CommandGrant>> denials;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  SortedMap<ScopeValues> global_scopes;
  bool app_commands_guarded = false;
};

// "plugin:<service>|<command>" for a manifest key ("core:app" gives the service "app").
std::string command_key(std::string_view service_key, std::string_view command);
// The service name of a catalog key: the key without a leading "core:".
std::string_view service_name(std::string_view service_key);
// "allow-"/"deny-" + the command with every "_" written as "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

}  // namespace host::access

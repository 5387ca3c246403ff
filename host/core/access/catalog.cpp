/*
 * Turns JSON permission rules into a catalog, then flattens capabilities against that catalog into
 * grants per command. Each manifest is built on its own, and group members are checked only once
 * all manifests exist, because a member may point into another manifest. Resolving runs each
 * permission reference through a recursive walk from groups down to entries, and makes grants,
 * denials and scope values of what it reaches. Expanded entries hold raw pointers into the
 * catalog, so the catalog must outlive them and stay unchanged meanwhile.
 */
#include "host/core/access/catalog.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace host::access {

// ---- records ------------------------------------------------------------------------------

const PermissionEntry* PluginManifest::permission(std::string_view identifier) const {
  // The map's transparent comparator takes the string_view as it is. The returned pointer is valid
  // only while the entry stays in the map.
  auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionGroup* PluginManifest::named_group(std::string_view identifier) const {
  auto it = named_groups.find(identifier);
  return it == named_groups.end() ? nullptr : &it->second;
}

const PluginManifest* PermissionCatalog::manifest(std::string_view service_key) const {
  auto it = manifests.find(service_key);
  return it == manifests.end() ? nullptr : &it->second;
}

// The result is a view into the caller's text and must not outlive it. "core:path" gives "path",
// while "fs" comes back whole.
std::string_view service_name(std::string_view service_key) {
  constexpr std::string_view core = "core:";
  if (service_key.starts_with(core)) service_key.remove_prefix(core.size());
  return service_key;
}

std::string command_key(std::string_view service_key, std::string_view command) {
  std::string key = "plugin:";
  key += service_name(service_key);
  key += '|';
  key += command;
  return key;
}

namespace {

// "read_text_file" becomes "read-text-file". Commands that differ only in "_" against "-" share a
// stem, and build_manifest then rejects the second as a repeated identifier.
std::string stem(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Splits a qualified reference at its last ":"; identifiers never hold one.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference) {
  // The last colon is used because a service key may hold one itself: "core:path:default" gives
  // "core:path" and "default". Without a colon the key comes back empty.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {{}, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// Guards against cycles; the catalog has none, but bad data must not recurse forever.
constexpr int kMaxDepth = 16;

// Walks depth first and appends entries in member order without removing repeats, so an entry
// reached through two groups appears twice and callers must deal with that.
void expand_into(const PermissionCatalog& catalog, std::string_view service_key,
                 std::string_view identifier, int depth, std::vector<ExpandedEntry>& out) {
  // The first call has depth 0, so depths 0 to 16 are expanded and anything nested deeper is left
  // out without an error.
  if (depth > kMaxDepth) return;
  const PluginManifest* manifest = catalog.manifest(service_key);
  if (!manifest) return;
  const PermissionGroup* group = nullptr;
  // "default" is settled before the permissions are searched, so it can only mean the default
  // group. For other names an entry wins over a group.
  if (identifier == "default") {
    if (manifest->default_group) group = &*manifest->default_group;
  } else if (const PermissionEntry* entry = manifest->permission(identifier)) {
    out.push_back({std::string(service_key), entry});
    return;
  } else {
    group = manifest->named_group(identifier);
  }
  if (!group) return;
  for (const auto& member : group->members) {
    // A qualified member moves the walk into the manifest it names, and bare members found from
    // there on are looked up in that manifest.
    if (member.find(':') != std::string::npos) {
      auto [key, id] = split_reference(member);
      expand_into(catalog, key, id, depth + 1, out);
    } else {
      expand_into(catalog, service_key, member, depth + 1, out);
    }
  }
}

// The linear scan needs nothing but equality, so it serves Json scope values as well as strings,
// and it keeps first-seen order.
template <typename T>
void append_unique(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// ---- rule form ----------------------------------------------------------------------------

[[noreturn]] void bad_data(std::string_view where, std::string_view what) {
  throw std::runtime_error("permission catalog: " + std::string(where) + ": " + std::string(what));
}

// An empty array is fine and gives an empty list, but a single item that is not a string rejects
// the whole list.
std::vector<std::string> string_list(const Json& node, std::string_view where) {
  if (!node.is_array()) bad_data(where, "expected a list of texts");
  std::vector<std::string> out;
  for (const auto& item : node) {
    if (!item.is_string()) bad_data(where, "expected a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Only the outer array is required; the items keep whatever JSON shape they have.
std::vector<Json> json_list(const Json& node, std::string_view where) {
  if (!node.is_array()) bad_data(where, "expected a list");
  return {node.begin(), node.end()};
}

// Calling find on a node that is not an object yields end(), so a stray number or text in a list
// is also reported as a missing field.
std::string text_field(const Json& node, std::string_view name, std::string_view where) {
  auto it = node.find(name);
  if (it == node.end() || !it->is_string())
    bad_data(where, "missing text \"" + std::string(name) + "\"");
  return it->get<std::string>();
}

void insert_entry(PluginManifest& manifest, PermissionEntry entry, bool may_replace,
                  std::string_view where) {
  // The entry goes in as a copy, so it is still whole for the assignment below when the identifier
  // is already taken.
  auto [it, inserted] = manifest.permissions.try_emplace(entry.identifier, entry);
  if (!inserted) {
    if (!may_replace) bad_data(where, "identifier repeats: " + entry.identifier);
    // The whole entry is replaced and nothing is merged, so a widening entry must list the
    // generated entry's command again to keep it.
    it->second = std::move(entry);
  }
}

// The order of the sections matters: "entries" may replace only what "commands" generated,
// "family_sets" needs the names gathered from "scope_families", and groups are checked against the
// finished permissions. A section that is absent is skipped.
PluginManifest build_manifest(std::string_view key, const Json& rules) {
  if (!rules.is_object()) bad_data(key, "manifest is not an object");
  PluginManifest manifest;
  std::set<std::string> rule_identifiers;

  if (auto it = rules.find("commands"); it != rules.end()) {
    for (const auto& command : string_list(*it, key)) {
      // The command "read_file" yields "allow-read-file" and "deny-read-file"; only the
      // identifiers are rewritten, while the command lists keep the underscores.
      PermissionEntry allow;
      allow.identifier = allow_identifier(command);
      allow.commands_allowed = {command};
      PermissionEntry deny;
      deny.identifier = deny_identifier(command);
      deny.commands_denied = {command};
      // Recorded before the entries are moved away, so that the next section can tell generated
      // identifiers from written ones.
      rule_identifiers.insert(allow.identifier);
      rule_identifiers.insert(deny.identifier);
      insert_entry(manifest, std::move(allow), false, key);
      insert_entry(manifest, std::move(deny), false, key);
    }
  }

  if (auto it = rules.find("entries"); it != rules.end()) {
    if (!it->is_array()) bad_data(key, "\"entries\" is not a list");
    for (const auto& node : *it) {
      PermissionEntry entry;
      entry.identifier = text_field(node, "identifier", key);
      std::string where = std::string(key) + " " + entry.identifier;
      if (auto allow = node.find("allow"); allow != node.end())
        entry.commands_allowed = string_list(*allow, where);
      if (auto deny = node.find("deny"); deny != node.end())
        entry.commands_denied = string_list(*deny, where);
      if (auto scope = node.find("scope_allow"); scope != node.end())
        entry.scope_allowed = json_list(*scope, where);
      if (auto scope = node.find("scope_deny"); scope != node.end())
        entry.scope_denied = json_list(*scope, where);
      bool widens = node.value("widens_rule", false);
      // The mark demands an existing generated entry, so a misspelt identifier fails instead of
      // quietly adding a new permission. If two marked entries share an identifier, the later one
      // stands.
      if (widens && !rule_identifiers.contains(entry.identifier))
        bad_data(where, "marked as widening a rule entry that does not exist");
      insert_entry(manifest, std::move(entry), widens, where);
    }
  }

  // Base-directory scope families: "scope-F" = [V, V/*], "scope-F-index" = [V],
  // "scope-F-recursive" = [V, V/**] for each variable V of the family, each value wrapped as
  // {"<scope_value_key>": pattern}.
  std::vector<std::string> families;
  if (auto it = rules.find("scope_families"); it != rules.end()) {
    if (!it->is_array()) bad_data(key, "\"scope_families\" is not a list");
    // One key name serves all families of the manifest.
    std::string value_key = rules.value("scope_value_key", "path");
    for (const auto& node : *it) {
      std::string family = text_field(node, "family", key);
      std::vector<std::string> variables;
      if (auto vars = node.find("variables"); vars != node.end()) {
        variables = string_list(*vars, family);
      } else {
        // Without "variables" the family name supplies the variable, so "home" becomes "$HOME".
        // Only ASCII letters are raised, which keeps the result independent of the locale.
        std::string upper = family;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
          return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        });
        variables = {"$" + upper};
      }
      struct Variant {
        std::string_view suffix;
        std::string_view wildcard;
      };
      for (Variant variant :
           {Variant{"", "/*"}, Variant{"-index", ""}, Variant{"-recursive", "/**"}}) {
        PermissionEntry entry;
        entry.identifier = "scope-" + family + std::string(variant.suffix);
        std::vector<Json> values;
        for (const auto& variable : variables) {
          values.push_back(Json{{value_key, variable}});
          if (!variant.wildcard.empty())
            values.push_back(Json{{value_key, variable + std::string(variant.wildcard)}});
        }
        // These entries carry scope values but no command, so resolve_capabilities adds them to
        // the service's global scope and not to a single grant.
        entry.scope_allowed = std::move(values);
        insert_entry(manifest, std::move(entry), false, key);
      }
      // Moved only now, because all three variants above read the family name.
      families.push_back(std::move(family));
    }
  }

  // Named groups: those written out, then one set per family and suffix:
  // "allow-<family><suffix>" = [permission, "scope-<family><scope variant>"].
  auto add_group = [&](PermissionGroup group) {
    // Copied first, because the group is moved into the map in the same call that uses the
    // identifier as its key.
    std::string id = group.identifier;
    // expand_into looks at permissions before groups, so a group with a permission's identifier
    // could never be reached.
    if (manifest.permissions.contains(id))
      bad_data(key, "group has a permission's identifier: " + id);
    if (!manifest.named_groups.try_emplace(id, std::move(group)).second)
      bad_data(key, "group identifier repeats: " + id);
  };
  if (auto it = rules.find("family_sets"); it != rules.end()) {
    if (!it->is_array()) bad_data(key, "\"family_sets\" is not a list");
    for (const auto& family : families) {
      for (const auto& node : *it) {
        // The family "home" with suffix "-read", permission "read-all" and scope "-recursive"
        // gives the group "allow-home-read" with the members "read-all" and
        // "scope-home-recursive".
        PermissionGroup group;
        group.identifier = "allow-" + family + text_field(node, "suffix", key);
        group.members = {text_field(node, "permission", key),
                         "scope-" + family + text_field(node, "scope", key)};
        add_group(std::move(group));
      }
    }
  }
  if (auto it = rules.find("groups"); it != rules.end()) {
    if (!it->is_array()) bad_data(key, "\"groups\" is not a list");
    for (const auto& node : *it) {
      PermissionGroup group;
      group.identifier = text_field(node, "identifier", key);
      // A group without "members" is accepted as an empty one; it exists but expands to nothing.
      group.members = string_list(node.value("members", Json::array()), group.identifier);
      add_group(std::move(group));
    }
  }

  // An empty list still sets the group, which differs from leaving the section out: a reference to
  // "default" is then valid and grants nothing.
  if (auto it = rules.find("default"); it != rules.end()) {
    PermissionGroup group;
    group.identifier = "default";
    group.members = string_list(*it, std::string(key) + " default");
    manifest.default_group = std::move(group);
  }
  return manifest;
}

// Every group member must name something: an entry or group of its manifest, or a qualified
// reference to an existing one.
void check_members(const PermissionCatalog& catalog) {
  for (const auto& entry : catalog.manifests) {
    const std::string& key = entry.first;
    const PluginManifest& manifest = entry.second;
    auto check = [&](const PermissionGroup& group) {
      for (const auto& member : group.members) {
        auto [ref_key, id] = member.find(':') != std::string::npos
                                 ? split_reference(member)
                                 : std::pair<std::string_view, std::string_view>{key, member};
        // The names are matched by the same rules as in expand_into. Only existence is tested, so
        // a cycle of groups passes here and is cut off by the depth limit there.
        const PluginManifest* target = catalog.manifest(ref_key);
        bool found =
            target && (id == "default" ? target->default_group.has_value()
                                       : target->permission(id) || target->named_group(id));
        if (!found) bad_data(key, "group " + group.identifier + " names nothing: " + member);
      }
    };
    if (manifest.default_group) check(*manifest.default_group);
    for (const auto& [id, group] : manifest.named_groups) check(group);
  }
}

// One source that fails to compile throws away the whole list, so a grant cannot end up with fewer
// patterns than its capability states.
std::vector<LabelPattern> compile_patterns(const std::vector<std::string>& sources) {
  std::vector<LabelPattern> out;
  for (const auto& source : sources) {
    auto pattern = LabelPattern::compile(source);
    if (!pattern) throw std::runtime_error("label pattern does not compile: " + source);
    out.push_back(std::move(*pattern));
  }
  return out;
}

}  // namespace

std::string allow_identifier(std::string_view command) { return "allow-" + stem(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + stem(command); }

std::vector<ExpandedEntry> expand(const PermissionCatalog& catalog, std::string_view service_key,
                                  std::string_view identifier) {
  std::vector<ExpandedEntry> out;
  expand_into(catalog, service_key, identifier, 0, out);
  return out;
}

std::vector<ExpandedEntry> expand_reference(const PermissionCatalog& catalog,
                                            std::string_view reference) {
  auto [key, identifier] = split_reference(reference);
  // Bare names are meant for group members, which have a manifest around them; a reference from
  // outside has none to start from.
  if (key.empty()) return {};
  return expand(catalog, key, identifier);
}

// Denials are not subtracted, so a command that is both allowed and denied appears in both lists.
ExpandedPermissions summarize(const std::vector<ExpandedEntry>& entries) {
  ExpandedPermissions out;
  for (const auto& [key, entry] : entries) {
    for (const auto& command : entry->commands_allowed) append_unique(out.allowed, command);
    for (const auto& command : entry->commands_denied) append_unique(out.denied, command);
    if (entry->scope_allowed)
      for (const auto& value : *entry->scope_allowed) append_unique(out.scope_allowed, value);
    if (entry->scope_denied)
      for (const auto& value : *entry->scope_denied) append_unique(out.scope_denied, value);
  }
  return out;
}

PermissionCatalog build_catalog(const Json& rules) {
  // The contains test must come before the indexing, since operator[] on a const object requires
  // the key to exist.
  if (!rules.is_object() || !rules.contains("manifests") || !rules["manifests"].is_object())
    bad_data("root", "expected {\"manifests\": {...}}");
  PermissionCatalog catalog;
  for (const auto& [key, node] : rules["manifests"].items())
    catalog.manifests.emplace(key, build_manifest(key, node));
  check_members(catalog);
  return catalog;
}

std::vector<Capability> parse_capability(const Json& node) {
  std::string where = "capability";
  if (!node.is_object()) bad_data(where, "not an object");
  Capability base;
  base.identifier = text_field(node, "identifier", where);
  where += " " + base.identifier;
  base.windows = string_list(node.value("windows", Json::array()), where);
  base.webviews = string_list(node.value("webviews", Json::array()), where);
  base.permissions = string_list(node.value("permissions", Json::array()), where);
  bool local = node.value("local", false);
  std::vector<std::string> remote;
  if (auto it = node.find("remote"); it != node.end()) remote = string_list(*it, where);
  // Exactly one of the two must be given: with both, true == true is rejected, and with neither,
  // false == false. An empty "remote" list counts as not given.
  if (local == !remote.empty()) bad_data(where, "needs either \"local\": true or \"remote\" URLs");
  // The base still has the default GrantOrigin, whose kind is Local.
  if (local) return {base};
  std::vector<Capability> out;
  // A GrantOrigin holds a single pattern, so the capability is copied per URL. Two URLs therefore
  // lead to two grants for each command when the result is resolved.
  for (const auto& source : remote) {
    auto pattern = UrlPattern::compile(source);
    if (!pattern) bad_data(where, "URL pattern does not compile: " + source);
    Capability capability = base;
    capability.origin =
        GrantOrigin::remote(std::make_shared<const UrlPattern>(std::move(*pattern)));
    out.push_back(std::move(capability));
  }
  return out;
}

AccessTable resolve_capabilities(const PermissionCatalog& catalog,
                                 const std::vector<Capability>& capabilities,
                                 bool app_commands_guarded) {
  AccessTable table;
  table.app_commands_guarded = app_commands_guarded;
  std::uint64_t next_scope_id = 0;
  for (const auto& capability : capabilities) {
    for (const auto& reference : capability.permissions) {
      auto entries = expand_reference(catalog, reference);
      auto [ref_key, ref_id] = split_reference(reference);
      const PluginManifest* manifest = catalog.manifest(ref_key);
      // Existence is tested separately because an empty expansion proves nothing: an empty group
      // is known and still yields no entries.
      bool exists = manifest && (ref_id == "default" ? manifest->default_group.has_value()
                                                     : manifest->permission(ref_id) ||
                                                           manifest->named_group(ref_id));
      if (!exists)
        throw std::runtime_error("capability " + capability.identifier +
                                 " names an unknown permission: " + reference);

      // One grant per command key for this reference, however often the expansion names it.
      std::set<std::string> granted, denied;
      for (const auto& [key, entry] : entries) {
        std::string service(service_name(key));
        // Lists that are present but empty count as no scope, so they use up no scope id.
        bool has_scope = (entry->scope_allowed && !entry->scope_allowed->empty()) ||
                         (entry->scope_denied && !entry->scope_denied->empty());
        std::optional<std::uint64_t> scope_id;
        if (has_scope) {
          ScopeValues values;
          if (entry->scope_allowed) values.allow = *entry->scope_allowed;
          if (entry->scope_denied) values.deny = *entry->scope_denied;
          // Without a command there is no grant to carry an id, so the values are appended to the
          // service's global scope. They add up over all capabilities, repeats included, and no
          // window or origin is stored with them.
          if (entry->commands_allowed.empty() && entry->commands_denied.empty()) {
            auto& global = table.global_scopes[service];
            global.allow.insert(global.allow.end(), values.allow.begin(), values.allow.end());
            global.deny.insert(global.deny.end(), values.deny.begin(), values.deny.end());
          } else {
            // Ids count up from 0 across the whole table. One is taken per entry, so if an entry
            // names two commands, both grants point at the same values.
            scope_id = next_scope_id++;
            table.command_scopes.emplace(*scope_id, std::move(values));
          }
        }
        // Each call compiles the label patterns afresh, because a CommandGrant owns its patterns
        // by value.
        auto make_grant = [&] {
          CommandGrant grant;
          grant.origin = capability.origin;
          grant.window_patterns = compile_patterns(capability.windows);
          grant.webview_patterns = compile_patterns(capability.webviews);
          grant.scope_id = scope_id;
          return grant;
        };
        for (const auto& command : entry->commands_allowed) {
          std::string ck = command_key(key, command);
          // insert reports true only the first time this reference yields the key, so the first
          // entry in expansion order decides the grant's scope id. The next reference starts with
          // empty sets and adds a grant of its own.
          if (granted.insert(ck).second) table.grants[ck].push_back(make_grant());
        }
        // Denials have their own set and table, so a command that is both allowed and denied lands
        // in both; nothing here weighs one against the other.
        for (const auto& command : entry->commands_denied) {
          std::string ck = command_key(key, command);
          if (denied.insert(ck).second) table.denials[ck].push_back(make_grant());
        }
      }
    }
  }
  return table;
}

}  // namespace host::access

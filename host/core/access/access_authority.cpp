/*
 * Decides whether a page may run an invoked name, and gathers the scope values that go with a
 * pass. decide turns the request's source into an origin and calls look_up, which splits the name,
 * has find_grants filter the table's entries through grant_admits, and applies the gate before
 * scope_for builds the JSON. read_invoke_scopes turns that JSON back into values. The whole
 * invoked name, prefix included, is the key for grants and denials, while global scopes are keyed
 * by the service alone.
 */
#include "host/core/access/access_authority.h"

#include "host/core/invoke.h"

namespace host::access {

namespace {

Json values_json(const ScopeValues& values) {
  return Json{{"allow", values.allow}, {"deny", values.deny}};
}

// Missing or non-array lists are read as empty, so a malformed entry still keeps its place in the
// command list.
ScopeValues values_from(const Json& node) {
  ScopeValues values;
  if (!node.is_object()) return values;
  if (auto it = node.find("allow"); it != node.end() && it->is_array())
    values.allow.assign(it->begin(), it->end());
  if (auto it = node.find("deny"); it != node.end() && it->is_array())
    values.deny.assign(it->begin(), it->end());
  return values;
}

}  // namespace

// The parts are views into name, so the result must not outlive the caller's text. "plugin:a|b|c"
// gives service "a" and command "b"; "plugin:a" gives service "a" and an empty command.
SplitName split_invoked_name(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  SplitName split;
  if (!name.starts_with(prefix)) return split;
  split.is_service = true;
  std::string_view rest = name.substr(prefix.size());
  auto bar = rest.find('|');
  split.service = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    split.command = after.substr(0, after.find('|'));
  }
  return split;
}

// The origin must match first, then a single label match is enough. A remote caller whose URL did
// not parse matches no grant, and a grant with both pattern lists empty admits nobody.
bool grant_admits(const CommandGrant& grant, std::string_view window_label,
                  std::string_view webview_label, const InvokingOrigin& origin) {
  if (grant.origin.kind == GrantOrigin::Kind::Local) {
    if (!origin.local) return false;
  } else {
    if (origin.local || !origin.url || !grant.origin.url_pattern ||
        !grant.origin.url_pattern->matches(*origin.url))
      return false;
  }
  for (const auto& pattern : grant.webview_patterns)
    if (pattern.matches(webview_label)) return true;
  for (const auto& pattern : grant.window_patterns)
    if (pattern.matches(window_label)) return true;
  return false;
}

AccessAuthority::AccessAuthority(PermissionCatalog catalog, AccessTable table)
    : m_catalog(std::move(catalog)), m_table(std::move(table)) {}

std::optional<std::vector<CommandGrant>> AccessAuthority::find_grants(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const InvokingOrigin& origin) const {
  // A denial refuses the key only for the callers it names: a denial meant for remote pages
  // must not lock out the local page, and the other way round.
  if (auto denied = m_table.denials.find(key); denied != m_table.denials.end()) {
    for (const auto& grant : denied->second)
      if (grant_admits(grant, window_label, webview_label, origin)) return std::nullopt;
  }
  auto found = m_table.grants.find(key);
  if (found == m_table.grants.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const auto& grant : found->second)
    if (grant_admits(grant, window_label, webview_label, origin)) kept.push_back(grant);
  // An empty list becomes nothing, so look_up can test the optional alone to know that at least
  // one grant admits the caller.
  if (kept.empty()) return std::nullopt;
  return kept;
}

Json AccessAuthority::scope_for(std::string_view service,
                                const std::vector<CommandGrant>& grants) const {
  Json command = Json::array();
  for (const auto& grant : grants) {
    // A grant without a scope id, or whose id has no entry in the table, adds no values but still
    // counts towards the pass.
    if (!grant.scope_id) continue;
    if (auto it = m_table.command_scopes.find(*grant.scope_id); it != m_table.command_scopes.end())
      command.push_back(values_json(it->second));
  }
  Json global = nullptr;
  if (auto it = m_table.global_scopes.find(service); it != m_table.global_scopes.end())
    global = values_json(it->second);
  if (command.empty() && global.is_null()) return nullptr;
  return Json{{"command", std::move(command)}, {"global", std::move(global)}};
}

LookupOutcome AccessAuthority::look_up(std::string_view name, std::string_view window_label,
                                       std::string_view webview_label,
                                       const InvokingOrigin& origin) const {
  LookupOutcome outcome;
  outcome.name = split_invoked_name(name);
  auto grants = find_grants(name, window_label, webview_label, origin);
  bool needs_grant = outcome.name.is_service || m_table.app_commands_guarded || !origin.local;
  if (needs_grant && !grants) {
    outcome.error = command_not_allowed_message(name);
    return outcome;
  }
  outcome.allowed = true;
  // An unguarded application command from a local page can get here without grants, and its list
  // then stays empty.
  if (grants) outcome.grants = std::move(*grants);
  if (outcome.name.is_service) outcome.scope = scope_for(outcome.name.service, outcome.grants);
  return outcome;
}

AccessDecision AccessAuthority::decide(const AccessRequest& request) const {
  InvokingOrigin origin = request.source.local ? InvokingOrigin::local_page()
                                               : InvokingOrigin::remote_page(request.source.origin);
  auto outcome =
      look_up(request.command, request.source.window_label, request.source.webview_label, origin);
  if (!outcome.allowed) return AccessDecision::deny();
  return AccessDecision::allow(std::move(outcome.scope));
}

// The null that scope_for returns when there are no values gives an empty command list and no
// global. A null "global" leaves the optional unset, while an empty object sets it to values with
// both lists empty.
InvokeScopes read_invoke_scopes(const Json& scope) {
  InvokeScopes scopes;
  if (!scope.is_object()) return scopes;
  if (auto it = scope.find("command"); it != scope.end() && it->is_array())
    for (const auto& node : *it) scopes.command.push_back(values_from(node));
  if (auto it = scope.find("global"); it != scope.end() && it->is_object())
    scopes.global = values_from(*it);
  return scopes;
}

}  // namespace host::access

// The access authority: the host's holder of the permission catalog and the access table, and
// the part of the access decision that looks an invoked name up in the table.
//
// For an invoked name it finds the grants that admit the caller (its origin, window label and
// web-view label) and decides:
// - "plugin:<service>|<command>" needs at least one grant, else it is refused with
//   "Command <name> not allowed by ACL";
// - an application command (any other name) needs a grant only when the table guards them or
//   the page is remote; from a local page with unguarded application commands it passes.
// What passes carries the scope values of its grants: the command scopes their scope ids name
// and the global scope of the service.
//
// It is also the host's AccessPolicy (host/core/access_hook.h), so the invoke routing asks it
// about every invoke that carried the right invoke key.
//
// Threads: any. The catalog and table never change after construction, so lookups take no
// lock. Owns: the catalog and the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/access/access_records.h"
#include "host/core/access_hook.h"

namespace host::access {

// Where an invoke comes from: a page the host serves itself, or a remote page by its URL.
struct InvokingOrigin {
  bool local = false;
  std::optional<ParsedUrl> url;  // remote pages only; nothing when the URL did not parse

  static InvokingOrigin local_page() { return {true, std::nullopt}; }
  static InvokingOrigin remote_page(std::string_view url) { return {false, parse_url(url)}; }
};

// "plugin:<service>|<command>": the service is the text after "plugin:" up to the first "|",
// the command the text after that "|" up to the next "|" (empty when there is none). Any other
// name is an application command.
struct SplitName {
  bool is_service = false;
  std::string_view service;
  std::string_view command;
};
SplitName split_invoked_name(std::string_view name);

struct LookupOutcome {
  bool allowed = false;
  std::string error;  // "Command <name> not allowed by ACL" when refused
  SplitName name;
  std::vector<CommandGrant> grants;  // the grants that admitted the caller
  // {"command": [{"allow": [...], "deny": [...]}, ...], "global": {"allow", "deny"} | null}, or
  // null when the invoke carries no scope values at all.
  Json scope;
};

class AccessAuthority final : public host::AccessPolicy {
 public:
  AccessAuthority(PermissionCatalog catalog, AccessTable table);

  const PermissionCatalog& catalog() const { return m_catalog; }
  const AccessTable& table() const { return m_table; }
  bool app_commands_guarded() const { return m_table.app_commands_guarded; }

  // Copies of the grants of `key` that admit the caller, in stored order; nothing when there
  // are none, or when a denial of the key admits the caller.
  std::optional<std::vector<CommandGrant>> find_grants(std::string_view key,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const InvokingOrigin&) const;

  // Steps after the invoke key: look up, split, gate, gather scopes.
  LookupOutcome look_up(std::string_view name, std::string_view window_label,
                        std::string_view webview_label, const InvokingOrigin&) const;

  // host::AccessPolicy: the invoke routing's question, answered with look_up.
  AccessDecision decide(const AccessRequest& request) const override;

 private:
  Json scope_for(std::string_view service, const std::vector<CommandGrant>& grants) const;

  PermissionCatalog m_catalog;
  AccessTable m_table;
};

// Whether a grant admits the caller: its origin matches and one of its web-view patterns
// matches the web-view label or one of its window patterns the window label.
bool grant_admits(const CommandGrant&, std::string_view window_label,
                  std::string_view webview_label, const InvokingOrigin&);

// Reads the scope JSON of LookupOutcome (or of Invoke::scope()) back into values.
struct InvokeScopes {
  std::vector<ScopeValues> command;
  std::optional<ScopeValues> global;
};
InvokeScopes read_invoke_scopes(const Json& scope);

}  // namespace host::access

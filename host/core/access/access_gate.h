// The whole access decision for one invoke, as a pure function of the invoke's facts:
//   1. invoke key: a wrong key runs nothing; the caller gets the bridge's generic "invalid
//      invoke" and the host logs the fact only (never either key);
//   2. origin: local (served by this host) or remote, by scheme, host and port;
//   3-5. lookup, split and gate (AccessAuthority::look_up);
//   6. where it goes: a service and its command, or the application's dispatcher with the
//      full name; what nothing handles is refused with "Command <dispatched name> not found";
//   7. scope values travel with it.
// The invoke routing takes this decision with the same pieces (the key check, the origin
// classifier and the AccessAuthority as its AccessPolicy); this form serves the table tests
// and the fuzz target.
//
// Threads: any; immutable. Owns: the key, the classifier and a share of the authority.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "host/core/access/access_authority.h"
#include "host/core/access/invoke_key.h"
#include "host/core/access/origin.h"

namespace host::access {

struct InvokeFacts {
  std::string_view name;
  std::string_view key;
  std::string_view page_url;
  std::string_view window_label;
  std::string_view webview_label;
};

struct GateOutcome {
  enum class Route { WrongKey, Refused, Service, Application };
  Route route = Route::WrongKey;
  std::string error;       // WrongKey and Refused: the text the caller gets
  std::string service;     // Service
  std::string dispatched;  // Service: the command name; Application: the full name
  bool local_origin = false;
  std::vector<CommandGrant> grants;
  Json scope;
};

class AccessGate {
 public:
  // `exempt` names internal commands of the host that skip the grant check (never the key).
  AccessGate(std::shared_ptr<const AccessAuthority>, InvokeKey, OriginClassifier,
             std::set<std::string, std::less<>> exempt = {});

  GateOutcome decide(const InvokeFacts&) const;

 private:
  std::shared_ptr<const AccessAuthority> m_authority;
  InvokeKey m_key;
  OriginClassifier m_origins;
  std::set<std::string, std::less<>> m_exempt;
};

// The log line for an invoke with a wrong key: the fact and the length of what was presented.
std::string wrong_key_log_line(std::string_view name, std::size_t presented_length);

}  // namespace host::access

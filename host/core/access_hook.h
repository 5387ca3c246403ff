// The access decision seam of the invoke routing.
//
// Every invoke that carries the right invoke key is put to the AccessPolicy before anything
// runs: service commands ("plugin:<service>|<command>") and application commands alike. The
// policy answers allow (with the scope values the command's grants carry) or deny; a denied
// invoke is rejected with "Command <cmd> not allowed by ACL" and reaches no service or
// dispatcher. The policy is not asked about the bridge's own messages (listen, unlisten, emit).
//
// The real policy is the access authority built from the permission catalog and the main
// window's access table (host/core/access/**); the application context carries it
// (ApplicationContext::access_authority). Until one is installed, AllowAllPolicy applies: every
// invoke is let through without scopes.
//
// Threads: decide() is called on the main thread and must not block.
// Owns: nothing; the policy is immutable after construction and shared by the App. Its answer
// must depend on the request alone: the App remembers it per caller and command.
#pragma once

#include <string_view>

#include "host/core/invoke.h"

namespace host {

struct AccessRequest {
  std::string_view command;      // the full invoked name
  const Invoke::Source& source;  // web-view and window labels, origin, local flag
};

struct AccessDecision {
  bool allowed = false;
  // Scope values for the command (its command scope and its service's global scope), handed to
  // the service through Invoke::scope(); null when none.
  json scope;

  static AccessDecision allow(json scope = nullptr) { return {true, std::move(scope)}; }
  static AccessDecision deny() { return {false, nullptr}; }
};

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  virtual AccessDecision decide(const AccessRequest& request) const = 0;
};

class AllowAllPolicy final : public AccessPolicy {
 public:
  AccessDecision decide(const AccessRequest&) const override { return AccessDecision::allow(); }
};

}  // namespace host

/*
 * Takes one invoke through the key check, the origin test and the grant lookup, returning as soon
 * as a step settles it, so outcome fields that belong to later steps keep their defaults. The log
 * helper for the wrong-key case is given only the length of the presented key, which keeps the key
 * itself out of the text.
 */
#include "host/core/access/access_gate.h"

#include "host/core/invoke.h"

namespace host::access {

AccessGate::AccessGate(std::shared_ptr<const AccessAuthority> authority, InvokeKey key,
                       OriginClassifier origins, std::set<std::string, std::less<>> exempt)
    : m_authority(std::move(authority)),
      m_key(std::move(key)),
      m_origins(std::move(origins)),
      m_exempt(std::move(exempt)) {}

GateOutcome AccessGate::decide(const InvokeFacts& facts) const {
  GateOutcome outcome;
  if (!m_key.matches(facts.key)) {
    outcome.route = GateOutcome::Route::WrongKey;
    outcome.error = std::string(kInvalidInvokeMessage);
    return outcome;
  }
  outcome.local_origin = m_origins.is_local(facts.page_url);
  InvokingOrigin origin = outcome.local_origin ? InvokingOrigin::local_page()
                                               : InvokingOrigin::remote_page(facts.page_url);
  SplitName split = split_invoked_name(facts.name);
  // The exempt set holds full invoked names, not the split command. An exempt name that does not
  // split as a service still goes through the lookup below.
  if (split.is_service && m_exempt.contains(facts.name)) {
    outcome.route = GateOutcome::Route::Service;
    outcome.service = std::string(split.service);
    outcome.dispatched = std::string(split.command);
    return outcome;
  }
  auto lookup = m_authority->look_up(facts.name, facts.window_label, facts.webview_label, origin);
  if (!lookup.allowed) {
    outcome.route = GateOutcome::Route::Refused;
    outcome.error = std::move(lookup.error);
    return outcome;
  }
  outcome.grants = std::move(lookup.grants);
  outcome.scope = std::move(lookup.scope);
  if (split.is_service) {
    outcome.route = GateOutcome::Route::Service;
    outcome.service = std::string(split.service);
    outcome.dispatched = std::string(split.command);
  } else {
    outcome.route = GateOutcome::Route::Application;
    outcome.dispatched = std::string(facts.name);
  }
  return outcome;
}

std::string wrong_key_log_line(std::string_view name, std::size_t presented_length) {
  // The command name is cut so that a page cannot flood the log through it.
  std::string shown(name.substr(0, 80));
  // Control bytes become '?' so that a line break in the name cannot split the log entry. The cast
  // keeps bytes from 0x80 up from comparing as negative where char is signed.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return "[bridge] refused an invoke of " + shown + " with a wrong invoke key (" +
         std::to_string(presented_length) + " characters presented)";
}

}  // namespace host::access

/*
 * Answers requests for one service from a local source by itself and hands every other request to
 * the policy it wraps.
 */
#include "host/core/access/admit_service.h"

#include "host/core/access/access_authority.h"

namespace host::access {

namespace {

class AdmitService final : public host::AccessPolicy {
 public:
  AdmitService(std::shared_ptr<const host::AccessPolicy> inner, std::string service)
      : m_inner(std::move(inner)), m_service(std::move(service)) {}

  AccessDecision decide(const AccessRequest& request) const override {
    auto split = split_invoked_name(request.command);
    // A name without '|' is left to the inner policy, even when its service part matches.
    bool has_bar = request.command.find('|') != std::string_view::npos;
    if (split.is_service && has_bar && split.service == m_service && request.source.local)
      return AccessDecision::allow();
    // A null inner policy is accepted and means deny, so the wrapper can stand alone.
    return m_inner ? m_inner->decide(request) : AccessDecision::deny();
  }

 private:
  std::shared_ptr<const host::AccessPolicy> m_inner;
  std::string m_service;
};

}  // namespace

std::shared_ptr<const host::AccessPolicy> admit_service(
    std::shared_ptr<const host::AccessPolicy> inner, std::string service) {
  return std::make_shared<AdmitService>(std::move(inner), std::move(service));
}

}  // namespace host::access

// A policy that admits every command of one named service from the host's own pages and asks
// the wrapped policy about everything else, for services no catalog grants: the program's own
// services that only its pages call, and the probe services of test builds.
//
// Threads: any; immutable. Owns: a share of the wrapped policy.
#pragma once

#include <memory>
#include <string>

#include "host/core/access_hook.h"

namespace host::access {

std::shared_ptr<const host::AccessPolicy> admit_service(
    std::shared_ptr<const host::AccessPolicy> inner, std::string service);

}  // namespace host::access

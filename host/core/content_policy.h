// The content-security policy of the pages the host serves.
//
// When the configuration sets a policy (security.content_policy), every HTML page goes out with
// it in a Content-Security-Policy header; unless security.policy_rewrite_disabled is set, the
// page's script hashes (AssetProvider::csp_hashes: the inline scripts hashed when the assets
// were generated) are added to its script-src directive, so the page's own inline scripts run
// and any other inline script is refused.
//
// Threads: any (pure functions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/assets.h"

namespace host {

struct ApplicationContext;

// "'sha256-<base64>'" of each inline <script> element of `html` (one without a src
// attribute), in document order; the text hashed is the element's content, byte for byte.
std::vector<std::string> inline_script_hashes(std::string_view html);

// `policy` with the script hashes of `hashes` added to its script-src directive (one is added,
// after default-src's sources, when the policy has none). Style hashes are left out: they
// would switch off a style-src 'unsafe-inline'.
std::string policy_with_hashes(std::string_view policy, const std::vector<CspHashEntry>& hashes);

// The header value for a served response: empty when no policy is configured or the response
// is no HTML page.
std::string content_policy_for(const ApplicationContext& context, const AssetResponse& response);

}  // namespace host

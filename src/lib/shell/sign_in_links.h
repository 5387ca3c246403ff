// Sign-in links that arrive as deep links ("vora://auth/callback?token=...") are honoured only
// when this device asked for one: begin() hands the page a fresh single-use nonce when it
// requests a sign-in link, the link must carry it back as its "state" parameter, and admit()
// passes such a link once, within 30 minutes of the request. Any other sign-in link (a page
// elsewhere opening "vora://auth/callback?token=ATTACKER") is dropped before the page sees it,
// so it cannot sign this device into someone else's account. Links that are not sign-in
// links pass unchanged.
//
// Threads: any; one lock guards the pending nonces. Owns: up to 8 pending nonces.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vora::shell {

class SignInLinkGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kLifetime{30};
  static constexpr std::size_t kMaxPending = 8;

  explicit SignInLinkGate(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // A new nonce (64 hex characters) for a sign-in request of this device.
  std::string begin();
  // True for a link that is not a sign-in link, and for a sign-in link whose "state" matches
  // a pending nonce (which is then used up).
  bool admit(std::string_view link);

  // "vora:" links that the page reads as "auth/callback" (vora://auth/callback,
  // vora:auth/callback, vora:///auth/callback, and every spelling the page's address parser
  // reduces to one of them: dot segments, credentials, tabs and line breaks, surrounding
  // spaces).
  static bool is_sign_in_link(std::string_view link);
  // The host and path of a "vora:" link as the page's address parser reads them (host, then
  // the path with its dot segments resolved; an opaque path as it stands), without query or
  // fragment; nothing for another scheme or a link the parser refuses.
  static std::optional<std::string> link_route(std::string_view link);
  // The value of query parameter `name` (percent-decoded), or empty.
  static std::string query_value(std::string_view link, std::string_view name);

 private:
  struct Pending {
    std::string nonce;
    std::chrono::steady_clock::time_point issued;
  };
  Clock m_clock;
  std::mutex m_mutex;
  std::deque<Pending> m_pending;
};

}  // namespace vora::shell

// Which of a page's permission requests the web view grants, and the microphone grants that
// the program hands out.
//
// A page captures audio only when it is the embedded front end (our scheme's main frame) and
// the program has answered that web view's own microphone request since its document loaded;
// camera, screen, notifications, clipboard and device lists need the embedded front end alone.
// Everything else, and every request of another origin, is refused.
//
// Threads: MicrophoneGrants may be used from any thread; the decision is a pure function.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace host {

enum class PermissionKind {
  Microphone,  // a capture request that includes audio
  Camera,
  Screen,
  Notification,
  Clipboard,
  DeviceInfo,
  Other,
};

// `embedded`: the web view's main frame shows our own scheme and host. `microphone_granted`:
// the program answered this web view's microphone request since its current document loaded.
bool allow_permission(PermissionKind kind, bool embedded, bool microphone_granted);

// The web views whose current document was granted the microphone.
class MicrophoneGrants {
 public:
  void grant(std::string_view webview_label);
  // A new document (or a closed view) starts without a grant.
  void revoke(std::string_view webview_label);
  bool granted(std::string_view webview_label) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string, std::less<>> m_labels;
};

}  // namespace host

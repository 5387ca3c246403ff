/*
 * Decides permission requests by kind and keeps a locked set of web view labels that hold a
 * microphone grant. The decision does not read that set; its caller passes the grant in as a flag.
 */
#include "host/core/media_permission.h"

namespace host {

bool allow_permission(PermissionKind kind, bool embedded, bool microphone_granted) {
  if (!embedded) return false;
  switch (kind) {
    case PermissionKind::Microphone:
      return microphone_granted;
    case PermissionKind::Camera:
    case PermissionKind::Screen:
    case PermissionKind::Notification:
    case PermissionKind::Clipboard:
    case PermissionKind::DeviceInfo:
      return true;
    case PermissionKind::Other:
      break;
  }
  return false;
}

void MicrophoneGrants::grant(std::string_view webview_label) {
  std::lock_guard lock(m_mutex);
  // Grants are not counted: granting twice stores one label, and one revoke removes it.
  m_labels.emplace(webview_label);
}

void MicrophoneGrants::revoke(std::string_view webview_label) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_labels.find(webview_label); it != m_labels.end()) m_labels.erase(it);
}

bool MicrophoneGrants::granted(std::string_view webview_label) const {
  std::lock_guard lock(m_mutex);
  return m_labels.contains(webview_label);
}

}  // namespace host

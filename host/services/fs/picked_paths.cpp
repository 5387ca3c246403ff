/*
 * Keeps a locked set of canonical file paths. Adding and finding both send their argument through
 * canonical_file, so stored and requested paths are compared in the same form.
 */
#include "host/services/fs/picked_paths.h"

#include <system_error>

namespace host::fs {

namespace {

std::optional<std::filesystem::path> canonical_file(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  if (std::filesystem::is_directory(canonical, error) || error) return std::nullopt;
  return canonical;
}

}  // namespace

PickedPathAllowList& PickedPathAllowList::process() {
  static PickedPathAllowList list;
  return list;
}

bool PickedPathAllowList::add(const std::filesystem::path& picked) {
  auto canonical = canonical_file(picked);
  if (!canonical) return false;
  // Taken only after the path is resolved, so a slow disk does not hold up other threads.
  std::lock_guard lock(m_mutex);
  m_paths.insert(std::move(*canonical));
  return true;
}

std::optional<std::filesystem::path> PickedPathAllowList::find(
    const std::filesystem::path& requested) const {
  auto canonical = canonical_file(requested);
  if (!canonical) return std::nullopt;
  std::lock_guard lock(m_mutex);
  if (!m_paths.contains(*canonical)) return std::nullopt;
  // Hands back the resolved path, so the caller opens what was compared here.
  return canonical;
}

void PickedPathAllowList::clear() {
  std::lock_guard lock(m_mutex);
  m_paths.clear();
}

}  // namespace host::fs

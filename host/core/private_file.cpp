/*
 * Writes files by way of marked temporaries and sweeps up those left behind. Creating a temporary
 * adds its path to a shared set, and releasing it takes the path out; the sweep skips whatever is
 * in that set. An atomic write runs through create, write, sync, close, rename and release in that
 * order.
 */
#include "host/core/private_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace host::private_file {

namespace fs = std::filesystem;

namespace {

std::mutex g_in_use_mutex;
// Holds paths as text, so a folder must be spelled the same way when creating and when sweeping.
std::set<std::string> g_in_use;

bool mkstemp_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return "cannot create " + folder.string() + ": " + ec.message();
  ::chmod(folder.c_str(), 0700);
  return std::nullopt;
}

std::variant<Temporary, std::string> create_temporary(const fs::path& folder,
                                                      std::string_view stem) {
  Temporary made;
  made.path = (folder / ("." + std::string(stem) + ".XXXXXX")).string();
  // Made and marked in use under one lock, so a sweep never sees it unmarked.
  std::lock_guard lock(g_in_use_mutex);
  // mkstemp replaces the six X characters in place, so the path is final only after this call and
  // is recorded afterwards.
  made.fd = ::mkstemp(made.path.data());
  if (made.fd < 0)
    return "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
  g_in_use.insert(made.path);
  return made;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    // A signal arrived before anything was written; the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> write_atomically(const fs::path& folder, std::string_view stem,
                                            const fs::path& target, std::string_view bytes,
                                            std::string_view what) {
  auto made = create_temporary(folder, stem);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto& temp = std::get<Temporary>(made);
  bool ok = write_all(temp.fd, bytes.data(), bytes.size()) && ::fsync(temp.fd) == 0;
  // Saved at once because close and unlink may overwrite errno. A failed write skips the sync, so
  // this is still the write's own error.
  int reason = errno;
  if (::close(temp.fd) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  // Reached with intact data only: after any earlier failure the rename is skipped and the target
  // stays untouched.
  if (ok && ::rename(temp.path.c_str(), target.c_str()) != 0) {
    ok = false;
    reason = errno;
  }
  if (!ok) ::unlink(temp.path.c_str());
  // Comes last, so the path stays marked until the temporary has been renamed or unlinked.
  release(temp.path);
  if (!ok) return "cannot write " + std::string(what) + ": " + std::strerror(reason);
  return std::nullopt;
}

void hold(const std::string& path) {
  std::lock_guard lock(g_in_use_mutex);
  g_in_use.insert(path);
}

void release(const std::string& path) {
  std::lock_guard lock(g_in_use_mutex);
  g_in_use.erase(path);
}

std::optional<std::string_view> temporary_stem(std::string_view name) {
  // Nine is the shortest match: a dot, one stem character, a dot and six more. For ".a.Ab12Cd" the
  // second dot is at index 2 and the stem is "a".
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return std::nullopt;
  for (char c : name.substr(name.size() - 6))
    if (!mkstemp_character(c)) return std::nullopt;
  return name.substr(1, name.size() - 8);
}

std::size_t remove_stale_temporaries(const fs::path& folder,
                                     const std::function<bool(std::string_view stem)>& stale) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto stem = temporary_stem(name);
    // Names that are no temporaries never reach the stale callback, which runs before the lock is
    // taken.
    if (!stem || !stale(*stem)) continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    // Checked and removed under the lock that marks new files in use.
    std::lock_guard lock(g_in_use_mutex);
    if (!g_in_use.count(it->path().string()) && fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace host::private_file

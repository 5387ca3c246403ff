/*
 * Decides whether a path may be read, reads a file's bytes and turns bytes into valid UTF-8. The
 * functions do not call one another; they fit together when the path in authorize_read's result is
 * the one read_whole_file opens, with the requested text as shown_path for its error messages.
 */
#include "host/services/fs/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/access/access_authority.h"
#include "host/services/fs/path_scope.h"

namespace host::fs {

namespace {

std::string os_error(std::string_view what, std::string_view path, int code) {
  return "failed to " + std::string(what) + " file at path: " + std::string(path) +
         " with error: " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Authorization authorize_read(std::string_view path, const access::Json& scope,
                             const PickedPathAllowList& picked, const BaseDirectoryResolver& dirs) {
  Authorization result;
  std::filesystem::path requested(path);
  // A NUL is refused because open stops at it, so the path checked would not be the path opened.
  // Empty and relative paths are refused as well.
  if (!path.empty() && path.find('\0') == std::string_view::npos && requested.is_absolute()) {
    // A picked path is accepted before any scope is read, so it needs none.
    if (auto found = picked.find(requested)) {
      result.path = std::move(*found);
      return result;
    }
    auto scopes = access::read_invoke_scopes(scope);
    std::vector<access::ScopeValues> all = scopes.command;
    if (scopes.global) all.push_back(*scopes.global);
    if (!all.empty()) {
      std::error_code error;
      // canonical follows symbolic links and ".." parts, so the scope judges the real target, and
      // that target is what is returned. A file that does not exist fails here and gets the same
      // forbidden error.
      auto canonical = std::filesystem::canonical(requested, error);
      if (!error && PathScope(all, dirs).allows(canonical)) {
        result.path = std::move(canonical);
        return result;
      }
    }
  }
  result.error = "forbidden path: " + std::string(path);
  return result;
}

ReadOutcome read_whole_file(const std::filesystem::path& path, std::string_view shown_path) {
  ReadOutcome outcome;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.error = os_error("open", shown_path, errno);
    return outcome;
  }
  struct stat info {};
  // Opening a directory with O_RDONLY succeeds, so it has to be turned away here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    outcome.error = os_error("read", shown_path, EISDIR);
    return outcome;
  }
  std::string bytes;
  // The size is only a hint: files under /proc can report 0 and still have content, so the loop
  // reads until read returns 0.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int code = errno;
      ::close(fd);
      outcome.error = os_error("read", shown_path, code);
      return outcome;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  outcome.bytes = std::move(bytes);
  return outcome;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    // These bounds apply to the second byte only. Narrowing them shuts out overlong forms (after
    // E0 and F0) and values above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Consume the longest valid prefix; a broken sequence becomes one replacement character,
    // as the WHATWG decoder does.
    std::size_t j = 1;
    // For E2 82 41, 82 fits and 41 does not, so j stops at 2: one replacement is written and 41 is
    // decoded next as "A". Since j starts at 1, the outer loop moves on even when no further byte
    // fits.
    for (; j < length && i + j < bytes.size(); ++j) {
      auto c = static_cast<unsigned char>(bytes[i + j]);
      unsigned char lo = j == 1 ? low : 0x80, hi = j == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
    }
    if (j == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += j;
  }
  return out;
}

}  // namespace host::fs

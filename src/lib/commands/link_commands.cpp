#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "commands/command_bodies.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vora::commands {

namespace {

// Reads the whole file; "" and the content, or the OS error text.
bool read_whole_file(const std::string& path, std::string& content, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = platform::os_error_text(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = platform::os_error_text(errno);
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

CommandResult open_url(CommandHost& host, const std::string& url) {
  // Only web, mail and phone links reach the system's handler: "file:" and custom protocol
  // handlers would let page script open local files or launch other programs.
  if (!host.may_open_url(url)) return CommandResult::failure("Not allowed to open url " + url);
  // The handler runs on its own; whether it manages to open the link is not reported.
  platform::launch_detached(kUrlOpener, {url});
  return CommandResult::success();
}

std::string mail_link(std::string_view to, std::string_view subject, std::string_view body) {
  // The recipient is encoded too (all but "@" and the "," between addresses), so
  // "a@b?cc=...&attach=..." stays an address instead of adding headers or attachments.
  return "mailto:" + platform::percent_encode(to, "@,") +
         "?subject=" + platform::percent_encode(subject) +
         "&body=" + platform::percent_encode(body);
}

CommandResult compose_email(CommandHost&, std::string_view to, std::string_view subject,
                            std::string_view body) {
  std::string error = platform::launch_detached(kUrlOpener, {mail_link(to, subject, body)});
  if (!error.empty()) return CommandResult::failure(std::move(error));
  return CommandResult::success();
}

CommandResult read_text_file(CommandHost& host, const std::string& path) {
  // Page script must not read arbitrary files (keys, the database): only what the user picked.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::optional<std::filesystem::path> picked;
  if (!ec && !path.empty() && path.find('\0') == std::string::npos)
    picked = host.picked_file(absolute);
  if (!picked)
    return CommandResult::failure("read_text_file refused: " + path +
                                  " was not chosen in the file dialog");
  std::string content, error;
  if (!read_whole_file(picked->string(), content, error))
    return CommandResult::failure(std::move(error));
  if (!platform::is_valid_utf8(content)) return CommandResult::failure(kNotUtf8);
  return CommandResult::success(
      std::string(platform::first_code_points(content, kTextFileCodePoints)));
}

}  // namespace vora::commands

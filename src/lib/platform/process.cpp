#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

extern char** environ;

namespace vora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, its output pipes may still be held open by a grandchild; read
// what is left for at most this long, then answer with what arrived.
constexpr std::chrono::milliseconds kDrainAfterExit{1000};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out kills whatever the child started too; default
    // signal dispositions and an empty mask, whatever the host set for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Starts the child; 0 or the error number.
  int spawn(pid_t& pid, std::string_view program, const std::vector<std::string>& arguments) {
    // Descriptors the host opened without close-on-exec do not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string name(program);
    std::vector<char*> argv;
    argv.push_back(name.data());
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  }
};

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads what is available on `fd` into `out`; false at end of file or on a hard error.
bool drain(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

void kill_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  auto seconds = limit.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

ProcessResult run_process(std::string_view program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return ProcessError{os_error_text(errno)};
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return ProcessError{os_error_text(errno)};
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  // The child's ends are blocking, as programs expect.
  ::fcntl(out_write.get(), F_SETFL, 0);
  ::fcntl(err_write.get(), F_SETFL, 0);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
  pid_t pid = 0;
  if (int error = setup.spawn(pid, program, arguments)) return ProcessError{os_error_text(error)};
  out_write.reset();
  err_write.reset();

  const auto deadline = Clock::now() + time_limit;
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ProcessOutput output;
  bool out_open = true, err_open = true, child_done = false;
  int status = 0;
  std::optional<Clock::time_point> drain_deadline;

  auto reap_if_done = [&] {
    if (child_done) return;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      child_done = true;
      drain_deadline = Clock::now() + kDrainAfterExit;
    }
  };

  while (out_open || err_open || !child_done) {
    auto now = Clock::now();
    if (!child_done && now >= deadline) {
      kill_group_and_reap(pid);
      return ProcessError{std::string(program) + " did not finish within " +
                          describe_limit(time_limit) + " and was stopped"};
    }
    if (child_done && drain_deadline && now >= *drain_deadline) break;
    auto until = child_done ? *drain_deadline : deadline;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    // Without a pidfd (old kernels), look at the child every 50 ms.
    if (!child_done && exited.get() < 0) wait = std::min<long long>(wait, 50);

    pollfd fds[3];
    nfds_t count = 0;
    int out_index = -1, err_index = -1, exit_index = -1;
    if (out_open) out_index = static_cast<int>(count), fds[count++] = {out_read.get(), POLLIN, 0};
    if (err_open) err_index = static_cast<int>(count), fds[count++] = {err_read.get(), POLLIN, 0};
    if (!child_done && exited.get() >= 0)
      exit_index = static_cast<int>(count), fds[count++] = {exited.get(), POLLIN, 0};
    int ready = ::poll(fds, count, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (out_index >= 0 && fds[out_index].revents)
        out_open = drain(out_read.get(), output.standard_output);
      if (err_index >= 0 && fds[err_index].revents)
        err_open = drain(err_read.get(), output.standard_error);
    }
    if (exit_index < 0 || (ready > 0 && fds[exit_index].revents)) reap_if_done();
  }
  if (!child_done) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  output.exit_status = exit_status_of(status);
  return output;
}

std::string launch_detached(std::string_view program, const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  pid_t pid = 0;
  if (int error = setup.spawn(pid, program, arguments)) return os_error_text(error);
  // The handler may run for as long as the program it opens; collect it whenever it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vora::platform

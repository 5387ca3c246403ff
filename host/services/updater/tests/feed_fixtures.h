// Test material of the updater: the stand-in's fixtures (test CA, certificates, minisign keys
// and signatures made at test time by standins/update_feed/make-fixtures.sh) and the running
// update feed stand-in (build/vora-update-feed) on a free port.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace updater_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Made once per test program; removed at exit.
inline const fs::path& fixtures() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/vora-update-fixtures-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    fs::path made = pattern;
    std::string command = std::string("'") + VORA_SOURCE_DIR +
                          "/standins/update_feed/make-fixtures.sh' '" + made.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    static struct Cleanup {
      fs::path dir;
      ~Cleanup() { fs::remove_all(dir); }
    } cleanup{made};
    return made;
  }();
  return dir;
}

inline std::string feed_key_setting() { return read_text(fixtures() / "feed.pub.setting"); }

// The stand-in with its fault scenarios, on a free port (or `port`), for the life of the object.
class FeedStandin {
 public:
  explicit FeedStandin(int port = 0) {
    fs::path port_file =
        fixtures() / ("port-" + std::to_string(::getpid()) + "-" + std::to_string(s_count++));
    fs::remove(port_file);
    std::string binary = fs::absolute("vora-update-feed").string();
    std::string dir = fixtures().string();
    m_pid = ::fork();
    if (m_pid == 0) {
      const std::string fixed = std::to_string(port);
      ::execl(binary.c_str(), binary.c_str(), "--fixtures", dir.c_str(), "--faults", "--port-file",
              port_file.c_str(), "--port", fixed.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    // Until it listens (the bound only stops a feed that never starts).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_port = std::atoi(read_text(port_file).c_str());
  }
  ~FeedStandin() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  int port() const { return m_port; }
  // From now on /<name>/latest.json and /<name>/package serve `scenario`; false if refused.
  bool serve(const std::string& name, const std::string& scenario) const {
    const std::string command =
        "curl -s -f -o /dev/null -d '' --cacert '" + (fixtures() / "ca.pem").string() + "' '" +
        url("/__control/alias?name=" + name + "&scenario=" + scenario) + "'";
    return std::system(command.c_str()) == 0;
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  static inline int s_count = 0;
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace updater_test

// vora-stt-standin: the local speech-to-text stand-in for tests and demos.
//   vora-stt-standin [--port N] [--host H] [--key KEY] [--delay-ms N] [--test-control]
// The key defaults to $GOOGLE_STT_KEY. Prints "listening on http://HOST:PORT" once it accepts
// connections.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "stt_server.h"

namespace {

// A signal handler gets no context argument, so it reaches the server through this pointer.
standin::stt::Server* g_server = nullptr;

void on_signal(int) {
  if (g_server) g_server->stop();
}

// Returns the exit status 2 for main to pass on; exceptions end with 1 instead.
int usage(const std::string& message) {
  std::fprintf(stderr,
               "vora-stt-standin: %s\nusage: vora-stt-standin [--port N] [--host H] [--key KEY] "
               "[--delay-ms N] [--test-control]\n",
               message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  standin::stt::Options options;
  // Read before the arguments, so that --key replaces it.
  if (const char* key = std::getenv("GOOGLE_STT_KEY")) options.key = key;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the value, so the loop does not take it for an option; null when the option
    // came last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](int& out, int max) {
      const char* v = value();
      if (!v) return false;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      // Trailing text such as "80x" is refused, and the range is checked while n is still a long,
      // before it is narrowed to int.
      if (*end != '\0' || n < 0 || n > max) return false;
      out = static_cast<int>(n);
      return true;
    };
    if (arg == "--port") {
      if (!number(options.port, 65535)) return usage("--port needs 0..65535");
    } else if (arg == "--delay-ms") {
      if (!number(options.delay_ms, 600000)) return usage("--delay-ms needs a number");
    } else if (arg == "--host") {
      const char* v = value();
      if (!v) return usage("--host needs an address");
      options.host = v;
    } else if (arg == "--key") {
      const char* v = value();
      if (!v) return usage("--key needs a value");
      options.key = v;
    } else if (arg == "--test-control") {
      options.test_control = true;
    } else {
      return usage("unknown argument " + arg);
    }
  }
  if (options.key.empty()) return usage("no API key: pass --key or set GOOGLE_STT_KEY");
  try {
    standin::stt::Server server(options);
    // With --port 0 the system picks the port, so the line printed below must use this result and
    // not options.port.
    int port = server.bind();
    if (port <= 0) return usage("cannot bind the port");
    g_server = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::printf("listening on http://%s:%d\n", options.host.c_str(), port);
    // A pipe is normally fully buffered, so without the flush a program waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);
    server.serve();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vora-stt-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}

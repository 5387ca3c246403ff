// vora-standin: the local backend stand-in for tests and demos.
//   vora-standin [--port N] [--host H] [--db FILE] [--web-root DIR [--api-base URL]]
//                [--partner] [--partner-base URL] [--test-control] [--print-sign-ins]
// Prints "listening on http://HOST:PORT" once it accepts connections; with --print-sign-ins
// also each phone code and e-mail sign-in link it sends.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "server.h"

namespace {

// A signal handler gets only the signal number, so this pointer is how it reaches the server that
// lives inside main. It stays null until bind() has succeeded.
standin::Server* g_server = nullptr;

void on_signal(int) {
  if (g_server) g_server->stop();
}

// Hands back exit status 2 so that a caller can write return usage(...); a failed bind or an
// exception ends with status 1 instead.
int usage(const char* message) {
  std::fprintf(stderr,
               "vora-standin: %s\nusage: vora-standin [--port N] [--host H] [--db FILE] "
               "[--web-root DIR [--api-base URL]] [--partner] [--partner-base URL] [--test-control]\n"
               "       [--print-sign-ins]\n",
               message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  standin::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Reading a value moves i onto it, so the loop's own ++i then lands on the next option. Call
    // it once per option. At the end of the arguments it returns nullptr and leaves i alone.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--port") {
      const char* v = value();
      if (!v) return usage("--port needs a number");
      char* end = nullptr;
      long port = std::strtol(v, &end, 10);
      // strtol stops at the first character it cannot use, so "80x" leaves end at "x" and is
      // refused. 0 is accepted.
      if (*end != '\0' || port < 0 || port > 65535) return usage("--port needs 0..65535");
      options.port = static_cast<int>(port);
    } else if (arg == "--host") {
      const char* v = value();
      if (!v) return usage("--host needs an address");
      options.host = v;
    } else if (arg == "--db") {
      const char* v = value();
      if (!v) return usage("--db needs a file");
      options.database = v;
    } else if (arg == "--web-root") {
      const char* v = value();
      if (!v) return usage("--web-root needs a folder");
      options.web_root = v;
    } else if (arg == "--api-base") {
      const char* v = value();
      if (!v) return usage("--api-base needs an address");
      options.api_base = v;
    } else if (arg == "--partner-base") {
      const char* v = value();
      if (!v) return usage("--partner-base needs an address");
      options.partner_base = v;
    } else if (arg == "--partner") {
      options.partner = true;
    } else if (arg == "--test-control") {
      options.test_control = true;
    } else if (arg == "--print-sign-ins") {
      options.print_sign_ins = true;
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }

  try {
    standin::Server server(options);
    if (server.bind() < 0) {
      std::fprintf(stderr, "vora-standin: cannot listen on %s:%d\n", options.host.c_str(),
                   options.port);
      return 1;
    }
    // Set before the handlers are installed, so a signal they catch finds the server.
    g_server = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // The port comes from server.port(), not from the option. endl flushes, so a program reading
    // through a pipe sees the line before serve() takes over this thread.
    std::cout << "listening on http://" << options.host << ":" << server.port() << std::endl;
    server.serve();
    // Cleared while the server still exists, since it is destroyed when the try block ends.
    g_server = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vora-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The update feed stand-in: serves a release description and a signed package over HTTPS,
// from the material that make-fixtures.sh made (test CA, server certificate, minisign
// signatures). A test and demo tool, not the product's update server.
//
//   vora-update-feed --fixtures DIR [--port N] [--port-file FILE] [--faults] [--version V]
//
// Always: GET /latest.json (version V, default "1.3.0", the package for every target key of
// this machine) and GET /package. With --faults, the test control surface as well:
// /<scenario>/latest.json and /<scenario>/package for the scenarios below,
// GET /__control/requests (the requests so far: path, accept, user agent) and
// POST /__control/alias?name=N&scenario=S, after which /N/latest.json and /N/package serve
// scenario S (a feed that changes under the same address: down, then mended). When the fixtures
// folder holds large.bin with large.sig and large.legacy.sig, the scenarios "large" and
// "large-legacy" serve that file as it is read, never whole in memory.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Reads the whole file in binary mode, so signatures and packages keep their exact bytes. A file
// that can't be opened ends the process with status 2, so callers get no error to check.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "vora-update-feed: cannot read " << path << "\n";
    std::exit(2);
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns each three bytes into one 24-bit number and writes it as four 6-bit digits, with "="
// filling up a short last group. "Man" is 0x4D616E and gives "TWFu".
std::string base64(const std::string& bytes) {
  static constexpr char table[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The test adds to i instead of subtracting from the unsigned size, which would wrap for input
  // under two bytes. With 5 bytes one round runs, i stops at 3, and the two-byte tail below takes
  // over.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would otherwise spread its sign
    // bit over the neighbouring bytes.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
  }
  // One byte left: "M" is 0x4D, so n is 0x4D0000, the digits are 19 and 16, and the result is
  // "TQ==".
  if (i + 1 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += {table[n >> 18], table[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
  }
  return out;
}

// Shifts in six bits per character and takes a byte out as soon as eight are waiting. "TQ==" gives
// 19, then 19 * 64 + 16 = 1232 with 12 bits; 1232 >> 4 is 77, "M", and the four bits left over are
// dropped.
std::string base64_decode(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding and line ends fall out here too, so neither needs a case of its own.
    if (v < 0) continue;
    // The buffer is never cleared: old bits move off the top of the unsigned value, and the 0xFF
    // mask below keeps them out of the result.
    buffer = buffer << 6 | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// The .sig text's lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline and makes no extra entry for a final one, so text that ends in a
  // newline comes back unchanged through join_lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// What the feed and package routes answer for one name. The first two fields must stay first and
// in this order, because main fills them by position with Scenario{version, sig}; the rest then
// keep their defaults, which describe a working feed.
struct Scenario {
  std::string version = "1.3.0";
  std::string signature_file;                // the .sig text served in the feed
  std::optional<std::string> raw_signature;  // served as is instead of base64 of the file
  bool tampered_package = false;
  // Puts url and signature at the top level of the description, with no platforms object.
  bool tailored = false;
  bool package_error = false;
  std::string package_file;             // served from this file instead of package.bin
  std::optional<std::string> only_key;  // the single platforms key
  // Feed faults.
  int status = 200;
  std::optional<std::string> body;  // a body served instead of the description
  // Cuts the JSON text in half; the package is not affected.
  bool truncate = false;
  bool redirect_http = false;
  // Holds the feed answer back for up to 30 seconds, then sends it as usual.
  bool stall = false;
};

struct Request {
  std::string path, accept, user_agent;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir, port_file, version = "1.3.0";
  int port = 0;
  bool faults = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so the loop doesn't read it again as an option. Whatever follows is
    // taken as the value, even if it starts with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "vora-update-feed: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--fixtures")
      dir = next();
    else if (arg == "--port")
      port = std::atoi(next().c_str());
    else if (arg == "--port-file")
      port_file = next();
    else if (arg == "--version")
      version = next();
    else if (arg == "--faults")
      faults = true;
    else {
      std::cerr << "usage: vora-update-feed --fixtures DIR [--port N] [--port-file FILE] "
                   "[--faults] [--version V]\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "vora-update-feed: --fixtures DIR is required (standins/update_feed/"
                 "make-fixtures.sh makes it)\n";
    return 2;
  }

  // All four files are needed, with or without --faults. They are read once, before the server
  // starts, and stay constant, so handlers can share them without a lock.
  const std::string package = read_file(dir + "/package.bin");
  const std::string sig = read_file(dir + "/package.sig");
  const std::string legacy_sig = read_file(dir + "/package.legacy.sig");
  const std::string other_sig = read_file(dir + "/package.other.sig");

  // Filled before a handler can run and not changed after that. This is why handlers look in it
  // without a lock and may keep pointers to its entries.
  std::map<std::string, Scenario> scenarios;
  // The empty name is the plain feed: /latest.json has no prefix, and the route's group is then
  // empty.
  scenarios[""] = Scenario{version, sig};
  if (faults) {
    // Each scenario starts as a copy of the plain feed and changes only what it names, so
    // --version reaches all those that set no version themselves.
    auto with = [&](const std::string& name, auto change) {
      Scenario s{version, sig};
      change(s);
      scenarios[name] = s;
    };
    with("ok", [](Scenario&) {});
    with("legacy", [&](Scenario& s) { s.signature_file = legacy_sig; });
    with("tailored", [](Scenario& s) { s.tailored = true; });
    with("same-version", [](Scenario& s) { s.version = "1.2.3"; });
    with("pre-release", [](Scenario& s) { s.version = "1.2.3-rc.1"; });
    with("tampered-package", [](Scenario& s) { s.tampered_package = true; });
    with("other-key", [&](Scenario& s) { s.signature_file = other_sig; });
    with("wrong-key-id", [&](Scenario& s) {
      // In a minisign file the second line is the base64 of the algorithm (2 bytes), the key id (8
      // bytes) and the signature. Only one bit of the id flips; the algorithm and signature bytes
      // stay as they were.
      auto lines = lines_of(sig);
      std::string blob = base64_decode(lines[1]);
      blob[2] = static_cast<char>(blob[2] ^ 0x01);  // first byte of the key id
      lines[1] = base64(blob);
      s.signature_file = join_lines(lines);
    });
    // The cut is made before the feed handler encodes the text, so the outer base64 still decodes
    // and only the signature file inside is short.
    with("truncated-signature",
         [&](Scenario& s) { s.signature_file = sig.substr(0, sig.size() / 2); });
    with("non-base64-signature", [](Scenario& s) { s.raw_signature = "this is not base64!"; });
    with("tampered-comment", [&](Scenario& s) {
      auto lines = lines_of(sig);
      // The last line of the file signs the trusted comment together with the signature. It is
      // left alone, so it no longer fits the new comment.
      lines[2] = "trusted comment: vora update package, version 9.9.9";
      s.signature_file = join_lines(lines);
    });
    with("redirect-http", [](Scenario& s) { s.redirect_http = true; });
    with("no-content", [](Scenario& s) { s.status = 204; });
    with("server-error", [](Scenario& s) { s.status = 503; });
    with("stall", [](Scenario& s) { s.stall = true; });
    with("not-json", [](Scenario& s) { s.body = "<html><body>not a feed</body></html>"; });
    with("truncated-feed", [](Scenario& s) { s.truncate = true; });
    with("missing-platform", [](Scenario& s) { s.only_key = "windows-x86_64"; });
    with("package-error", [](Scenario& s) { s.package_error = true; });
    // A large package, when the fixtures hold one (tests make it): served from its file.
    if (std::ifstream(dir + "/large.bin")) {
      with("large", [&](Scenario& s) {
        // Only the path is kept here, while the small signature is read now. If large.bin exists
        // without its two signature files, startup ends with status 2.
        s.package_file = dir + "/large.bin";
        s.signature_file = read_file(dir + "/large.sig");
      });
      with("large-legacy", [&](Scenario& s) {
        s.package_file = dir + "/large.bin";
        s.signature_file = read_file(dir + "/large.legacy.sig");
      });
    }
  }

  httplib::SSLServer server((dir + "/server.pem").c_str(), (dir + "/server.key").c_str());
  if (!server.is_valid()) {
    std::cerr << "vora-update-feed: the TLS server could not start\n";
    return 1;
  }
  // bind_to_port answers only yes or no, so success is mapped to the asked port; bind_to_any_port
  // returns the port it found. With --port 8443 bound is 8443, with 0 it is a free port, and a
  // failure is caught below. Only this machine can connect.
  int bound = port ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                   : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "vora-update-feed: cannot bind\n";
    return 1;
  }
  // Has to follow the bind, since a port chosen by the system is not known earlier.
  const std::string origin = "https://127.0.0.1:" + std::to_string(bound);

  // httplib runs handlers on several threads, so the request list is touched only under this lock.
  std::mutex requests_mutex;
  std::vector<Request> requests;
  std::atomic<bool> stopping{false};
  // httplib calls the logger once a response has been written. A request to /__control/requests is
  // therefore missing from its own answer, and a stalled one shows up only when it ends.
  server.set_logger([&](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(requests_mutex);
    requests.push_back(
        {req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
  });

  std::mutex aliases_mutex;
  std::map<std::string, std::string> aliases;  // name -> scenario
  // Follows an alias if there is one, otherwise takes the prefix itself as the scenario name, and
  // returns null for an unknown name. The lock covers only the aliases; the returned pointer stays
  // good because scenarios no longer changes.
  auto scenario_of = [&](const std::string& prefix) -> const Scenario* {
    std::string name = prefix;
    {
      std::lock_guard lock(aliases_mutex);
      if (auto alias = aliases.find(prefix); alias != aliases.end()) name = alias->second;
    }
    auto it = scenarios.find(name);
    return it == scenarios.end() ? nullptr : &it->second;
  };

  // The prefix is optional: /latest.json gives an empty name, /ok/latest.json gives "ok". Without
  // --faults only the empty name is known, so every prefixed address answers 404.
  server.Get(R"(/(?:([a-z0-9-]+)/)?latest\.json)", [&](const httplib::Request& req,
                                                       httplib::Response& res) {
    std::string name = req.matches[1];
    const Scenario* s = scenario_of(name);
    if (!s) {
      res.status = 404;
      return;
    }
    // Uses the name that was asked for, not the scenario behind it, so a client of an alias
    // fetches the package through the alias too and sees later changes to it.
    std::string base = origin + (name.empty() ? "" : "/" + name);
    if (s->stall) {
      // 300 waits of 100 ms make 30 seconds. Waiting in slices lets a shutdown end the stall
      // within about one slice.
      for (int i = 0; i < 300 && !stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (s->redirect_http) {
      res.status = 302;
      res.set_header("Location", "http://127.0.0.1:" + std::to_string(bound) + "/ok/latest.json");
      return;
    }
    res.status = s->status;
    // Has to come before the body is built, so 204 and the error statuses go out without a
    // description.
    if (s->status == 204 || s->status >= 300) return;
    if (s->body) {
      res.set_content(*s->body, "text/html");
      return;
    }
    // The field carries the whole signature file in one more layer of base64, unless the scenario
    // brings its own text.
    std::string signature = s->raw_signature ? *s->raw_signature : base64(s->signature_file);
    json entry = {{"url", base + "/package"}, {"signature", signature}};
    json feed = {{"version", s->version},
                 {"notes", "Faster replies and a calmer voice."},
                 {"pub_date", "2026-12-01T09:30:00Z"}};
    if (s->tailored) {
      feed["url"] = entry["url"];
      feed["signature"] = entry["signature"];
    } else if (s->only_key) {
      feed["platforms"] = {{*s->only_key, entry}};
    } else {
      feed["platforms"] = {
          {"linux-x86_64", entry}, {"linux-aarch64", entry}, {"windows-x86_64", entry}};
    }
    std::string text = feed.dump(2);
    // The length sent is that of the shortened text, so the HTTP response is complete and only the
    // JSON is broken.
    if (s->truncate) text = text.substr(0, text.size() / 2);
    res.set_content(text, "application/json");
  });

  server.Get(R"(/(?:([a-z0-9-]+)/)?package)",
             [&](const httplib::Request& req, httplib::Response& res) {
               const Scenario* s = scenario_of(req.matches[1]);
               if (!s) {
                 res.status = 404;
                 return;
               }
               if (s->package_error) {
                 res.status = 500;
                 return;
               }
               if (!s->package_file.empty()) {
                 // httplib calls the provider after this handler has returned, so the lambda
                 // shares ownership of the stream and keeps it open until the transfer is over.
                 auto file = std::make_shared<std::ifstream>(s->package_file, std::ios::binary);
                 file->seekg(0, std::ios::end);
                 auto size = static_cast<std::size_t>(file->tellg());
                 res.set_content_provider(
                     size, "application/octet-stream",
                     [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                       // At most 65536 bytes per call; httplib comes back with the next offset
                       // until size is reached. A file of 150000 bytes goes out as 65536, 65536
                       // and 18928.
                       std::vector<char> buffer(std::min<std::size_t>(length, 1u << 16));
                       file->seekg(static_cast<std::streamoff>(offset));
                       file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                       // Returning false ends the transfer, either because nothing could be read
                       // or because the client no longer takes data.
                       return file->gcount() > 0 &&
                              sink.write(buffer.data(), static_cast<std::size_t>(file->gcount()));
                     });
                 return;
               }
               // A copy for this response, so the flipped bit below never reaches the shared
               // package.
               std::string bytes = package;
               if (s->tampered_package)
                 bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
               res.set_content(bytes, "application/octet-stream");
             });

  if (faults) {
    server.Get("/__control/requests", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(requests_mutex);
      json list = json::array();
      for (const auto& r : requests)
        list.push_back({{"path", r.path}, {"accept", r.accept}, {"userAgent", r.user_agent}});
      res.set_content(list.dump(), "application/json");
    });
    server.Post("/__control/alias", [&](const httplib::Request& req, httplib::Response& res) {
      // The same characters as in the route patterns; an alias with others could be stored but
      // never reached.
      static const std::regex kName("[a-z0-9-]+");
      const std::string name = req.get_param_value("name");
      const std::string scenario = req.get_param_value("scenario");
      // A scenario name can't be taken over, but an existing alias may be set again, which is how
      // a feed changes under one address.
      if (!std::regex_match(name, kName) || scenarios.count(name) || !scenarios.count(scenario)) {
        res.status = 400;
        res.set_content("an alias needs a new name and a known scenario", "text/plain");
        return;
      }
      std::lock_guard lock(aliases_mutex);
      aliases[name] = scenario;
    });
  }

  // A signal handler is a plain function and its lambda can't capture, so it reaches these locals
  // through statics.
  static httplib::SSLServer* running = &server;
  static std::atomic<bool>* stop_flag = &stopping;
  std::signal(SIGTERM, [](int) {
    // The flag goes up before the stop, so that a stalled handler leaves its loop and doesn't hold
    // up the end of listen_after_bind.
    stop_flag->store(true);
    running->stop();
  });
  std::signal(SIGINT, [](int) {
    stop_flag->store(true);
    running->stop();
  });

  // Written under another name and then renamed, so a script waiting for the file never reads half
  // a number. The unnamed stream closes at the end of its statement, before the rename.
  if (!port_file.empty()) {
    std::string temp = port_file + ".tmp";
    std::ofstream(temp) << bound << "\n";
    std::rename(temp.c_str(), port_file.c_str());
  }
  std::cout << "update feed on " << origin << "/latest.json" << std::endl;
  // Blocks until a signal handler stops the server.
  server.listen_after_bind();
  return 0;
}

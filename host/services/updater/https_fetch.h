// HTTPS GET for the updater through libcurl: the system's trust store (plus one added CA file
// when given), certificates and host names always verified, https only (redirects are followed
// only to https addresses, at most five), a connect time limit, a limit on the whole transfer,
// a stall limit and a cap on the body's size.
//
// Threads: any (blocking; run it on a worker). Owns: nothing beyond the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace host::updater {

struct FetchRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::map<std::string, std::string> headers;
  std::optional<std::string> proxy;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{30'000};
  // A transfer that moves less than one byte per second for this long is abandoned.
  std::chrono::seconds stall_timeout{30};
  std::size_t max_body = 1u << 20;
  // A CA certificate file trusted in addition to the system's (tests only).
  std::optional<std::string> extra_ca_file;
  // For a successful status: called once when the body starts (with the announced length,
  // when any) and for every received piece; returning false from on_chunk stops the transfer.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<bool(std::span<const std::uint8_t> chunk)> on_chunk;
};

struct FetchResponse {
  long status = 0;
  std::string body;
};

// The response (any status), or the reason the request failed.
std::variant<FetchResponse, std::string> https_get(const FetchRequest& request);

// True when `reason`, a failure of https_get, says the server could not be reached at all (its
// name did not resolve, nothing answered, or it answered too late).
bool is_unreachable(std::string_view reason);

// True when `url` starts with "https://" (scheme compared case-insensitively).
bool is_https(std::string_view url);

}  // namespace host::updater

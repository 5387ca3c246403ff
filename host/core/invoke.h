// One command invocation from a page: its name, its JSON arguments, who sent it, and the
// responder that settles the page's promise.
//
// Threads: an Invoke is created on the main thread by the bridge; it may be copied and moved to
// any thread (copies share one answer), and resolve()/reject() may be called from any thread.
// Owns: the single answer. The first resolve/reject wins, later ones are ignored; when the last
// copy goes away unanswered, the page gets "command <cmd> was dropped without an answer", so no
// promise ever hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

using json = nlohmann::json;

// The bridge's own error texts (docs/bridge.md).
std::string command_not_found_message(std::string_view command);
std::string command_not_allowed_message(std::string_view command);
std::string invalid_args_message(std::string_view command, std::string_view arg,
                                 std::string_view reason);
inline constexpr std::string_view kInvalidInvokeMessage = "invalid invoke";

// Thrown by the argument readers below. The router (and spawn_task's wrapper) catch it and
// reject the invoke with invalid_args_message(command, arg, reason).
class ArgumentError : public std::runtime_error {
 public:
  ArgumentError(std::string arg, std::string reason);
  const std::string& arg() const { return m_arg; }
  const std::string& reason() const { return m_reason; }

 private:
  std::string m_arg;
  std::string m_reason;
};

// How a finished invoke answers the page: ok with a value, or an error text.
using InvokeResponder = std::function<void(bool ok, json value_or_error)>;

class Invoke {
 public:
  struct Source {
    std::string webview_label;  // "main"
    std::string window_label;   // "main"
    std::string origin;         // page origin, e.g. "vora://localhost" or "https://x.example"
    bool local = false;         // the page is served by this host (our scheme and host)
  };

  Invoke(std::string command, json args, Source source, InvokeResponder responder);

  // The full invoked name: "get_battery_status" or "plugin:sql|select".
  const std::string& command() const;
  // Always a JSON object ({} when the page sent none).
  const json& args() const;
  const Source& source() const;
  const std::string& webview_label() const { return source().webview_label; }
  const std::string& window_label() const { return source().window_label; }
  const std::string& origin() const { return source().origin; }
  bool is_local_origin() const { return source().local; }

  // Scope values the access decision attached to this invoke (null when none): services that
  // enforce scopes (opener URLs, fs paths) read them here.
  const json& scope() const;
  void set_scope(json scope) const;

  // Settle the page's promise. Exactly one answer reaches the page; true if this call was it.
  bool resolve(json value) const;
  bool reject(std::string error) const;
  bool answered() const;

  // Argument readers. arg<T> requires the argument; optional_arg<T> accepts it absent or null.
  // Both throw ArgumentError on a missing or mistyped value. T: std::string, bool, double,
  // std::int64_t, std::uint64_t, int, json, std::vector<std::string>.
  template <typename T>
  T arg(std::string_view name) const;
  template <typename T>
  std::optional<T> optional_arg(std::string_view name) const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// Converts one argument value, throwing ArgumentError(name, reason) when it does not fit T.
template <typename T>
T convert_arg(std::string_view name, const json& value);

template <typename T>
T Invoke::arg(std::string_view name) const {
  auto it = args().find(name);
  if (it == args().end())
    throw ArgumentError(std::string(name),
                        "command " + command() + " missing required key " + std::string(name));
  return convert_arg<T>(name, *it);
}

template <typename T>
std::optional<T> Invoke::optional_arg(std::string_view name) const {
  auto it = args().find(name);
  if (it == args().end() || it->is_null()) return std::nullopt;
  return convert_arg<T>(name, *it);
}

}  // namespace host

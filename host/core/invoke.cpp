/*
 * Holds one command call in a state block that its copies share, answers it at most once, and
 * turns its JSON arguments into C++ values. Resolving and rejecting both end in the same answer
 * step, where an atomic flag picks one winner, and destroying the state takes that step too if
 * nobody has answered. The argument converters check the JSON type first and throw ArgumentError
 * on a mismatch, so a handler gets a fitting value or an exception.
 */
#include "host/core/invoke.h"

#include <atomic>
#include <limits>
#include <mutex>

namespace host {

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string invalid_args_message(std::string_view command, std::string_view arg,
                                 std::string_view reason) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// The base class copies reason before m_reason moves from it; bases are initialized first, so
// what() and reason() carry the same text.
ArgumentError::ArgumentError(std::string arg, std::string reason)
    : std::runtime_error(reason), m_arg(std::move(arg)), m_reason(std::move(reason)) {}

struct Invoke::State {
  std::string command;
  json args;
  Source source;
  InvokeResponder responder;
  std::atomic<bool> answered{false};
  mutable std::mutex scope_mutex;
  json scope;

  bool answer(bool ok, json value) {
    // The exchange claims the answer in one step: of two threads racing here, one reads false and
    // goes on, the other reads true and returns. Only the winner touches responder, so it needs no
    // lock.
    if (answered.exchange(true)) return false;
    if (responder) responder(ok, std::move(value));
    // Frees whatever the callback captured once the answer is out, even while copies of the invoke
    // live on.
    responder = nullptr;
    return true;
  }

  ~State() {
    if (!answered.load()) answer(false, "command " + command + " was dropped without an answer");
  }
};

Invoke::Invoke(std::string command, json args, Source source, InvokeResponder responder)
    : m_state(std::make_shared<State>()) {
  m_state->command = std::move(command);
  // Anything but an object, such as null or [1], becomes {}, so a required argument is then
  // reported as a missing key.
  m_state->args = args.is_object() ? std::move(args) : json::object();
  m_state->source = std::move(source);
  m_state->responder = std::move(responder);
}

const std::string& Invoke::command() const { return m_state->command; }
const json& Invoke::args() const { return m_state->args; }
const Invoke::Source& Invoke::source() const { return m_state->source; }

const json& Invoke::scope() const {
  std::lock_guard lock(m_state->scope_mutex);
  return m_state->scope;
}

// Const because it changes the shared state and not the handle; every copy of the invoke sees the
// new scope.
void Invoke::set_scope(json scope) const {
  std::lock_guard lock(m_state->scope_mutex);
  m_state->scope = std::move(scope);
}

bool Invoke::resolve(json value) const { return m_state->answer(true, std::move(value)); }
bool Invoke::reject(std::string error) const { return m_state->answer(false, std::move(error)); }
// The flag is set before the responder runs, so true can also mean that the answer is still being
// delivered.
bool Invoke::answered() const { return m_state->answered.load(); }

namespace {

const char* type_name(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "a sequence";
  return "a map";
}

// Being noreturn, it lets a converter end in this call without returning a value. A string where a
// number is needed reads "invalid type: a string, expected a number".
[[noreturn]] void mistyped(std::string_view name, const json& value, const char* expected) {
  throw ArgumentError(std::string(name),
                      std::string("invalid type: ") + type_name(value) + ", expected " + expected);
}

}  // namespace

template <>
std::string convert_arg<std::string>(std::string_view name, const json& value) {
  if (!value.is_string()) mistyped(name, value, "a string");
  return value.get<std::string>();
}

template <>
bool convert_arg<bool>(std::string_view name, const json& value) {
  if (!value.is_boolean()) mistyped(name, value, "a boolean");
  return value.get<bool>();
}

template <>
double convert_arg<double>(std::string_view name, const json& value) {
  if (!value.is_number()) mistyped(name, value, "a number");
  return value.get<double>();
}

template <>
std::int64_t convert_arg<std::int64_t>(std::string_view name, const json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above 9223372036854775807 would turn negative in the conversion below, so
    // it is refused first.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      mistyped(name, value, "an integer within i64");
    return value.get<std::int64_t>();
  }
  // Whole floats count as integers: 3.0 gives 3, while 3.5 truncates to 3, differs from the
  // original and falls through to the error.
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d == double(std::int64_t(d)) && d >= -9.2e18 && d <= 9.2e18) return std::int64_t(d);
  }
  mistyped(name, value, "an integer");
}

template <>
int convert_arg<int>(std::string_view name, const json& value) {
  // Going through 64 bits keeps the same rules for floats and lets the range be checked before
  // narrowing: 3000000000 passes the first step and fails the i32 limits.
  auto wide = convert_arg<std::int64_t>(name, value);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    mistyped(name, value, "an integer within i32");
  return int(wide);
}

template <>
std::uint64_t convert_arg<std::uint64_t>(std::string_view name, const json& value) {
  auto wide = value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
  // Returned without the signed detour, so values above the i64 maximum survive. Negative integers
  // and floats take the path below, where 4.0 gives 4 and -1 is refused.
  if (value.is_number_unsigned()) return wide;
  auto signed_value = convert_arg<std::int64_t>(name, value);
  if (signed_value < 0) mistyped(name, value, "a non-negative integer");
  return std::uint64_t(signed_value);
}

template <>
json convert_arg<json>(std::string_view, const json& value) {
  return value;
}

template <>
std::vector<std::string> convert_arg<std::vector<std::string>>(std::string_view name,
                                                               const json& value) {
  if (!value.is_array()) mistyped(name, value, "a sequence of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // Describes the offending item, not the array: ["a", 1] reports a number where a string was
    // expected.
    if (!item.is_string()) mistyped(name, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace host

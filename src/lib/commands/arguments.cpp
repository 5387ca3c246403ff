/*
 * Each reader fetches its value through `require`, checks the JSON type before the range, and
 * returns a converted copy. A refusal leaves as an exception from `require` or `refuse`: a wrong
 * type reads "invalid type", an integer outside the range "invalid value".
 */
#include "commands/arguments.h"

#include <limits>

#include "host/core/invoke.h"

namespace vora::commands {

namespace {

using nlohmann::json;

// The result refers into `args` and must not outlive it. Arguments that are not an object count as
// lacking the key; a key holding null is returned, and the reader's type check refuses it.
const json& require(const json& args, std::string_view command, std::string_view name) {
  auto it = args.is_object() ? args.find(name) : args.end();
  if (!args.is_object() || it == args.end())
    throw host::ArgumentError(std::string(name), "command " + std::string(command) +
                                                     " missing required key " + std::string(name));
  return *it;
}

// What the value is, in the words of the reasons: "a string \"10\"", "floating point `10.5`".
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // dump() already adds the quotes and escapes, so no backticks here.
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// For -1 read as u32 the reason is "invalid value: integer `-1`, expected u32".
[[noreturn]] void refuse(std::string_view name, std::string_view kind, const json& value,
                         std::string_view expected) {
  throw host::ArgumentError(std::string(name), std::string(kind) + ": " + describe(value) +
                                                   ", expected " + std::string(expected));
}

}  // namespace

std::string text_arg(const json& args, std::string_view command, std::string_view name) {
  const json& value = require(args, command, name);
  if (!value.is_string()) refuse(name, "invalid type", value, "a string");
  return value.get<std::string>();
}

std::uint32_t u32_arg(const json& args, std::string_view command, std::string_view name) {
  const json& value = require(args, command, name);
  // The parser keeps integer literals (unsigned or negative) apart from those with a fraction
  // or an exponent, which arrive as floating point.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Checked before the cast, which would turn 4294967296 into 0.
    if (n > std::numeric_limits<std::uint32_t>::max()) refuse(name, "invalid value", value, "u32");
    return static_cast<std::uint32_t>(n);
  }
  // is_number_integer() also holds for unsigned values, so those are handled first. A signed value
  // can still be positive when the JSON was built from a C++ int, hence both bounds.
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
      refuse(name, "invalid value", value, "u32");
    return static_cast<std::uint32_t>(n);
  }
  refuse(name, "invalid type", value, "u32");
}

std::int64_t i64_arg(const json& args, std::string_view command, std::string_view name) {
  const json& value = require(args, command, name);
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // 9223372036854775808 fits the unsigned type but would turn negative in the cast.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      refuse(name, "invalid value", value, "i64");
    return static_cast<std::int64_t>(n);
  }
  // Already stored as a signed 64-bit number, so no range check is needed.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  refuse(name, "invalid type", value, "i64");
}

}  // namespace vora::commands

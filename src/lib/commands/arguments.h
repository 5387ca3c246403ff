// Readers of the application commands' arguments. Each looks the argument up by its camelCase
// key and throws host::ArgumentError (argument name and reason) when it is missing or does not
// have the command's type; the dispatcher turns that into the bridge's argument error.
//
//   text: a JSON string only (null, numbers, ... are refused).
//   u32:  a JSON integer literal 0..4294967295; a fraction or exponent (10.5, 5.0, 1e3), a
//         negative or larger number, or a string is refused.
//   i64:  a JSON integer literal within the signed 64-bit range; 5.0 and 1.5 are refused.
//
// Threads: any (pure functions).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vora::commands {

std::string text_arg(const nlohmann::json& args, std::string_view command, std::string_view name);
std::uint32_t u32_arg(const nlohmann::json& args, std::string_view command, std::string_view name);
std::int64_t i64_arg(const nlohmann::json& args, std::string_view command, std::string_view name);

}  // namespace vora::commands

// What a command body gives back: a value to resolve the invoke with, or an error text to
// reject it with.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vora::commands {

struct CommandResult {
  bool ok = true;
  nlohmann::json value;  // when ok
  std::string error;     // when not

  static CommandResult success(nlohmann::json value = nullptr) {
    return {true, std::move(value), {}};
  }
  static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

// A "JSON text" answer: a JSON string holding the compact form of `document`, object keys in
// sorted order (nlohmann's object type is an ordered map by key).
inline nlohmann::json json_text(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vora::commands

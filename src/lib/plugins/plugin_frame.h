// The frame the five device plugins share: a plugin is a name and a table of commands; the
// dispatcher matches the bare command name exactly and runs the command as a detached task on
// the host's worker pool; arguments are read from the invoke's JSON object with the JSON
// reader's error texts, always naming the bare command.
//
// Threads: handle() runs on the main thread; command bodies run on worker threads and share no
// state. Owns: the command table, fixed after construction.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/service.h"

namespace vora::plugins {

using host::json;

// How a value met by the reader is named in its error texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_found(const json& value);

// The reader's error, without the argument and command around it.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void invalid_type(const json& found, std::string_view expected);
[[noreturn]] void invalid_value(const json& found, std::string_view expected);

// A failing argument; the frame turns it into
// "invalid args `<argument>` for command `<command>`: <detail>".
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string argument, std::string detail)
      : std::runtime_error(detail), argument(std::move(argument)), detail(std::move(detail)) {}
  std::string argument;
  std::string detail;
};

// Reads one command's arguments from its JSON arguments object.
class Args {
 public:
  Args(std::string command, const json& object) : m_command(std::move(command)), m_object(object) {}

  std::string required_text(std::string_view name) const;
  // Absent or null: the empty text.
  std::string optional_text(std::string_view name) const;
  std::vector<std::string> text_list(std::string_view name) const;
  // The member as it stands, for a record reader; `read` throws ReadError.
  template <typename T>
  T record(std::string_view name, const std::function<T(const json&)>& read) const {
    const json& value = required(name);
    try {
      return read(value);
    } catch (const ReadError& e) {
      throw ArgError(std::string(name), e.what());
    }
  }

 private:
  const json& required(std::string_view name) const;
  std::string m_command;
  const json& m_object;
};

// A command body: its value, or an error text thrown as std::runtime_error.
using CommandBody = std::function<json(const Args&)>;

struct Command {
  std::string name;
  CommandBody body;
};

// Runs one command against its arguments the way the task does, and gives the answer:
// ok with the value, or the error text.
struct Answer {
  bool ok;
  json value;
};
Answer run_command(const Command& command, const json& args);

class DevicePlugin final : public host::Service {
 public:
  DevicePlugin(std::string name, std::vector<Command> commands);

  std::string_view name() const override { return m_name; }
  bool handle(host::App& app, std::string_view command, host::Invoke invoke) override;

  // The command whose name is exactly `name`, or none.
  const Command* find(std::string_view name) const;

 private:
  std::string m_name;
  std::vector<Command> m_commands;
};

}  // namespace vora::plugins

#include "plugins/plugin_frame.h"

#include <charconv>
#include <cstdio>

#include "host/core/app.h"

namespace vora::plugins {

namespace {

// A double the way the JSON reader prints it: the shortest digits that read back the same
// number, written out without an exponent, with ".0" when there is no fraction.
std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::to_string(value);
  std::string sci(buf, end);
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  std::string out;
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(std::size_t(-point), '0') + digits;
  } else if (std::size_t(point) >= digits.size()) {
    out = digits + std::string(std::size_t(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  }
  return negative ? "-" + out : out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char esc[12];
          std::snprintf(esc, sizeof esc, "\\u{%x}", c);
          out += esc;
        } else {
          out.push_back(char(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

void invalid_type(const json& found, std::string_view expected) {
  throw ReadError("invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

void invalid_value(const json& found, std::string_view expected) {
  throw ReadError("invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

const json& Args::required(std::string_view name) const {
  auto it = m_object.find(name);
  if (it == m_object.end())
    throw ArgError(std::string(name),
                   "command " + m_command + " missing required key " + std::string(name));
  return *it;
}

std::string Args::required_text(std::string_view name) const {
  const json& value = required(name);
  if (!value.is_string())
    throw ArgError(std::string(name),
                   "invalid type: " + describe_found(value) + ", expected a string");
  return value.get<std::string>();
}

std::string Args::optional_text(std::string_view name) const {
  auto it = m_object.find(name);
  if (it == m_object.end() || it->is_null()) return {};
  if (!it->is_string())
    throw ArgError(std::string(name),
                   "invalid type: " + describe_found(*it) + ", expected a string");
  return it->get<std::string>();
}

std::vector<std::string> Args::text_list(std::string_view name) const {
  const json& value = required(name);
  if (!value.is_array())
    throw ArgError(std::string(name),
                   "invalid type: " + describe_found(value) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string())
      throw ArgError(std::string(name),
                     "invalid type: " + describe_found(item) + ", expected a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Answer run_command(const Command& command, const json& args) {
  static const json kEmpty = json::object();
  Args reader(command.name, args.is_object() ? args : kEmpty);
  try {
    return {true, command.body(reader)};
  } catch (const ArgError& e) {
    return {false, host::invalid_args_message(command.name, e.argument, e.detail)};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

DevicePlugin::DevicePlugin(std::string name, std::vector<Command> commands)
    : m_name(std::move(name)), m_commands(std::move(commands)) {}

const Command* DevicePlugin::find(std::string_view name) const {
  for (const auto& command : m_commands) {
    if (command.name.size() != name.size()) continue;
    if (std::equal(name.begin(), name.end(), command.name.begin())) return &command;
  }
  return nullptr;
}

bool DevicePlugin::handle(host::App& app, std::string_view name, host::Invoke invoke) {
  const Command* command = find(name);
  if (!command) return false;
  // Every command runs detached on the worker pool; the dispatcher never answers itself.
  app.spawn_task([command, invoke = std::move(invoke)] {
    Answer answer = run_command(*command, invoke.args());
    if (answer.ok)
      invoke.resolve(std::move(answer.value));
    else
      invoke.reject(answer.value.get<std::string>());
  });
  return true;
}

}  // namespace vora::plugins

/*
 * Turns two textual sources, the key and value lines of the WMIC query and the small files of the
 * kernel's power-supply folder, into the same BatteryReport. Both readers pass the charge through
 * parse_u32 and fall back to 100 when it cannot be read, so an empty percent keeps meaning that no
 * charge was reported at all. Neither returns an error: a missing folder leaves the defaults.
 */
#include "platform/battery.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace vora::platform {

namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned 32-bit decimal: an optional "+", then one or more digits, nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing on long input: 4294967295
    // is accepted, 4294967296 gives nullopt.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The text between the first "=" and the next one (or the end), trimmed.
std::string_view value_of(std::string_view line) {
  std::string_view rest = line.substr(line.find('=') + 1);
  return trim(rest.substr(0, rest.find('=')));
}

// An empty file gives an empty string; nullopt means the file could not be opened.
std::optional<std::string> read_first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return std::string(trim(line));
}

}  // namespace

nlohmann::json BatteryReport::to_json() const {
  nlohmann::json reported = percent ? nlohmann::json(*percent) : nlohmann::json(nullptr);
  return {{"charging", charging}, {"percent", std::move(reported)}, {"time_remaining", ""}};
}

BatteryReport parse_wmic_battery_output(std::string_view output) {
  BatteryReport report;
  for (std::string_view line : split_output_lines(output)) {
    if (line.starts_with("EstimatedChargeRemaining=")) {
      report.percent = parse_u32(value_of(line)).value_or(100);
    } else if (line.starts_with("BatteryStatus=")) {
      // Win32_Battery codes: 2 on mains, 6 charging, 7 charging and high, 8 charging and low,
      // 9 charging and critical. 8 and 9 are charging too, whatever the charge level.
      std::string_view status = value_of(line);
      report.charging =
          status == "2" || status == "6" || status == "7" || status == "8" || status == "9";
    }
  }
  return report;
}

BatteryReport read_power_supply_battery(const std::filesystem::path& power_supply_root) {
  BatteryReport report;
  // With an error code the iterator reports failure instead of throwing: an unreadable folder
  // skips the loop, and a failure midway keeps the entries found so far.
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (auto it = std::filesystem::directory_iterator(power_supply_root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  // Directory order is unspecified, so sorting makes the winner predictable: of BAT0 and BAT1,
  // BAT1 is reported.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    // A missing type file gives nullopt, which differs from the text, so that entry is skipped
    // too.
    if (read_first_line(entry / "type") != "Battery") continue;
    BatteryReport battery;
    battery.percent = 100;
    if (auto capacity = read_first_line(entry / "capacity"))
      battery.percent = parse_u32(*capacity).value_or(100);
    battery.charging = read_first_line(entry / "status") == "Charging";
    report = battery;
  }
  return report;
}

}  // namespace vora::platform

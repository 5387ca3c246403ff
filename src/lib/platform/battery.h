// The battery state answered by get_battery_status, and the two ways of getting it: the
// Windows WMIC query's output (parsed here so the Windows side only runs the child) and the
// Linux kernel's power-supply class.
//
// Threads: any (the reader touches only the files it is given).
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vora::platform {

// No battery reported at all (a desktop machine, a missing or failed query) leaves `percent`
// empty, and the answer carries "percent": null: callers must not read a full, idle battery
// into a machine that has none.
struct BatteryReport {
  bool charging = false;
  // As reported, not clamped; 100 when a battery is reported without a readable charge.
  std::optional<std::uint32_t> percent;
  // time_remaining is always the empty text on this host.

  nlohmann::json to_json() const;
  bool operator==(const BatteryReport&) const = default;
};

// The child the Windows host runs for the battery: program, then its arguments.
inline constexpr std::string_view kWmicProgram = "cmd";
inline constexpr std::string_view kWmicArgument0 = "/c";
inline constexpr std::string_view kWmicArgument1 =
    "wmic path Win32_Battery get EstimatedChargeRemaining,BatteryStatus /format:value";

// Parses the decoded output of the WMIC query ("Key=value" lines; the last recognised line of
// each key wins; unknown or odd lines are ignored). Without an EstimatedChargeRemaining line
// the percent stays empty.
BatteryReport parse_wmic_battery_output(std::string_view output);

// Reads the batteries under `power_supply_root` (normally /sys/class/power_supply): every entry
// whose "type" is "Battery", in name order, the last one winning. No battery gives the defaults
// (an empty percent).
BatteryReport read_power_supply_battery(
    const std::filesystem::path& power_supply_root = "/sys/class/power_supply");

}  // namespace vora::platform

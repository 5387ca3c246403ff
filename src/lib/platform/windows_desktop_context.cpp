// The Windows desktop context. The battery query is complete here: it runs the WMIC child and
// hands its output to parse_wmic_battery_output. The title and the screen capture need the
// Windows back end (GetForegroundWindow/GetWindowTextW into 512 units, the screen capture
// library), which plugs in through foreground_window_title() and capture_first_monitor().
#if defined(_WIN32)

#include <chrono>

#include "platform/desktop_context.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vora::platform {

// Supplied by the Windows back end.
std::string foreground_window_title();  // UTF-8, already cut at 511 UTF-16 units
std::variant<RgbaImage, DesktopError> capture_first_monitor();

namespace {

constexpr std::chrono::seconds kBatteryQueryLimit{15};

class WindowsDesktopContext final : public DesktopContext {
 public:
  ActiveWindowInfo active_window() override { return {"", foreground_window_title()}; }

  std::variant<RgbaImage, DesktopError> capture_first_display() override {
    return capture_first_monitor();
  }

  std::variant<BatteryReport, DesktopError> battery() override {
    auto result =
        run_process(kWmicProgram, {std::string(kWmicArgument0), std::string(kWmicArgument1)},
                    kBatteryQueryLimit);
    if (auto* error = std::get_if<ProcessError>(&result)) return DesktopError{error->message};
    return parse_wmic_battery_output(
        decode_utf8_lossy(std::get<ProcessOutput>(result).standard_output));
  }
};

}  // namespace

std::unique_ptr<DesktopContext> create_desktop_context() {
  return std::make_unique<WindowsDesktopContext>();
}

}  // namespace vora::platform

#endif  // _WIN32

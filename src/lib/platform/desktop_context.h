// What the desktop-context commands ask of the operating system: the foreground window's
// title, a capture of the first display and the battery state. One implementation per
// platform (X11 on Linux; the Windows one is a seam, see windows_desktop_context.cpp), chosen
// by create_desktop_context().
//
// Threads: every method may be called from any thread, several at once; implementations keep
// no shared connection (each call opens its own), so concurrent captures do not interfere.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "platform/battery.h"
#include "platform/image.h"

namespace vora::platform {

// (application, title): the application text is always empty on these hosts.
struct ActiveWindowInfo {
  std::string application;
  std::string title;

  nlohmann::json to_json() const { return nlohmann::json::array({application, title}); }
};

// The longest title get_active_window answers, in UTF-16 units (a 512-unit buffer on Windows).
inline constexpr std::size_t kMaxTitleUnits = 511;

struct DesktopError {
  std::string message;
};

class DesktopContext {
 public:
  virtual ~DesktopContext() = default;

  // The foreground window's title, cut to kMaxTitleUnits; empty when there is none. Never fails.
  virtual ActiveWindowInfo active_window() = 0;

  // The first display the system lists (not necessarily the primary one), at its full
  // resolution. "no display found" when there is none.
  virtual std::variant<RgbaImage, DesktopError> capture_first_display() = 0;

  // The battery state; an error only when the query could not be started at all.
  virtual std::variant<BatteryReport, DesktopError> battery() = 0;
};

std::unique_ptr<DesktopContext> create_desktop_context();

inline constexpr const char* kNoDisplayFound = "no display found";

}  // namespace vora::platform

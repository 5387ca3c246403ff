// The bodies of the desktop, calendar, link, mail and file commands, after their arguments
// have been read.
//
// Threads: the thread the dispatcher runs them on (main thread or a worker).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_host.h"
#include "commands/command_result.h"
#include "platform/desktop_context.h"

namespace vora::commands {

// Desktop context.
CommandResult get_active_window(platform::DesktopContext& desktop);
CommandResult capture_screen(platform::DesktopContext& desktop);
CommandResult get_battery_status(platform::DesktopContext& desktop);

// Calendar.
CommandResult get_calendar_events(std::uint32_t days, std::chrono::milliseconds time_limit);
inline constexpr const char* kCalendarWriteUnavailable =
    "Calendar write not implemented on this platform";

// Links, mail and files.
inline constexpr const char* kUrlOpener = "xdg-open";
CommandResult open_url(CommandHost& host, const std::string& url);
// "mailto:" + to + "?subject=" + subject + "&body=" + body, each percent-encoded.
std::string mail_link(std::string_view to, std::string_view subject, std::string_view body);
CommandResult compose_email(CommandHost& host, std::string_view to, std::string_view subject,
                            std::string_view body);
inline constexpr std::size_t kTextFileCodePoints = 8000;
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
CommandResult read_text_file(CommandHost& host, const std::string& path);

}  // namespace vora::commands

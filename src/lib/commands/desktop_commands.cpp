/*
 * Answers the desktop queries: the active window, a picture of the first display and the battery
 * state. Each body asks the DesktopContext and wraps the result; a variant holding an error
 * becomes a failure with that error's message.
 */
#include <string>

#include "commands/command_bodies.h"
#include "platform/image.h"
#include "platform/text.h"

namespace vora::commands {

CommandResult get_active_window(platform::DesktopContext& desktop) {
  return CommandResult::success(desktop.active_window().to_json());
}

CommandResult capture_screen(platform::DesktopContext& desktop) {
  auto captured = desktop.capture_first_display();
  if (auto* error = std::get_if<platform::DesktopError>(&captured))
    return CommandResult::failure(error->message);
  auto& image = std::get<platform::RgbaImage>(captured);
  auto size = platform::screenshot_size(image.width, image.height);
  // An image already at its target size is encoded untouched. Otherwise the resized one replaces
  // it here, so the PNG below is made from whichever is current.
  if (size.width != image.width || size.height != image.height)
    image = platform::resize_triangle(image, size);
  auto png = platform::encode_png(image);
  if (auto* error = std::get_if<platform::EncodeError>(&png))
    return CommandResult::failure(error->message);
  return CommandResult::success(platform::base64_encode(std::get<std::string>(png)));
}

CommandResult get_battery_status(platform::DesktopContext& desktop) {
  auto report = desktop.battery();
  if (auto* error = std::get_if<platform::DesktopError>(&report))
    return CommandResult::failure(error->message);
  return CommandResult::success(json_text(std::get<platform::BatteryReport>(report).to_json()));
}

}  // namespace vora::commands

// The Linux desktop context, over the X11 protocol through XCB. XCB rather than Xlib because
// every call here opens its own connection on a worker thread: XCB connections are
// independent and report errors per request, while Xlib would route errors through the
// process-wide handler that GDK owns.
#if defined(__linux__)

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop_context.h"
#include "platform/text.h"

namespace vora::platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> adopt(T* reply) {
  return Reply<T>(reply, &std::free);
}

class Connection {
 public:
  Connection() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    int screen_number = 0;
    m_connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(m_connection)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
    if (it.rem) m_screen = it.data;
  }
  ~Connection() {
    if (m_connection) xcb_disconnect(m_connection);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return m_screen != nullptr; }
  xcb_connection_t* get() const { return m_connection; }
  xcb_screen_t* screen() const { return m_screen; }

  xcb_atom_t atom(const char* name) const {
    auto reply = adopt(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The property's bytes and type, or nullopt when the window has no such property.
  std::optional<std::pair<std::string, xcb_atom_t>> property(xcb_window_t window, xcb_atom_t name,
                                                             xcb_atom_t type) const {
    // At most 256 KiB of a property; titles are far shorter.
    auto reply = adopt(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 65536), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::pair{std::string(data, length), reply->type};
  }

 private:
  xcb_connection_t* m_connection = nullptr;
  xcb_screen_t* m_screen = nullptr;
};

std::optional<std::string> window_title(const Connection& x, xcb_window_t window) {
  xcb_atom_t utf8 = x.atom("UTF8_STRING");
  if (auto name = x.property(window, x.atom("_NET_WM_NAME"), utf8))
    return decode_utf8_lossy(name->first);
  if (auto name = x.property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) {
    if (name->second == utf8) return decode_utf8_lossy(name->first);
    // STRING is ISO 8859-1; COMPOUND_TEXT without escape sequences is too.
    return latin1_to_utf8(name->first);
  }
  return std::nullopt;
}

std::optional<xcb_window_t> parent_of(const Connection& x, xcb_window_t window) {
  auto tree = adopt(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
  if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root) return std::nullopt;
  return tree->parent;
}

// The foreground window: the window manager's _NET_ACTIVE_WINDOW, else the input focus.
xcb_window_t foreground_window(const Connection& x) {
  xcb_window_t root = x.screen()->root;
  if (auto active = x.property(root, x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
      active && active->first.size() >= sizeof(xcb_window_t)) {
    xcb_window_t window;
    std::memcpy(&window, active->first.data(), sizeof window);
    if (window != XCB_WINDOW_NONE) return window;
  }
  auto focus = adopt(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
  if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
    return XCB_WINDOW_NONE;
  return focus->focus;
}

struct Area {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0;
};

// The displays in the order the server lists them (RandR 1.5 monitors); a server without
// RandR 1.5 has one display, its whole screen.
std::vector<Area> list_displays(const Connection& x) {
  xcb_screen_t* screen = x.screen();
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(x.get(), &xcb_randr_id);
  if (randr && randr->present) {
    auto version = adopt(
        xcb_randr_query_version_reply(x.get(), xcb_randr_query_version(x.get(), 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      auto monitors = adopt(xcb_randr_get_monitors_reply(
          x.get(), xcb_randr_get_monitors(x.get(), screen->root, 1), nullptr));
      if (monitors) {
        std::vector<Area> areas;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
          areas.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
        return areas;
      }
    }
  }
  return {{0, 0, screen->width_in_pixels, screen->height_in_pixels}};
}

struct PixelLayout {
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t scanline_pad = 0;
  std::uint32_t red = 0, green = 0, blue = 0;
};

std::optional<PixelLayout> pixel_layout(const Connection& x, std::uint8_t depth,
                                        xcb_visualid_t visual) {
  PixelLayout layout;
  const xcb_setup_t* setup = xcb_get_setup(x.get());
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      layout.bits_per_pixel = it.data->bits_per_pixel;
      layout.scanline_pad = it.data->scanline_pad;
    }
  }
  for (auto d = xcb_screen_allowed_depths_iterator(x.screen()); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual) {
        layout.red = v.data->red_mask;
        layout.green = v.data->green_mask;
        layout.blue = v.data->blue_mask;
      }
    }
  }
  bool true_colour = layout.red && layout.green && layout.blue;
  if (!true_colour ||
      (layout.bits_per_pixel != 32 && layout.bits_per_pixel != 24 && layout.bits_per_pixel != 16))
    return std::nullopt;
  return layout;
}

// The 8-bit channel value of `pixel` under `mask`.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  std::uint32_t value = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? value : (value * 255 + max / 2) / max);
}

class X11DesktopContext final : public DesktopContext {
 public:
  ActiveWindowInfo active_window() override {
    Connection x;
    if (!x.ok()) return {};
    // A focused child window (toolkits focus inner windows) takes the title of the nearest
    // ancestor that has one.
    for (std::optional<xcb_window_t> window = foreground_window(x);
         window && *window != XCB_WINDOW_NONE; window = parent_of(x, *window)) {
      if (auto title = window_title(x, *window))
        return {"", cut_to_utf16_units(*title, kMaxTitleUnits)};
    }
    return {};
  }

  std::variant<RgbaImage, DesktopError> capture_first_display() override {
    Connection x;
    if (!x.ok()) return DesktopError{kNoDisplayFound};
    auto displays = list_displays(x);
    if (displays.empty()) return DesktopError{kNoDisplayFound};
    const Area area = displays.front();
    if (area.width == 0 || area.height == 0) return DesktopError{kNoDisplayFound};

    xcb_generic_error_t* error = nullptr;
    auto image = adopt(
        xcb_get_image_reply(x.get(),
                            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen()->root,
                                          area.x, area.y, area.width, area.height, ~0u),
                            &error));
    if (!image) {
      std::string message =
          "screen capture failed: X error " + std::to_string(error ? error->error_code : 0);
      std::free(error);
      return DesktopError{message};
    }
    auto layout =
        pixel_layout(x, image->depth, image->visual ? image->visual : x.screen()->root_visual);
    if (!layout) return DesktopError{"screen capture failed: unsupported pixel format"};

    const std::size_t bytes_per_pixel = layout->bits_per_pixel / 8;
    const std::size_t row_bits = static_cast<std::size_t>(area.width) * layout->bits_per_pixel;
    const std::size_t pad = layout->scanline_pad ? layout->scanline_pad : 32;
    const std::size_t stride = (row_bits + pad - 1) / pad * pad / 8;
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    if (length < stride * area.height) return DesktopError{"screen capture failed: short image"};
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const bool msb_first = xcb_get_setup(x.get())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

    RgbaImage rgba{area.width, area.height, {}};
    rgba.pixels.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    std::uint8_t* out = rgba.pixels.data();
    for (std::size_t y = 0; y < area.height; ++y) {
      const std::uint8_t* row = data + y * stride;
      for (std::size_t px = 0; px < area.width; ++px) {
        const std::uint8_t* p = row + px * bytes_per_pixel;
        std::uint32_t pixel = 0;
        for (std::size_t b = 0; b < bytes_per_pixel; ++b) {
          std::uint32_t byte = p[msb_first ? b : bytes_per_pixel - 1 - b];
          pixel = pixel << 8 | byte;
        }
        *out++ = channel(pixel, layout->red);
        *out++ = channel(pixel, layout->green);
        *out++ = channel(pixel, layout->blue);
        *out++ = 255;
      }
    }
    return rgba;
  }

  std::variant<BatteryReport, DesktopError> battery() override {
    return read_power_supply_battery();
  }
};

}  // namespace

std::unique_ptr<DesktopContext> create_desktop_context() {
  return std::make_unique<X11DesktopContext>();
}

}  // namespace vora::platform

#endif  // __linux__

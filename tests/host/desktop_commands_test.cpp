// The desktop commands against a real X server (run under tests/harness/with-display.sh):
// window titles through _NET_ACTIVE_WINDOW, screen captures of known colours, and concurrent
// captures through the worker pool.

#include <gtest/gtest.h>
#include <png.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string>

#include "commands/dispatch_command.h"
#include "host/core/worker_pool.h"
#include "platform/desktop_context.h"
#include "tests/command_test_support.h"

namespace {

using namespace vora;
using nlohmann::json;

// The application's own pieces on a real display: the X11 desktop context and a worker pool.
class DisplayHost final : public commands::CommandHost {
 public:
  // The pool runs the job on another thread, so a test has to wait for the answer through its
  // probe rather than expect it when dispatch returns.
  void spawn_task(std::function<void()> job) override { m_pool.post(std::move(job)); }
  host::TaskLanes::Admission run_in_lane(std::string_view lane, std::string key,
                                         host::TaskLanes::Job job,
                                         host::TaskLanes::Reply reply) override {
    return m_lanes.run(lane, std::move(key), std::move(job), std::move(reply));
  }
  platform::DesktopContext& desktop() override { return *m_desktop; }
  // Every address is refused, so no command run on this host gets permission to open one.
  bool may_open_url(std::string_view) override { return false; }
  std::optional<std::filesystem::path> picked_file(const std::filesystem::path&) override {
    return {};
  }
  commands::MeetingControl* meeting() override { return nullptr; }

 private:
  // Members are destroyed in reverse order, so the desktop context outlives both the lanes and the
  // pool declared after it.
  std::unique_ptr<platform::DesktopContext> m_desktop = platform::create_desktop_context();
  host::WorkerPool m_pool{4};
  host::TaskLanes m_lanes;
};

// A test-side X connection standing in for the window manager and the user's windows.
class XSession {
 public:
  // xcb_connect reports failure through xcb_connection_has_error rather than a null pointer. On
  // failure m_screen stays null, which is what ok() tests.
  XSession() {
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) return;
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
  }
  ~XSession() {
    for (xcb_window_t w : m_windows) xcb_destroy_window(m_connection, w);
    // The property lives on the root window and would outlast this connection, so it is removed to
    // keep a later test from reading the id of a destroyed window.
    xcb_delete_property(m_connection, m_screen->root, atom("_NET_ACTIVE_WINDOW"));
    // The server's own root background again, for the tests that share the display.
    std::uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_BACK_PIXMAP, &none);
    xcb_clear_area(m_connection, 0, m_screen->root, 0, 0, 0, 0);
    // The round trip makes the server carry out the cleanup before the connection closes.
    sync();
    xcb_disconnect(m_connection);
  }
  bool ok() const { return m_screen != nullptr; }
  xcb_screen_t* screen() const { return m_screen; }

  // The 0 passed as only_if_exists makes the server create a name it does not know yet. The reply
  // is allocated by xcb and must be freed here.
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }
  // The focus answer itself is thrown away. The server handles one connection's requests in order,
  // so once this reply arrives every earlier request has taken effect. Without it a change could
  // still sit in the send buffer while a command looks at the screen.
  void sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  }

  // An unmanaged window of one colour.
  xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                      std::uint32_t rgb) {
    xcb_window_t id = xcb_generate_id(m_connection);
    // xcb reads these values in the order of the mask bits, lowest first: background pixel, then
    // override-redirect. Swapping them would give the window the wrong colour. The window stays
    // invisible until map() is called.
    std::uint32_t values[] = {rgb, 1};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_screen->root, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    m_windows.push_back(id);
    return id;
  }
  void map(xcb_window_t id) {
    xcb_map_window(m_connection, id);
    sync();
  }
  // Format 8 means the length counts bytes, not characters. The property's type tells a reader how
  // those bytes are encoded.
  void set_text(xcb_window_t id, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, property, type, 8, text.size(),
                        text.data());
    sync();
  }
  // Only the root property changes, as a window manager would set it; the window is neither mapped
  // nor focused. Passing XCB_WINDOW_NONE stores a zero id instead of removing the property.
  void activate(xcb_window_t id) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_screen->root,
                        atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
    sync();
  }
  void paint_root(std::uint32_t rgb) {
    // A new background shows only where the window is cleared, so the clear must follow. Zero
    // width and height stretch the cleared area to the far edges.
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(m_connection, 0, m_screen->root, 0, 0, 0, 0);
    sync();
  }

 private:
  xcb_connection_t* m_connection = nullptr;
  xcb_screen_t* m_screen = nullptr;
  std::vector<xcb_window_t> m_windows;
};

std::string base64_decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    // Padding ends the data and leftover bits are dropped. For "TWE=", the values 19, 22 and 4
    // give 18 bits: "M" comes out after the second character, "a" after the third, and two bits
    // remain unused.
    if (c == '=') break;
    int v = value(c);
    EXPECT_GE(v, 0) << "not standard base64: " << c;
    buffer = buffer << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

platform::RgbaImage decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
      << image.message;
  // This checks the format stored in the PNG, so it must come before the next line replaces it
  // with the format wanted for the output.
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, static_cast<png_uint_32>(PNG_FORMAT_FLAG_ALPHA));
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the buffer can be sized only after RGBA is chosen.
  platform::RgbaImage out{image.width, image.height,
                          std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
  return out;
}

std::array<int, 4> pixel(const platform::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Rows are packed from the top with four bytes per pixel. In an image 1280 wide, pixel (3, 3)
  // starts at byte (3 * 1280 + 3) * 4 = 15372. The caller must keep x and y inside the image.
  const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

commands::testing::Answer invoke(const std::shared_ptr<DisplayHost>& host,
                                 const std::string& command) {
  commands::testing::Probe probe(command);
  EXPECT_TRUE(commands::dispatch_command(host, probe.take()));
  return probe.wait(std::chrono::seconds(60));
}

class DesktopCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_x.ok()) GTEST_SKIP() << "no display: run under tests/harness/with-display.sh";
  }
  // Declared before m_host, so the fixture lets go of its host before the windows and the root
  // colour are cleaned up.
  XSession m_x;
  std::shared_ptr<DisplayHost> m_host = std::make_shared<DisplayHost>();
};

TEST_F(DesktopCommands, ActiveWindowAnswersTheTitleOfTheActiveWindow) {
  xcb_window_t w = m_x.window(10, 10, 200, 100, 0x808080);
  // The title mixes UTF-8 sequences of two, three and four bytes.
  const std::string title = "Quarterly plan \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x93\x88";
  m_x.set_text(w, m_x.atom("_NET_WM_NAME"), m_x.atom("UTF8_STRING"), title);
  m_x.map(w);
  m_x.activate(w);
  auto answer = invoke(m_host, "get_active_window");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, json::array({"", title}));

  // A window with only a Latin-1 WM_NAME.
  xcb_window_t legacy = m_x.window(10, 10, 50, 50, 0);
  // The single byte E9 is Latin-1 for an accented e, so the answer must carry it re-encoded as the
  // two bytes C3 A9.
  m_x.set_text(legacy, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Caf\xE9");
  m_x.activate(legacy);
  EXPECT_EQ(invoke(m_host, "get_active_window").value, json::array({"", "Caf\xC3\xA9"}));

  // A title longer than 511 UTF-16 units is cut, a split surrogate pair becoming U+FFFD.
  xcb_window_t wordy = m_x.window(10, 10, 50, 50, 0);
  // The chart emoji takes two UTF-16 units, numbers 511 and 512. A cut after 511 leaves half of
  // the pair, which becomes U+FFFD, and all the z's are lost.
  m_x.set_text(wordy, m_x.atom("_NET_WM_NAME"), m_x.atom("UTF8_STRING"),
               std::string(510, 'w') + "\xF0\x9F\x93\x88" + std::string(100, 'z'));
  m_x.activate(wordy);
  EXPECT_EQ(invoke(m_host, "get_active_window").value,
            json::array({"", std::string(510, 'w') + "\xEF\xBF\xBD"}));

  // No active window, and an active window without a title: an empty title, never an error.
  m_x.activate(XCB_WINDOW_NONE);
  EXPECT_EQ(invoke(m_host, "get_active_window").value, json::array({"", ""}));
  m_x.activate(m_x.window(0, 0, 5, 5, 0));
  EXPECT_EQ(invoke(m_host, "get_active_window").value, json::array({"", ""}));
}

TEST_F(DesktopCommands, CaptureScreenSendsTheFirstDisplayAtTheSpecifiedSize) {
  m_x.paint_root(0x3366CC);
  // A red block in the top-left tenth of the screen shows orientation and scale.
  const std::uint16_t width = m_x.screen()->width_in_pixels,
                      height = m_x.screen()->height_in_pixels;
  m_x.map(m_x.window(0, 0, width / 10, height / 10, 0xFF0000));

  auto answer = invoke(m_host, "capture_screen");
  ASSERT_TRUE(answer.ok) << answer.value;
  const std::string text = answer.value.get<std::string>();
  EXPECT_FALSE(text.starts_with("data:"));
  auto image = decode_png(base64_decode(text));
  // The expected size comes from the program's own function, so the literal 1280 by 720 below pins
  // the result independently on a 1920 by 1080 screen.
  auto expected = platform::screenshot_size(width, height);
  EXPECT_EQ(image.width, expected.width);
  EXPECT_EQ(image.height, expected.height);
  if (width == 1920 && height == 1080) {
    EXPECT_EQ(image.width, 1280u);
    EXPECT_EQ(image.height, 720u);
  }
  EXPECT_EQ(pixel(image, image.width / 2, image.height / 2),
            (std::array<int, 4>{0x33, 0x66, 0xCC, 255}));
  EXPECT_EQ(pixel(image, image.width - 1, image.height - 1),
            (std::array<int, 4>{0x33, 0x66, 0xCC, 255}));
  // A twentieth of each side is the middle of the red block: at 1280 by 720 that is (64, 36) in a
  // block of 128 by 72, well away from edges that scaling could blend.
  EXPECT_EQ(pixel(image, image.width / 20, image.height / 20),
            (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(DesktopCommands, TwoCapturesSentTogetherAreBothAnswered) {
  m_x.paint_root(0x00FF00);
  commands::testing::Probe first("capture_screen"), second("capture_screen");
  // Both commands are dispatched before either is waited for, so the second does not depend on the
  // first being answered.
  ASSERT_TRUE(commands::dispatch_command(m_host, first.take()));
  ASSERT_TRUE(commands::dispatch_command(m_host, second.take()));
  auto a = first.wait(std::chrono::seconds(60));
  auto b = second.wait(std::chrono::seconds(60));
  ASSERT_EQ(a.count, 1);
  ASSERT_EQ(b.count, 1);
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_TRUE(b.ok) << b.value;
  // Nothing on the screen changes between the captures, so even the encoded text must match.
  EXPECT_EQ(a.value, b.value);
  auto image = decode_png(base64_decode(a.value.get<std::string>()));
  EXPECT_EQ(pixel(image, 3, 3), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(DesktopCommands, WithoutADisplayCaptureAnswersNoDisplayFound) {
  std::string saved = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  // The host was built while DISPLAY was still set, so these answers depend on the variable being
  // consulted at call time. invoke waits for each answer, so both are in before DISPLAY is
  // restored.
  auto capture = invoke(m_host, "capture_screen");
  auto window = invoke(m_host, "get_active_window");
  ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_FALSE(capture.ok);
  EXPECT_EQ(capture.value, "no display found");
  EXPECT_EQ(window.value, json::array({"", ""}));
}

}  // namespace

// Key to paint, as the user sees it: types keys into a window (XTEST) and times each from the
// moment it is sent to the moment the screen shows a change inside a given rectangle (the text
// field), that is, once the frame holding the character has been composited and drawn into the
// window. Screen updates are followed with the X Damage extension on the root window (which
// reports drawing into every window of the screen); after each one the rectangle's pixels are
// read back and compared with what it showed before the key.
//   vora-key-paint WINDOW X Y WIDTH HEIGHT KEYS [INTERVAL_MS]
// X, Y, WIDTH and HEIGHT are in the window's coordinates; KEYS are lower-case letters. Prints
// one "key <ms>" line per key, or "key timeout" when nothing changed within 10 s (a screen that
// stalls for seconds is measured, not cut short). Anything else in the rectangle that changes by
// itself (a blinking caret) must be stilled by the caller.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The rectangle's pixels as the screen shows them now (empty when they cannot be read).
std::vector<unsigned long> grab(Display* display, Window root, int x, int y, int width,
                                int height) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) pixels.push_back(XGetPixel(image, col, row));
  XDestroyImage(image);
  return pixels;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT KEYS [INTERVAL_MS]\n", argv[0]);
    return 2;
  }
  Window window = std::strtoul(argv[1], nullptr, 0);
  int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
  std::string keys = argv[6];
  int interval = argc > 7 ? std::atoi(argv[7]) : 150;
  if (width <= 0 || height <= 0) return 2;

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0, xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error) ||
      !XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor)) {
    std::fprintf(stderr, "the X server lacks Damage or XTEST\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Window child = 0;
  int rx = 0, ry = 0;
  if (!XTranslateCoordinates(display, window, root, x, y, &rx, &ry, &child)) {
    std::fprintf(stderr, "no such window\n");
    return 1;
  }
  Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
  XSync(display, False);
  int fd = ConnectionNumber(display);

  for (char key : keys) {
    KeySym sym = XStringToKeysym(std::string(1, key).c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) {
      std::fprintf(stderr, "no key for '%c'\n", key);
      return 1;
    }
    auto started = Clock::now();
    // Whatever the screen drew before the key is forgotten.
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
      XEvent skipped;
      XNextEvent(display, &skipped);
    }
    std::vector<unsigned long> before = grab(display, root, rx, ry, width, height);
    auto sent = Clock::now();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    bool painted = false;
    while (!painted && ms_since(sent) < 10000) {
      if (!XPending(display)) {
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 5);
        if (!XPending(display)) continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      XDamageSubtract(display, damage, None, None);
      if (grab(display, root, rx, ry, width, height) != before) {
        std::printf("key %.1f\n", ms_since(sent));
        painted = true;
      }
    }
    if (!painted) std::printf("key timeout\n");
    std::fflush(stdout);
    double left = interval - ms_since(started);
    if (left > 0) poll(nullptr, 0, static_cast<int>(left));
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}

#include "platform/desktop/display.h"

// Qt before X11 (through qt_xcb.h): the X headers define macros that Qt's use.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/x11/qt_xcb.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace desktop {
namespace {

std::function<void()>& LostHandler() {
  static std::function<void()> handler;
  return handler;
}

[[noreturn]] void DisplayLost() {
  static std::atomic<bool> handling{false};
  int status = 0;
  if (!handling.exchange(true) && LostHandler()) {
    try {
      LostHandler()();
    } catch (...) {
      status = 1;
    }
  }
  std::fflush(nullptr);
  _exit(status);
}

// An Xlib connection of ours found the server gone.
int OnIOError(Display*) {
  DisplayLost();
}

// Qt ends the process with exit(1) when its own connection breaks; this runs then.
void AtExit() {
  xcb_connection_t* connection = QtConnection();
  if (connection && xcb_connection_has_error(connection)) DisplayLost();
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> Handler) {
  static const bool installed = [] {
    XSetIOErrorHandler(&OnIOError);
    return std::atexit(&AtExit) == 0;
  }();
  (void)installed;
  LostHandler() = std::move(Handler);
}

std::string PrepareX11Display() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && std::string_view(chosen) != "xcb") return "";  // the user's choice
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    return std::getenv("WAYLAND_DISPLAY")
               ? "no X display: this Wayland session has no XWayland (DISPLAY is not set)"
               : "no X display: DISPLAY is not set";
  }
  Display* display = XOpenDisplay(name);
  if (!display) return "cannot open the X display '" + std::string(name) + "'";
  XCloseDisplay(display);
  return "";
}

}  // namespace desktop

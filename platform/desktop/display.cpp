/*
 * Settles Qt's platform through the environment, which Qt reads when the application object is
 * created, then probes the X server with a short-lived connection of its own.
 */
#include "platform/desktop/display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace desktop {

std::string PrepareX11Display() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  // An explicit "xcb" still goes through the display check below.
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

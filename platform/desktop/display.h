// The display the program runs on: always X11, under Wayland through XWayland, since
// the shaped window, the global keys and drawing on the screen need it.
#pragma once

#include <string>

namespace desktop {

// Call before the application object exists. Chooses Qt's X11 platform unless the
// user chose another (QT_QPA_PLATFORM), and checks that the X display answers.
// Answers "" when it does, else one line saying why not.
std::string PrepareX11Display();

}  // namespace desktop

// The display the program runs on: always X11, under Wayland through XWayland, since
// the shaped window, the global keys and drawing on the screen need it.
#pragma once

#include <functional>
#include <string>

namespace desktop {

// Call before the application object exists. Chooses Qt's X11 platform unless the
// user chose another (QT_QPA_PLATFORM), and checks that the X display answers.
// Answers "" when it does, else one line saying why not.
std::string PrepareX11Display();

// What the program does when the X server goes away under it: Handler saves what it
// can, then the process ends, with status 0 (1 when Handler raised). Without this the
// X libraries end the process at once with status 1.
void SetDisplayLostHandler(std::function<void()> Handler);

}  // namespace desktop

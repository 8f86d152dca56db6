// Puts the real desktop services in place of the in-process stand-ins, when the
// program runs on an X display.
#pragma once

namespace desktop {

// Call once, after the application object exists. On another platform (the tests'
// offscreen one) the stand-ins stay.
void InstallX11Desktop();

}  // namespace desktop

// The screen service on X11: the root window, drawn over every window.
#pragma once

#include <memory>

#include "platform/desktop/screen_dc.h"

namespace desktop {

// Needs Qt's xcb platform (the display it is connected to).
std::unique_ptr<ScreenService> CreateX11ScreenService();

}  // namespace desktop

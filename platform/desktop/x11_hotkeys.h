// Hot keys as key grabs on the X root window, over a connection of their own.
#pragma once

#include <memory>

#include "platform/desktop/hotkey.h"

namespace desktop {

// Nullptr when the display named by DISPLAY cannot be opened.
std::unique_ptr<HotKeyService> CreateX11HotKeys();

}  // namespace desktop

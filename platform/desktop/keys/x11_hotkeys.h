// Hot keys as key grabs on the X root window, over Qt's own connection.
#pragma once

#include <memory>

#include "platform/desktop/hotkey.h"

namespace desktop {

// Nullptr when Qt does not run on X11.
std::unique_ptr<HotKeyService> CreateX11HotKeys();

}  // namespace desktop

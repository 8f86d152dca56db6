// Hot keys in a desktop session: the X grabs, the desktop's shortcut service where a
// Wayland session offers one, and `tarnwick --key NAME` over the session bus. Each
// path posts the same WM_HOTKEY to the window that registered the combination.
#pragma once

#include <memory>

#include "platform/desktop/hotkey.h"

namespace desktop {

// Grabs: the X key grabs (may be null). In a Wayland session, the keys a portal binds
// are let go of; the others, and all of them while no portal holds any, stay grabbed.
std::unique_ptr<HotKeyService> CreateSessionHotKeys(std::unique_ptr<HotKeyService> Grabs);

}  // namespace desktop

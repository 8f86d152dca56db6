// The desktop service over X11: windows kept off the taskbar, input cut to a window's
// shape, and the notification area.
#pragma once

#include <functional>
#include <memory>

#include "platform/desktop/desktop_service.h"

namespace desktop {

// The notification area answers NotifyIcon; it is made apart, so the window's side of
// the desktop does not depend on how the area is found.
using NotifyIconHandler = std::function<bool(DWORD Message, const NOTIFYICONDATAA& Data)>;

std::unique_ptr<DesktopService> CreateX11DesktopService(NotifyIconHandler NotifyIcon);

}  // namespace desktop

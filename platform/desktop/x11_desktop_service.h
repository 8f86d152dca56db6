// The desktop service over X11: windows kept off the taskbar, input cut to a window's
// shape, and the notification area.
#pragma once

#include <memory>

#include "platform/desktop/desktop_service.h"

namespace desktop {

std::unique_ptr<DesktopService> CreateX11DesktopService();

}  // namespace desktop

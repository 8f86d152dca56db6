// An item's menu as com.canonical.dbusmenu: an empty one. GNOME's AppIndicator extension
// shows only items that name a menu; the other hosts find nothing in it, so the icon's
// right button stays the program's, as without one.
#pragma once

#include "platform/desktop/bus/bus_connection.h"

namespace desktop {

// Where an item's Menu property points.

// Serves the empty menu at names::kSniMenuPath on Bus while the slot lives.
[[nodiscard]] BusSlot ExportEmptyMenu(BusConnection& Bus);

}  // namespace desktop

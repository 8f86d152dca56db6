// The message bus's own service, which hands out bus names and tells who owns them.
#pragma once

#include <cstdlib>

namespace desktop {

inline constexpr char kBusDaemon[] = "org.freedesktop.DBus";  // its name and interface
inline constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
// RequestName's DBUS_NAME_FLAG_DO_NOT_QUEUE: a name another process holds stays its own.
inline constexpr unsigned kDoNotQueue = 4;

// A session bus is named in the environment. Without one none is looked for: libdbus
// would launch a bus of its own.
inline bool SessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address && *address;
}

}  // namespace desktop

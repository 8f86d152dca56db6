// Ending the session and suspending over D-Bus: systemd-logind on the system bus, the
// desktop's session manager on the session bus.
#pragma once

#include <memory>

#include "platform/desktop/power.h"

namespace desktop {

class BusConnection;

// Shut-down, restart and suspend go to logind (PowerOff, Reboot, Suspend, Hibernate,
// all interactive, so polkit asks where it must). A log-off goes to the first session
// manager found on the session bus (GNOME, MATE, Cinnamon, KDE Plasma, Xfce, LXQt),
// else to logind's TerminateSession of the program's own session; a forced log-off
// goes straight to TerminateSession. A request answers true once it is sent: its answer
// comes back on the GUI thread, which never waits on a bus. Each call has a few seconds
// to be answered; a failure or a missing answer is reported on standard error, and
// nothing else is done.
std::unique_ptr<PowerService> CreateDBusPower();
// The same over the connections given (which outlive it).
std::unique_ptr<PowerService> CreateDBusPower(BusConnection& System, BusConnection& Session);

}  // namespace desktop

// libdbus connects to a bus with a plain connect() and then waits up to 25 s for the
// bus's first answer; inside Qt it does so on the one thread that serves every Qt bus
// connection, which then holds up the GUI thread and the program's exit as well. Every
// connection to a local bus goes through a relay of ours in the process instead: it
// takes the connection at once, connects to the bus with a deadline and drops a
// connection whose bus has not begun to answer by then, so a bus that stalls is one
// that went away.
#pragma once

#include <string>

namespace desktop {

// How long a bus has to take a connection and begin answering it.
inline constexpr int kBusAnswerMs = 2000;

// An address of the relay to the bus at Address; Address itself where it names no local
// socket (or is a relay's already). Starts the relay the first time.
std::string RelayedAddress(const std::string& Address);

// Why the relay for the bus at Address (or the relay at Address) last failed to
// connect to the bus; empty when it did not.
std::string RelayFailure(const std::string& Address);

// Points DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS at relays, for Qt's own
// connections (the program's and the accessibility bridge's). Call before the first.
void RelayBusesForToolkit();

}  // namespace desktop

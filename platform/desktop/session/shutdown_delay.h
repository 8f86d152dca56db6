// A shut-down or restart started elsewhere (systemctl poweroff, another program's menu)
// ends the program as the end of the session does: logind's delay lock for shutdown is
// held while the program runs, and its coming shut-down runs the session-end query.
#pragma once

namespace desktop {

// Asks logind on the system bus for a delay lock ("shutdown", "puts the startup levels
// back") without waiting for the answer; where logind is absent nothing is held and
// nothing is shown. On PrepareForShutdown(true) the session-end query runs on the GUI
// thread: the exit sequence, then the end of the process (status 0), whose end releases
// the lock. A refusal releases it at once, so the shut-down is not held up; a cancelled
// shut-down (PrepareForShutdown(false)) takes a new one. Call once, after the
// application object exists.
void HoldShutdownDelay();

}  // namespace desktop

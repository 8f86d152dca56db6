// The program as a client of the X session manager (XSMP over ICE, through libSM):
// a save-yourself with shutdown runs the session-end query, which saves the state,
// puts the startup levels back and ends the process; a refusal, shown in an error box
// during an interaction, cancels the shutdown; a checkpoint changes nothing.
#pragma once

namespace desktop {

// Takes SESSION_MANAGER (and DESKTOP_AUTOSTART_ID) out of the environment and keeps
// them, so that Qt opens no session connection of its own and child processes inherit
// neither. Call before the application object is made.
void TakeSessionManagerAddress();

// Connects to the session manager taken above, if any, on a thread of its own: the GUI
// thread never waits on it. The manager's messages are then handled on the GUI thread,
// each only once it has arrived whole; a manager that sends a malformed message, leaves
// one unfinished for 2 s or does not take what is written to it loses its connection and
// the program runs on: no write to it ever waits.
// Call once, after the application object exists.
void ConnectSessionManager();

}  // namespace desktop

// The session's end reaching the program: the X session manager's end-of-session
// request (session_manager_client.h), logind's coming shut-down (shutdown_delay.h) and
// the signals SIGTERM, SIGHUP and SIGINT ask the top-level windows with
// WM_QUERYENDSESSION and tell them with WM_ENDSESSION, on the GUI thread.
#pragma once

namespace desktop {

// Asks the application's forms, in creation order, then the top-level utility windows,
// oldest first, with WM_QUERYENDSESSION (1 = agree), stopping at the first refusal; an
// exception from a window counts as a refusal and is shown. Each window that agreed is
// then told with WM_ENDSESSION (wParam 1 when every window agreed, else 0). Answers
// whether every window agreed. A query asked while one is running is refused.
bool QueryEndSession();

// Runs QueryEndSession and, when every window agrees, ends the process with exit code 0.
// Returns only when a window refused: the process goes on.
void EndSession();

// Signals (through a self-pipe, never handled inside the signal handler) run
// QueryEndSession; when every window agrees the process ends with exit code 0. Works
// with or without an X display; call once, after the application object exists.
void InstallSessionEndWatcher();

}  // namespace desktop

// The session's end reaching the program: the X session manager's end-of-session
// request and the signals SIGTERM, SIGHUP and SIGINT ask the top-level windows with
// WM_QUERYENDSESSION and tell them with WM_ENDSESSION, on the GUI thread.
#pragma once

namespace desktop {

// Asks the application's forms, in creation order, then the top-level utility windows,
// oldest first, with WM_QUERYENDSESSION (1 = agree), stopping at the first refusal; an
// exception from a window counts as a refusal and is shown. Each window that agreed is
// then told with WM_ENDSESSION (wParam 1 when every window agreed, else 0). Answers
// whether every window agreed. A query asked while one is running is refused.
bool QueryEndSession();

// Signals (through a self-pipe, never handled inside the signal handler) and the X
// session manager's request run QueryEndSession; when every window agrees the process
// ends with exit code 0. A refused request of the session manager cancels its shutdown.
// Works with or without an X display; call once, after the application object exists.
void InstallSessionEndWatcher();

}  // namespace desktop

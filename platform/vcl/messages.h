// Window messages on the GUI thread: hidden utility windows that route every message
// to an object's window procedure, and sending and posting messages to them.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/windef.h"

namespace vcl {

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;

// A hidden window whose messages all go to Method, on the GUI thread.
HWND AllocateHWnd(TWndMethod Method);
// The same, as a top-level window: one that the session's end asks and tells
// (WM_QUERYENDSESSION, WM_ENDSESSION), like a notification icon's window.
HWND AllocateTopLevelHWnd(TWndMethod Method);
// The live top-level utility windows, oldest first.
std::vector<HWND> TopLevelUtilityWindows();
// Destroys the window; messages still queued for it are never delivered.
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);

// Calls the window procedure at once and answers its result; 0 for no such window.
// An exception from the procedure passes to the caller.
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Queues the message for the GUI thread's loop; false for no such window. An exception
// escaping the procedure is caught at dispatch and shown (see HandleException).
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// Handles every message and event now pending, then returns.
void ProcessMessages();

// What happens to an exception caught at message dispatch. The application object
// installs its error box here; until then the message goes to standard error.
using TExceptionHandler = std::function<void(const std::exception_ptr&)>;
void SetExceptionHandler(TExceptionHandler Handler);
void HandleException(const std::exception_ptr& error);

// Runs a handler the way the dispatcher does: an exception it raises is handled above.
template <class F>
void DispatchGuarded(F&& handler) {
  try {
    handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

}  // namespace vcl

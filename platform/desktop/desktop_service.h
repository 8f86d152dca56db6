// The windowing side of the desktop as an interface: a real backend over X11 and
// in-process stand-ins behind winuser.h and shellapi.h. Chosen once at start-up.
#pragma once

#include <QRegion>
#include <memory>
#include <vector>

#include "platform/desktop/multimon.h"
#include "platform/desktop/shellapi.h"
#include "platform/desktop/winuser.h"

class QWidget;

namespace desktop {

// One monitor of the screen, in the units of a form's Left and Top.
struct Monitor {
  RECT Bounds;
  RECT WorkArea;
  bool Primary;
};

class DesktopService {
 public:
  virtual ~DesktopService() = default;

  // A form's top-level window is about to be mapped.
  virtual void WindowShowing(QWidget& Window);
  // The program placed a form's shown top-level window (moved, resized or showed it).
  virtual void WindowPlaced(QWidget& Window);
  // A form's top-level window took a shape (window coordinates in the widget's
  // pixels; empty: none). The painting mask is already set; a backend sets the
  // window's drawn and input shapes to it, in the display's own pixels.
  virtual void WindowShaped(QWidget& Window, const QRegion& Shape);
  // A shown window (a message box) is to stand above the windows that stay on top.
  virtual void KeepAbove(QWidget& Window);
  virtual POINT CursorPos();
  virtual bool KeyDown(int VirtKey);
  // The monitors present now, the primary one first.
  virtual std::vector<Monitor> Monitors();
  // The notification area. The stand-in has none: NIM_ADD answers false.
  virtual bool NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data);
};

// Installs the service and answers the one it replaces; nothing restores the stand-in.
std::unique_ptr<DesktopService> InstallDesktopService(std::unique_ptr<DesktopService> Service);
DesktopService& CurrentDesktopService();

// Sends Msg to the application's main form and to every top-level utility window.
void BroadcastToTopLevel(UINT Msg, WPARAM WParam, LPARAM LParam);

}  // namespace desktop

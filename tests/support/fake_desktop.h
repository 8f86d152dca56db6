// A desktop for tests: a notification area that records every call and can refuse an
// icon, a pointer and modifier keys the test sets, the shell's mouse messages, and a
// record of where the program placed its windows.
#pragma once

#include <QRect>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_service.h"

namespace fake {

class FakeDesktop final : public desktop::DesktopService {
 public:
  struct Call {
    DWORD Message;
    NOTIFYICONDATAA Data;
  };

  void WindowPlaced(QWidget& Window) override;
  POINT CursorPos() override { return Cursor; }
  bool KeyDown(int VirtKey) override { return KeysDown.count(VirtKey) > 0; }
  bool NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data) override;
  std::vector<desktop::Monitor> Monitors() override { return Screens; }

  // The icons in the area now, by (window, id).
  const std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA>& Icons() const { return icons_; }
  // The one icon's tip, or "" without NIF_TIP.
  static std::string Tip(const NOTIFYICONDATAA& Data);
  // The shell seeing a mouse action (or the wheel) over the only icon: delivered at once to the
  // icon's window, as the message it asked for (none without NIF_MESSAGE).
  void Mouse(LPARAM MouseMessage);
  // The area restarted: every icon in it is gone.
  void Restart() { icons_.clear(); }

  std::vector<Call> Calls;
  // Every place and size the program asked for a shown form's window, in order (the
  // window's own rectangle, without the frame a window manager adds).
  std::vector<QRect> Placed;
  bool Refuse = false;  // no notification area: NIM_ADD answers false
  POINT Cursor{};
  std::set<int> KeysDown;
  // One 1024 x 768 monitor unless a test sets others.
  std::vector<desktop::Monitor> Screens{{{0, 0, 1024, 768}, {0, 0, 1024, 740}, true}};

 private:
  std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA> icons_;
};

}  // namespace fake

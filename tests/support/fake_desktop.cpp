/*
 * Keeps a table of notification icons keyed by window and id. NotifyIcon updates it and records
 * each call, refused ones included; Mouse reads it to send a message to the window of the only
 * icon.
 */
#include "support/fake_desktop.h"

#include <QWidget>
#include <cstring>

#include "platform/vcl/messages.h"

namespace fake {

void FakeDesktop::WindowPlaced(QWidget& Window) {
  Placed.push_back(Window.geometry());
}

bool FakeDesktop::NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data) {
  Calls.push_back({Message, Data});
  const std::pair<HWND, UINT> key{Data.hWnd, Data.uID};
  switch (Message) {
    case NIM_ADD:
      if (Refuse || icons_.count(key)) return false;
      icons_[key] = Data;
      return true;
    case NIM_MODIFY:
      if (!icons_.count(key)) return false;
      icons_[key] = Data;
      return true;
    case NIM_DELETE:
      return icons_.erase(key) > 0;
    default:
      return false;
  }
}

std::string FakeDesktop::Tip(const NOTIFYICONDATAA& Data) {
  if (!(Data.uFlags & NIF_TIP)) return "";
  // szTip may fill its array with no terminator, so the search for the end stops at the array's
  // size.
  return std::string(Data.szTip, strnlen(Data.szTip, sizeof Data.szTip));
}

void FakeDesktop::Mouse(LPARAM MouseMessage) {
  if (icons_.size() != 1) return;
  const NOTIFYICONDATAA& icon = icons_.begin()->second;
  if (!(icon.uFlags & NIF_MESSAGE)) return;
  vcl::SendMessage(icon.hWnd, icon.uCallbackMessage, icon.uID, MouseMessage);
}

}  // namespace fake

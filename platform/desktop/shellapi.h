// The notification area: our own declarations, shaped like the shell call the tray
// icon component is written against.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/windef.h"

namespace vcl {
class TIcon;
}

// An icon picture as the shell sees it: the address of a live vcl::TIcon, whose pixels
// the shell copies on NIM_ADD and NIM_MODIFY.
struct HICON__;
using HICON = HICON__*;
HICON IconHandle(const vcl::TIcon& Icon);

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;

inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;

// The record's first form: cbSize 88 names it. The shell reads the members by name.
inline constexpr DWORD NOTIFYICONDATA_V1_SIZE = 88;

struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[64];
};
using NOTIFYICONDATA = NOTIFYICONDATAA;

// Adds, changes or removes the icon (hWnd, uID). Mouse actions over it arrive at hWnd
// as uCallbackMessage with uID in wParam and the mouse message in lParam. NIM_ADD
// answers false when there is no notification area or the icon exists already.
BOOL Shell_NotifyIcon(DWORD Message, NOTIFYICONDATAA* Data);

// The wheel over an icon arrives as the callback message with WM_MOUSEWHEEL in lParam's
// low word and the wheel's travel in its high word, as WM_MOUSEWHEEL carries it in
// wParam: whole notches of WHEEL_DELTA, positive away from the user, at most
// kMaxTrayWheelNotches either way (far more than a level's whole range).
inline constexpr int kMaxTrayWheelNotches = 0x7FFF / WHEEL_DELTA;
constexpr LPARAM TrayWheelMessage(int Notches) {
  const int notches = std::clamp(Notches, -kMaxTrayWheelNotches, kMaxTrayWheelNotches);
  const auto travel = static_cast<WORD>(notches * WHEEL_DELTA);
  return static_cast<LPARAM>((DWORD{travel} << 16) | WM_MOUSEWHEEL);
}
// The mouse message a callback's lParam names, without the wheel's travel.
constexpr UINT TrayMouseMessage(LPARAM Mouse) {
  return static_cast<UINT>(Mouse & 0xFFFF);
}
constexpr int TrayWheelDelta(LPARAM Mouse) {
  return static_cast<std::int16_t>(static_cast<WORD>((Mouse >> 16) & 0xFFFF));
}

// Sent to every top-level window when a notification area appears (also after a
// restart of the area), so that icons can be added again.
inline constexpr UINT WM_TASKBARCREATED = 0xC0F0;
// Sent to every top-level window when the notification area went away and none came
// back within a few seconds: icons are gone and nothing can bring a hidden window back.
inline constexpr UINT WM_TASKBARGONE = 0xC0F1;

// Window shape, the application window, the pointer and the keyboard: our own
// declarations, shaped like the desktop calls the program is written against.
#pragma once

#include "platform/windef.h"

// ---- Regions: sets of rectangles in window coordinates, right and bottom outside ----
struct HRGN__;
using HRGN = HRGN__*;

inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// What CombineRgn answers: ERROR for a bad handle or mode, else the result's kind.
inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

HRGN CreateRectRgn(int Left, int Top, int Right, int Bottom);
// Dest := Src1 <Mode> Src2 (RGN_COPY takes Src1 alone); Dest may be one of the sources.
int CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, int Mode);
// Frees a region the program owns; false for an unknown handle or one a window owns.
BOOL DeleteObject(HRGN Object);
// Gives the region to a form's window: only its pixels are drawn and take the pointer.
// The window owns it from then on and frees the one it replaces. Nullptr removes the
// shape. Answers 0 for a window that is not a form.
int SetWindowRgn(HWND Wnd, HRGN Rgn, BOOL Redraw);

// ---- Showing windows ----
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// On the application's window (Application->Handle()) this sets its state; on a form
// it shows or hides the form. Answers whether the window was visible before.
BOOL ShowWindow(HWND Wnd, int CmdShow);
// A minimised window counts as visible, as a restored one does.
BOOL IsWindowVisible(HWND Wnd);

// ---- Pointer and keys ----
struct POINT {
  LONG x;
  LONG y;
};
using SHORT = std::int16_t;

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;

// The pointer in screen pixels.
BOOL GetCursorPos(POINT* Point);
// The sign bit is set while the key is down.
SHORT GetKeyState(int VirtKey);

namespace desktop {

// Regions the program has made and not yet deleted or given to a window.
int LiveRegionCount();

}  // namespace desktop

// The monitors of the screen: our own declarations, shaped like the desktop calls for
// several monitors. Rectangles are in the same units as a form's Left and Top.
#pragma once

#include "platform/windef.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;  // right and bottom lie outside
  LONG bottom;
};

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0x0;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x2;

inline constexpr DWORD MONITORINFOF_PRIMARY = 0x1;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

// The monitor that shares the most with Rect. With none: nullptr, or with
// MONITOR_DEFAULTTONEAREST the one nearest to Rect.
HMONITOR MonitorFromRect(const RECT* Rect, DWORD Flags);
// False for a monitor that is gone or a record whose cbSize is not set.
BOOL GetMonitorInfoA(HMONITOR Monitor, MONITORINFO* Info);

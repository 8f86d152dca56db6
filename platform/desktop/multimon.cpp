/*
 * Finds the monitor a rectangle belongs to and fills in a monitor's record, both from the list the
 * current desktop service gives. Each call fetches that list anew, and a handle is just a position
 * in it. A handle kept across a change of monitors therefore means whatever now holds that place,
 * or nothing once the list is too short.
 */
#include "platform/desktop/multimon.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/desktop/desktop_service.h"

namespace {

// A monitor's handle is its place in the list, plus one.
HMONITOR HandleOf(std::size_t Index) {
  return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(Index + 1));
}

std::int64_t Overlap(const RECT& A, const RECT& B) {
  const std::int64_t w = std::min(A.right, B.right) - std::max(A.left, B.left);
  const std::int64_t h = std::min(A.bottom, B.bottom) - std::max(A.top, B.top);
  // Both sides must be positive: two gaps of -10 would otherwise multiply to a shared area of 100.
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles: zero when they touch or overlap.
std::int64_t Distance(const RECT& A, const RECT& B) {
  // A ending at 100 and B starting at 150 give 50; spans that meet or overlap give 0.
  const std::int64_t dx = std::max<std::int64_t>({0, B.left - A.right, A.left - B.right});
  const std::int64_t dy = std::max<std::int64_t>({0, B.top - A.bottom, A.top - B.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

HMONITOR MonitorFromRect(const RECT* Rect, DWORD Flags) {
  const std::vector<desktop::Monitor> monitors = desktop::CurrentDesktopService().Monitors();
  if (!Rect || monitors.empty()) return nullptr;
  std::size_t best = 0;
  std::int64_t most = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (const std::int64_t shared = Overlap(*Rect, monitors[i].Bounds); shared > most) {
      most = shared;
      best = i;
    }
  if (most > 0) return HandleOf(best);
  if (Flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  // Nothing overlapped, so best is still 0 and the search starts at 1; on a tie the earlier
  // monitor stays.
  for (std::size_t i = 1; i < monitors.size(); ++i)
    if (Distance(*Rect, monitors[i].Bounds) < Distance(*Rect, monitors[best].Bounds)) best = i;
  return HandleOf(best);
}

BOOL GetMonitorInfoA(HMONITOR Monitor, MONITORINFO* Info) {
  if (!Info || Info->cbSize != sizeof(MONITORINFO)) return 0;
  const std::vector<desktop::Monitor> monitors = desktop::CurrentDesktopService().Monitors();
  const auto index = reinterpret_cast<std::uintptr_t>(Monitor);
  if (index == 0 || index > monitors.size()) return 0;
  const desktop::Monitor& monitor = monitors[index - 1];
  Info->rcMonitor = monitor.Bounds;
  Info->rcWork = monitor.WorkArea;
  Info->dwFlags = monitor.Primary ? MONITORINFOF_PRIMARY : 0;
  return 1;
}

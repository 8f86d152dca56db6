/*
 * Region handles here are numbers that key one process-wide table, not pointers, and must not be
 * dereferenced. CreateRectRgn adds an entry the program owns; SetWindowRgn hands it to a window,
 * after which DeleteObject refuses it and the entry goes when the shape is replaced or removed or
 * the widget is destroyed. The other calls find a form by its handle or ask the current desktop
 * service, while the application's window is only a stored show state.
 */
#include "platform/desktop/winuser.h"

#include <QObject>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/desktop/desktop_service.h"
#include "platform/vcl/application.h"
#include "platform/vcl/qt_bridge.h"

namespace {

struct RegionTable {
  std::unordered_map<std::uintptr_t, QRegion> regions;
  std::unordered_map<HWND, HRGN> windowRegions;  // regions the windows own
  std::unordered_set<HWND> watched;              // windows whose end frees their region
  // Counts up without reuse, so the handle of a freed region finds nothing instead of a newer
  // region. Starting above zero keeps handles distinct from null.
  std::uintptr_t next = 0x100;
};

RegionTable& Regions() {
  static RegionTable table;
  return table;
}

QRegion* FindRegion(HRGN Rgn) {
  auto& regions = Regions().regions;
  const auto it = regions.find(reinterpret_cast<std::uintptr_t>(Rgn));
  return it == regions.end() ? nullptr : &it->second;
}

bool OwnedByWindow(HRGN Rgn) {
  for (const auto& [wnd, rgn] : Regions().windowRegions)
    if (rgn == Rgn) return true;
  return false;
}

void FreeRegion(HRGN Rgn) {
  Regions().regions.erase(reinterpret_cast<std::uintptr_t>(Rgn));
}

int KindOf(const QRegion& Region) {
  if (Region.isEmpty()) return NULLREGION;
  return Region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The application's own window: never on the screen, only its state is kept.
int& ApplicationWindowState() {
  static int state = SW_SHOWNORMAL;
  return state;
}

bool IsApplicationWindow(HWND Wnd) {
  return vcl::Application && Wnd == vcl::Application->Handle();
}

}  // namespace

// Right and Bottom lie outside the region while QRect's corners lie inside, hence the minus one:
// (2, 3, 12, 8) ends at (11, 7) and is 10 wide and 5 high.
HRGN CreateRectRgn(int Left, int Top, int Right, int Bottom) {
  auto& table = Regions();
  const std::uintptr_t id = table.next++;
  // An empty or inverted rectangle makes an empty region.
  const QRect rect = Right > Left && Bottom > Top
                         ? QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1))
                         : QRect();
  table.regions.emplace(id, QRegion(rect));
  return reinterpret_cast<HRGN>(id);
}

int CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, int Mode) {
  QRegion* dest = FindRegion(Dest);
  const QRegion* a = FindRegion(Src1);
  // RGN_COPY ignores Src2, so a null one must not fail the check below. Dest has to exist already;
  // its old content is replaced.
  const QRegion* b = Mode == RGN_COPY ? a : FindRegion(Src2);
  if (!dest || !a || !b) return RGN_ERROR;
  switch (Mode) {
    case RGN_AND:
      *dest = a->intersected(*b);
      break;
    case RGN_OR:
      *dest = a->united(*b);
      break;
    case RGN_XOR:
      *dest = a->xored(*b);
      break;
    case RGN_DIFF:
      *dest = a->subtracted(*b);
      break;
    case RGN_COPY:
      *dest = *a;
      break;
    default:
      return RGN_ERROR;
  }
  return KindOf(*dest);
}

BOOL DeleteObject(HRGN Object) {
  if (!FindRegion(Object) || OwnedByWindow(Object)) return 0;
  FreeRegion(Object);
  return 1;
}

int SetWindowRgn(HWND Wnd, HRGN Rgn, BOOL Redraw) {
  vcl::TCustomForm* form = vcl::detail::FormOfHandle(Wnd);
  if (!form || (Rgn && !FindRegion(Rgn))) return 0;
  QWidget* window = vcl::detail::WidgetOf(form);
  // Window coordinates start at the outer top-left corner, the window manager's frame
  // included; the widget starts inside that frame.
  const QMargins frame = form->Peer().windowFrame;
  // With a frame 4 wide at the left and 24 high at the top, the region's point (4, 24) becomes the
  // widget's (0, 0).
  const QRegion shape = Rgn ? FindRegion(Rgn)->translated(-frame.left(), -frame.top()) : QRegion();
  auto& owned = Regions().windowRegions;
  if (const auto it = owned.find(Wnd); it != owned.end()) {
    FreeRegion(it->second);
    owned.erase(it);
  }
  if (Rgn) owned.emplace(Wnd, Rgn);
  // The insert succeeds only for a window not yet watched, so replacing a shape adds no second
  // connection. The handler looks up whichever region the window owns at its end.
  if (Rgn && Regions().watched.insert(Wnd).second) {
    // The window's region goes with the window.
    QObject::connect(window, &QObject::destroyed, [Wnd] {
      // Without this, a later window with the same handle would not be watched.
      Regions().watched.erase(Wnd);
      auto& regions = Regions().windowRegions;
      if (const auto it = regions.find(Wnd); it != regions.end()) {
        FreeRegion(it->second);
        regions.erase(it);
      }
    });
  }
  if (shape.isEmpty())
    window->clearMask();
  else
    window->setMask(shape);
  desktop::CurrentDesktopService().WindowShaped(*window, shape);
  if (Redraw) window->update();
  return 1;
}

[[gnu::hot]] BOOL ShowWindow(HWND Wnd, int CmdShow) {
  if (IsApplicationWindow(Wnd)) {
    const bool wasVisible = ApplicationWindowState() != SW_HIDE;
    ApplicationWindowState() = CmdShow;
    return wasVisible;
  }
  vcl::TCustomForm* form = vcl::detail::FormOfHandle(Wnd);
  if (!form) return 0;
  // Read before the change, since the answer is the earlier visibility. Any command but SW_HIDE
  // shows the form.
  const bool wasVisible = form->Visible();
  if (CmdShow == SW_HIDE)
    form->Hide();
  else
    form->Show();
  return wasVisible;
}

BOOL IsWindowVisible(HWND Wnd) {
  if (IsApplicationWindow(Wnd)) return ApplicationWindowState() != SW_HIDE;
  const vcl::TCustomForm* form = vcl::detail::FormOfHandle(Wnd);
  return form && form->Visible();
}

BOOL GetCursorPos(POINT* Point) {
  if (!Point) return 0;
  *Point = desktop::CurrentDesktopService().CursorPos();
  return 1;
}

SHORT GetKeyState(int VirtKey) {
  // Only the sign bit is used: the answer is -32768 while the key is down, so a caller tests for a
  // negative value. The low bit stays 0.
  return desktop::CurrentDesktopService().KeyDown(VirtKey) ? static_cast<SHORT>(-0x8000) : 0;
}

int desktop::LiveRegionCount() {
  return static_cast<int>(Regions().regions.size());
}

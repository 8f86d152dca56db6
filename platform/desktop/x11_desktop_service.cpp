#include "platform/desktop/x11_desktop_service.h"

// Qt before X11: the X headers define macros (Bool, Status, None) that Qt's use.
#include <QGuiApplication>
#include <QWidget>
#include <vector>

#include "platform/desktop/notification_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace desktop {
namespace {

Display* QtDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

class X11DesktopService final : public DesktopService {
 public:
  void WindowShowing(QWidget& Window) override {
    Display* display = QtDisplay();
    if (!display) return;
    // Qt keeps these states when it maps the window; no taskbar entry, no pager entry.
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(display, static_cast<::Window>(Window.winId()),
                    XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 2);
    XFlush(display);
  }

  void WindowShaped(QWidget& Window, const QRegion& Shape) override {
    Display* display = QtDisplay();
    if (!display) return;
    const auto window = static_cast<::Window>(Window.winId());
    if (Shape.isEmpty()) {
      XShapeCombineMask(display, window, ShapeInput, 0, 0, 0, ShapeSet);
    } else {
      std::vector<XRectangle> rects;
      for (const QRect& r : Shape)
        rects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                         static_cast<unsigned short>(r.width()),
                         static_cast<unsigned short>(r.height())});
      // The bounding shape comes with the widget's mask; a press outside the input shape
      // goes to the window behind.
      XShapeCombineRectangles(display, window, ShapeInput, 0, 0, rects.data(),
                              static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }
    XFlush(display);
  }

  bool NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data) override {
    return area_.Notify(Message, Data);
  }

 private:
  NotificationArea area_;
};

}  // namespace

std::unique_ptr<DesktopService> CreateX11DesktopService() {
  return std::make_unique<X11DesktopService>();
}

}  // namespace desktop

#include "platform/desktop/x11_desktop_service.h"

// Qt before X11: the X headers define macros (Bool, Status, None) that Qt's use.
#include <QWidget>
#include <vector>

#include "platform/desktop/notification_area.h"
#include "platform/desktop/qt_xcb.h"
#include "platform/desktop/sway_placement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/shape.h>

namespace desktop {
namespace {

class X11DesktopService final : public DesktopService {
 public:
  void WindowShowing(QWidget& Window) override {
    Display* display = QtDisplay();
    if (!display) return;
    // Qt keeps these states when it maps the window; no taskbar entry, no pager entry.
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    const auto window = static_cast<::Window>(Window.winId());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    // A frameless form is a tool window: tiling window managers (sway, i3) float a
    // utility window at the place and size it asks for, where they tile a normal one.
    if (Window.windowFlags() & Qt::FramelessWindowHint) {
      const Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                      32, PropModeReplace, reinterpret_cast<const unsigned char*>(&utility), 1);
    }
    XFlush(display);
  }

  void WindowPlaced(QWidget& Window) override {
    if (!sway_ || !(Window.windowFlags() & Qt::FramelessWindowHint)) return;
    const qreal ratio = Window.devicePixelRatioF();
    sway_->Place(static_cast<unsigned long>(Window.winId()), qRound(Window.x() * ratio),
                 qRound(Window.y() * ratio));
  }

  void WindowShaped(QWidget& Window, const QRegion& Shape) override {
    xcb_connection_t* connection = QtConnection();
    if (!connection) return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) return;
    const auto window = static_cast<xcb_window_t>(Window.winId());
    if (Shape.isEmpty()) {
      xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0,
                     XCB_PIXMAP_NONE);
    } else {
      std::vector<xcb_rectangle_t> rects;
      for (const QRect& r : Shape)
        rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                         static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
      // The bounding shape comes with the widget's mask; a press outside the input shape
      // goes to the window behind.
      xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                           XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                           static_cast<uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(connection);
  }

  bool NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data) override {
    return area_.Notify(Message, Data);
  }

 private:
  NotificationArea area_;
  const std::unique_ptr<SwayPlacement> sway_ = ConnectSwayPlacement();
};

}  // namespace

std::unique_ptr<DesktopService> CreateX11DesktopService() {
  return std::make_unique<X11DesktopService>();
}

}  // namespace desktop

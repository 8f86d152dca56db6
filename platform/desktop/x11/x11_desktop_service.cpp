#include "platform/desktop/x11/x11_desktop_service.h"

// Qt before X11: the X headers define macros (Bool, Status, None) that Qt's use.
#include <QWidget>
#include <utility>
#include <vector>

#include "platform/desktop/x11/qt_xcb.h"
#include "platform/desktop/x11/sway_placement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/shape.h>

namespace desktop {
namespace {

// A region in the widget's pixels as X rectangles in device pixels. Each edge is scaled
// and rounded on its own, as Qt places the widgets, so rectangles that meet keep meeting.
std::vector<xcb_rectangle_t> DeviceRectangles(const QRegion& Region, qreal Ratio) {
  const auto device = [Ratio](int Edge) { return qRound(Edge * Ratio); };
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : Region) {
    const int left = device(r.x()), top = device(r.y());
    const int right = device(r.x() + r.width()), bottom = device(r.y() + r.height());
    if (right > left && bottom > top)
      rects.push_back({static_cast<int16_t>(left), static_cast<int16_t>(top),
                       static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)});
  }
  return rects;
}

class X11DesktopService final : public DesktopService {
 public:
  explicit X11DesktopService(NotifyIconHandler NotifyIcon) : notify_icon_(std::move(NotifyIcon)) {}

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
      for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_PIXMAP_NONE);
    } else {
      const std::vector<xcb_rectangle_t> rects =
          DeviceRectangles(Shape, Window.devicePixelRatioF());
      // What is drawn and what takes the pointer are one region, set here in the X
      // server's pixels: a press outside it goes to the window behind.
      for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window,
                             0, 0, static_cast<uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(connection);
  }

  void KeepAbove(QWidget& Window) override {
    xcb_connection_t* connection = QtConnection();
    if (!connection) return;
    // A mapped window's state changes by a request to the window manager (EWMH).
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(Window.winId());
    request.type = InternAtom("_NET_WM_STATE");
    request.data.data32[0] = 1;  // add
    request.data.data32[1] = InternAtom("_NET_WM_STATE_ABOVE");
    request.data.data32[3] = 1;  // from an application
    xcb_send_event(connection, 0, QtRootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
  }

  bool NotifyIcon(DWORD Message, const NOTIFYICONDATAA& Data) override {
    return notify_icon_(Message, Data);
  }

 private:
  const NotifyIconHandler notify_icon_;
  const std::unique_ptr<SwayPlacement> sway_ = ConnectSwayPlacement();
};

}  // namespace

std::unique_ptr<DesktopService> CreateX11DesktopService(NotifyIconHandler NotifyIcon) {
  return std::make_unique<X11DesktopService>(std::move(NotifyIcon));
}

}  // namespace desktop

/*
 * Reaches Qt's X connection through the application's native interface, asked afresh on each call
 * and never closed here. Window attributes and atoms are fetched with a blocking round trip to the
 * server. An XcbEventFilter passes raw events from Qt's dispatcher to its handler and returns the
 * handler's verdict.
 */
#include "platform/desktop/x11/qt_xcb.h"

// Qt before X11: the X headers define macros (Bool, Status, None) that Qt's use.
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <utility>

#include <X11/Xlib.h>

namespace desktop {
namespace {

QNativeInterface::QX11Application* X11() {
  return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

}  // namespace

xcb_connection_t* QtConnection() {
  auto* x11 = X11();
  return x11 ? x11->connection() : nullptr;
}

Display* QtDisplay() {
  auto* x11 = X11();
  return x11 ? x11->display() : nullptr;
}

xcb_window_t QtRootWindow() {
  Display* display = QtDisplay();
  return display ? static_cast<xcb_window_t>(DefaultRootWindow(display)) : 0;
}

XcbEventFilter::XcbEventFilter(Handler AHandler) : handler_(std::move(AHandler)) {
  // The application must exist by now: without one the filter is not installed, now or later.
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installNativeEventFilter(this);
}

// The base class takes the filter out of the event dispatcher.
XcbEventFilter::~XcbEventFilter() = default;

bool XcbEventFilter::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  // Message points to an xcb event only under this type name, and the cast below relies on that.
  if (EventType != "xcb_generic_event_t" || Message == nullptr) return false;
  return handler_(*static_cast<const xcb_generic_event_t*>(Message));
}

void SelectMoreEvents(xcb_window_t Window, uint32_t Mask) {
  xcb_connection_t* connection = QtConnection();
  if (!connection || Window == 0) return;
  const auto attributes = Owned(xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, Window), nullptr));
  if (!attributes) return;  // the window is gone
  // The server replaces this client's whole mask, so the new bits are joined to the current ones:
  // 0x1 selected and 0x4 asked for gives 0x5.
  const uint32_t mask = attributes->your_event_mask | Mask;
  xcb_change_window_attributes(connection, Window, XCB_CW_EVENT_MASK, &mask);
}

xcb_atom_t InternAtom(const char* Name) {
  xcb_connection_t* connection = QtConnection();
  if (!connection) return 0;
  // The 0 is only_if_exists: a name the server does not know yet is created rather than answered
  // with no atom.
  const auto reply = Owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(Name)), Name),
      nullptr));
  return reply ? reply->atom : 0;
}

}  // namespace desktop

/*
 * Holds the one installed desktop service and supplies the default behaviour from Qt alone.
 * Installing a service swaps the holder and sets the toolkit's window hooks, which look up the
 * current service whenever they fire, so they follow later replacements too. The base class
 * ignores window events and has no notification area, but answers cursor, modifier and monitor
 * queries.
 */
#include "platform/desktop/desktop_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "platform/vcl/application.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/qt_bridge.h"

namespace desktop {
namespace {

// Created on first use, so it does not depend on the order in which static objects are
// initialized.
std::unique_ptr<DesktopService>& Installed() {
  static std::unique_ptr<DesktopService> service = std::make_unique<DesktopService>();
  return service;
}

}  // namespace

void DesktopService::WindowShowing(QWidget&) {}

void DesktopService::WindowPlaced(QWidget&) {}

void DesktopService::WindowShaped(QWidget&, const QRegion&) {}

void DesktopService::KeepAbove(QWidget&) {}

POINT DesktopService::CursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

// Asks the window system for the state now instead of using that of the last event handled. Keys
// other than these three read as up.
bool DesktopService::KeyDown(int VirtKey) {
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  switch (VirtKey) {
    case VK_SHIFT:
      return held & Qt::ShiftModifier;
    case VK_CONTROL:
      return held & Qt::ControlModifier;
    case VK_MENU:
      return held & Qt::AltModifier;
    default:
      return false;
  }
}

std::vector<Monitor> DesktopService::Monitors() {
  const auto rect = [](const QRect& r) {
    // RECT's right and bottom lie just outside the area, while QRect::right() is the last pixel
    // inside: left 0 and width 1920 must give 1920, not 1919.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  };
  std::vector<Monitor> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Qt's screen rectangles and window places share one coordinate system at every scale.
  for (const QScreen* screen : QGuiApplication::screens()) {
    const Monitor monitor{rect(screen->geometry()), rect(screen->availableGeometry()),
                          screen == primary};
    // Keeps the promise that the primary monitor comes first, whatever order Qt lists them in; the
    // others keep Qt's order.
    if (monitor.Primary)
      monitors.insert(monitors.begin(), monitor);
    else
      monitors.push_back(monitor);
  }
  return monitors;
}

bool DesktopService::NotifyIcon(DWORD, const NOTIFYICONDATAA&) {
  return false;
}

std::unique_ptr<DesktopService> InstallDesktopService(std::unique_ptr<DesktopService> Service) {
  // Keeps the holder from becoming null, since CurrentDesktopService dereferences it unchecked.
  if (!Service) Service = std::make_unique<DesktopService>();
  vcl::detail::SetFormShowingHook(
      [](QWidget& Window) { CurrentDesktopService().WindowShowing(Window); });
  vcl::detail::SetFormPlacedHook(
      [](QWidget& Window) { CurrentDesktopService().WindowPlaced(Window); });
  vcl::detail::SetBoxShownHook([](QWidget& Window) { CurrentDesktopService().KeepAbove(Window); });
  return std::exchange(Installed(), std::move(Service));
}

DesktopService& CurrentDesktopService() {
  return *Installed();
}

// Utility windows get the message first, the main form last. Without an application or a main
// form, only the utility windows get it.
void BroadcastToTopLevel(UINT Msg, WPARAM WParam, LPARAM LParam) {
  for (HWND wnd : vcl::TopLevelUtilityWindows())
    vcl::DispatchGuarded([&] { vcl::SendMessage(wnd, Msg, WParam, LParam); });
  if (vcl::Application)
    if (vcl::TCustomForm* main = vcl::Application->MainForm())
      vcl::DispatchGuarded([&] { main->Perform(Msg, WParam, LParam); });
}

}  // namespace desktop

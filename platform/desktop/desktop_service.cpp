#include "platform/desktop/desktop_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <utility>

#include "platform/vcl/application.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/qt_bridge.h"

namespace desktop {
namespace {

std::unique_ptr<DesktopService>& Installed() {
  static std::unique_ptr<DesktopService> service = std::make_unique<DesktopService>();
  return service;
}

}  // namespace

void DesktopService::WindowShowing(QWidget&) {}

void DesktopService::WindowPlaced(QWidget&) {}

void DesktopService::WindowShaped(QWidget&, const QRegion&) {}

POINT DesktopService::CursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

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

bool DesktopService::NotifyIcon(DWORD, const NOTIFYICONDATAA&) {
  return false;
}

std::unique_ptr<DesktopService> InstallDesktopService(std::unique_ptr<DesktopService> Service) {
  if (!Service) Service = std::make_unique<DesktopService>();
  vcl::detail::SetFormShowingHook(
      [](QWidget& Window) { CurrentDesktopService().WindowShowing(Window); });
  vcl::detail::SetFormPlacedHook(
      [](QWidget& Window) { CurrentDesktopService().WindowPlaced(Window); });
  return std::exchange(Installed(), std::move(Service));
}

DesktopService& CurrentDesktopService() {
  return *Installed();
}

void BroadcastToTopLevel(UINT Msg, WPARAM WParam, LPARAM LParam) {
  for (HWND wnd : vcl::TopLevelUtilityWindows())
    vcl::DispatchGuarded([&] { vcl::SendMessage(wnd, Msg, WParam, LParam); });
  if (vcl::Application)
    if (vcl::TCustomForm* main = vcl::Application->MainForm())
      vcl::DispatchGuarded([&] { main->Perform(Msg, WParam, LParam); });
}

}  // namespace desktop

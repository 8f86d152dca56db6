#include "platform/desktop/x11_desktop.h"

#include <QGuiApplication>
#include <memory>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/keys/session_hot_keys.h"
#include "platform/desktop/keys/x11_hotkeys.h"
#include "platform/desktop/session/dbus_power.h"
#include "platform/desktop/session/session_end.h"
#include "platform/desktop/session/shutdown_delay.h"
#include "platform/desktop/session_manager_client.h"
#include "platform/desktop/tray/notification_area.h"
#include "platform/desktop/x11/x11_desktop_service.h"
#include "platform/desktop/x11/x11_screen.h"

namespace desktop {

void InstallX11Desktop() {
  // The shared bus connections, driven by hand before the application object was made,
  // are driven by its event loop from here on: answers, served calls and watches.
  BusConnection::Session().AttachToLoop();
  BusConnection::System().AttachToLoop();
  // Signals, the session manager and logind end the session with or without a display.
  InstallSessionEndWatcher();
  ConnectSessionManager();
  HoldShutdownDelay();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // Each service's X11 backend is installed here, one line each.
  // The notification area lives as long as the desktop service that answers for it.
  auto area = std::make_shared<NotificationArea>();
  InstallDesktopService(CreateX11DesktopService(
      [area](DWORD Message, const NOTIFYICONDATAA& Data) { return area->Notify(Message, Data); }));
  InstallScreenService(CreateX11ScreenService());
  InstallHotKeyService(CreateSessionHotKeys(CreateX11HotKeys()));
  InstallPowerService(CreateDBusPower());
}

}  // namespace desktop

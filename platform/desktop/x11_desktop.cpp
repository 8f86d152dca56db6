#include "platform/desktop/x11_desktop.h"

#include <QGuiApplication>

#include "platform/desktop/dbus_power.h"
#include "platform/desktop/session_end.h"
#include "platform/desktop/session_hot_keys.h"
#include "platform/desktop/session_manager_client.h"
#include "platform/desktop/shutdown_delay.h"
#include "platform/desktop/x11_desktop_service.h"
#include "platform/desktop/x11_hotkeys.h"
#include "platform/desktop/x11_screen.h"

namespace desktop {

void InstallX11Desktop() {
  // Signals, the session manager and logind end the session with or without a display.
  InstallSessionEndWatcher();
  ConnectSessionManager();
  HoldShutdownDelay();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // Each service's X11 backend is installed here, one line each.
  InstallDesktopService(CreateX11DesktopService());
  InstallScreenService(CreateX11ScreenService());
  InstallHotKeyService(CreateSessionHotKeys(CreateX11HotKeys()));
  InstallPowerService(CreateDBusPower());
}

}  // namespace desktop

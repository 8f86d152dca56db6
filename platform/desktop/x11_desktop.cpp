#include "platform/desktop/x11_desktop.h"

#include <QGuiApplication>

#include "platform/desktop/x11_screen.h"

namespace desktop {

void InstallX11Desktop() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // Each service's X11 backend is installed here, one line each.
  InstallScreenService(CreateX11ScreenService());
}

}  // namespace desktop

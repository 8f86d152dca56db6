// The freedesktop notification area as the shell's icon list: each icon is an item on
// the session bus where a StatusNotifierWatcher runs, else a window of ours docked into
// the XEmbed tray (the system tray protocol) of the screen.
#pragma once

#include <memory>

#include "platform/desktop/shellapi.h"
#include "platform/desktop/tray/sni_tray.h"

namespace desktop {

class NotificationArea {
 public:
  NotificationArea();
  ~NotificationArea();
  NotificationArea(const NotificationArea&) = delete;
  NotificationArea& operator=(const NotificationArea&) = delete;

  // NIM_ADD, NIM_MODIFY, NIM_DELETE.
  bool Notify(DWORD Message, const NOTIFYICONDATAA& Data);

 private:
  class Host;
  std::unique_ptr<Host> host_;
  std::unique_ptr<SniTray> sni_;
  // The watcher went and no icon has been added anywhere since.
  bool sniLost_ = false;
};

}  // namespace desktop

// The notification area of desktops that host StatusNotifierItems over D-Bus: each icon
// is an item of its own on the session bus, registered with the desktop's watcher.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/desktop/shellapi.h"

class QDBusServiceWatcher;
class QTimer;

namespace desktop {

class SniTray {
 public:
  enum class Watcher {
    kAppeared,   // a watcher took its name, or another process took it over: icons can
                 // be added (again)
    kVanished,   // the watcher went, and its icons with it
    kStayedAway  // no watcher came back within a few seconds of kVanished
  };
  using WatcherChanged = std::function<void(Watcher)>;
  // The watcher refused an icon, or did not answer its registration in time: the icon
  // is gone from the bus; the record is its last state, for another home.
  using IconRefused = std::function<void(const NOTIFYICONDATAA&)>;

  SniTray(WatcherChanged Changed, IconRefused Refused);
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // A watcher runs on the session bus and tells that it has a host showing items, and
  // it is not one that refused an icon. Asks the bus with a short deadline: an error or
  // no answer in time means no watcher.
  bool Available();

  // NIM_ADD, NIM_MODIFY, NIM_DELETE on the icon (hWnd, uID).
  bool Add(const NOTIFYICONDATAA& Data);
  bool Modify(const NOTIFYICONDATAA& Data);
  bool Delete(const NOTIFYICONDATAA& Data);
  bool Holds(const NOTIFYICONDATAA& Data) const;

 private:
  class Item;
  using IconKey = std::pair<HWND, UINT>;

  static IconKey Key(const NOTIFYICONDATAA& Data) { return {Data.hWnd, Data.uID}; }
  void Refuse(const IconKey& Key, unsigned Number, const QString& Why);

  WatcherChanged changed_;
  IconRefused refused_;
  // The unique bus name of the watcher now asked, and of one that refused an icon.
  QString owner_;
  QString refusedBy_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::unique_ptr<QTimer> grace_;
  std::map<IconKey, std::unique_ptr<Item>> items_;
  unsigned next_ = 0;
};

// An item's picture: the pixels as 32-bit ARGB words, each in network byte order.
QByteArray SniArgb(const QImage& Image);

}  // namespace desktop

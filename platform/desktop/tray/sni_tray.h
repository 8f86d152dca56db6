// The notification area of desktops that host StatusNotifierItems over D-Bus: each icon
// is an item of its own on the session bus, registered with the desktop's watcher.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/shellapi.h"

class QTimer;

namespace desktop {

class SniTray {
 public:
  enum class Watcher {
    kAppeared,   // a watcher took its name, or another process took it over, and has
                 // said whether a host shows items; or a host came to the watcher:
                 // icons can be added (again)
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

  // A watcher runs on the session bus and has said that a host shows items, and it is
  // not one that refused an icon. Answered from what the bus last told, without asking.
  bool Available() const;

  // NIM_ADD, NIM_MODIFY, NIM_DELETE on the icon (hWnd, uID).
  bool Add(const NOTIFYICONDATAA& Data);
  bool Modify(const NOTIFYICONDATAA& Data);
  bool Delete(const NOTIFYICONDATAA& Data);
  bool Holds(const NOTIFYICONDATAA& Data) const;

 private:
  class Item;
  using IconKey = std::pair<HWND, UINT>;

  static IconKey Key(const NOTIFYICONDATAA& Data) { return {Data.hWnd, Data.uID}; }
  void OwnerChanged(const std::string& Owner);
  void AskForHost();
  void HostAnswered(const BusReply& Reply);
  void Refuse(const IconKey& Key, unsigned Number, const std::string& Why);

  WatcherChanged changed_;
  IconRefused refused_;
  // The unique bus name of the watcher that runs, and of one that refused an icon.
  std::string owner_;
  std::string refusedBy_;
  // The watcher's word that a host shows its items.
  bool hostRegistered_ = false;
  // A watcher came: kAppeared once it has said whether a host is there.
  bool announce_ = false;
  std::unique_ptr<QTimer> grace_;
  std::map<IconKey, std::unique_ptr<Item>> items_;
  unsigned next_ = 0;
  // Last, so that they go first: no answer reaches a tray half gone.
  BusSlot asking_;
  BusSlot hosts_;
  BusSlot ownerWatch_;
};

}  // namespace desktop

#include "platform/desktop/tray/notification_area.h"

#include <QTimer>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/desktop/desktop_service.h"
#include "platform/desktop/tray/tray_icon_window.h"
#include "platform/desktop/x11/qt_xcb.h"

#include <xcb/xcb.h>

namespace desktop {
namespace {

constexpr uint32_t kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t kXEmbedMapped = 1;
// WM_NORMAL_HINTS: its flags for a minimum and a base size, and where those sit.
constexpr uint32_t kMinSizeFlag = 1u << 4;
constexpr uint32_t kBaseSizeFlag = 1u << 8;
constexpr std::size_t kMinSizeAt = 5, kBaseSizeAt = 15, kSizeHintsLength = 18;
// A restarted notification area usually comes back within this time.
constexpr int kGraceMs = 3000;
// A tray that has not taken an icon in within this time is taken for none.
constexpr int kDockMs = 3000;

void SetProperty(xcb_connection_t* Connection, xcb_window_t Window, xcb_atom_t Property,
                 xcb_atom_t Type, uint8_t Format, uint32_t Length, const void* Data) {
  xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, Window, Property, Type, Format, Length,
                      Data);
}

}  // namespace

// Watches the screen's tray selection on Qt's connection and docks the icons.
class NotificationArea::Host {
 public:
  Host()
      : connection_(QtConnection()),
        root_(QtRootWindow()),
        filter_([this](const xcb_generic_event_t& Event) {
          Look(Event);
          return false;  // Qt needs these events as well
        }) {
    if (!connection_ || root_ == 0) return;
    int screen = 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; it.rem && it.data->root != root_; xcb_screen_next(&it)) ++screen;
    selection_ = InternAtom(("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str());
    opcode_ = InternAtom("_NET_SYSTEM_TRAY_OPCODE");
    manager_ = InternAtom("MANAGER");
    xembedInfo_ = InternAtom("_XEMBED_INFO");
    // A tray that takes the selection announces itself on the root window.
    SelectMoreEvents(root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const auto owner = Owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    WatchTray(owner ? owner->owner : 0);
    grace_.setSingleShot(true);
    grace_.setInterval(kGraceMs);
    QObject::connect(&grace_, &QTimer::timeout, [] { BroadcastToTopLevel(WM_TASKBARGONE, 0, 0); });
  }

  ~Host() { icons_.clear(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Add(const NOTIFYICONDATAA& Data) {
    if (!connection_ || tray_ == 0 || icons_.count(Key(Data))) return false;
    auto icon = std::make_unique<TrayIconWindow>(Data);
    const auto window = static_cast<xcb_window_t>(icon->winId());
    const IconKey key = Key(Data);
    static constexpr char kClass[] = "tarnwick-tray\0TarnwickTray";  // instance, class
    SetProperty(connection_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    // Qt writes these hints only when it maps the window; the tray reads them now.
    std::array<uint32_t, kSizeHintsLength> hints{};
    hints[0] = kMinSizeFlag | kBaseSizeFlag;
    hints[kMinSizeAt] = hints[kBaseSizeAt] = static_cast<uint32_t>(icon->minimumWidth());
    hints[kMinSizeAt + 1] = hints[kBaseSizeAt + 1] = static_cast<uint32_t>(icon->minimumHeight());
    SetProperty(connection_, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                hints.size(), hints.data());
    const uint32_t info[] = {0, kXEmbedMapped};
    SetProperty(connection_, window, xembedInfo_, xembedInfo_, 32, 2, info);
    // The icon is shown once the tray has taken it in (ReparentNotify), never as a
    // window of its own on the desktop.
    SelectMoreEvents(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.window = tray_;
    request.type = opcode_;
    request.format = 32;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = window;
    xcb_send_event(connection_, 0, tray_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection_);
    icons_.emplace(key, Icon{std::move(icon), false});
    QTimer::singleShot(kDockMs, &grace_, [this, key, window] { DockDeadline(key, window); });
    return true;
  }

  bool Modify(const NOTIFYICONDATAA& Data) {
    const auto it = icons_.find(Key(Data));
    if (it == icons_.end()) return false;
    it->second.Window->Update(Data);
    return true;
  }

  bool Delete(const NOTIFYICONDATAA& Data) { return icons_.erase(Key(Data)) > 0; }
  bool Holds(const NOTIFYICONDATAA& Data) const { return icons_.count(Key(Data)) > 0; }
  // Every icon goes; their owners add them again on WM_TASKBARCREATED.
  void DropIcons() { icons_.clear(); }

 private:
  using IconKey = std::pair<HWND, UINT>;
  static IconKey Key(const NOTIFYICONDATAA& Data) { return {Data.hWnd, Data.uID}; }

  struct Icon {
    std::unique_ptr<TrayIconWindow> Window;
    bool Docked;  // the tray has taken it in
  };

  void WatchTray(xcb_window_t Tray) {
    tray_ = Tray;
    if (tray_ != 0) SelectMoreEvents(tray_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_flush(connection_);
  }

  // Events come while Qt handles its own; what they lead to (windows made, shown or
  // destroyed, messages broadcast) waits for the event loop, in their order. Any client
  // can send any event: a tray's announcement is checked with the server, and a window's
  // fate is taken only from the server itself (no send-event bit).
  void Look(const xcb_generic_event_t& Event) {
    const bool sent = Event.response_type & 0x80;
    switch (EventType(Event)) {
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(Event);
        if (message.type != manager_ || message.format != 32 ||
            message.data.data32[1] != selection_)
          return;
        Later([this] { TrayAnnounced(); });
        return;
      }
      case XCB_DESTROY_NOTIFY: {
        if (sent) return;
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(Event);
        const xcb_window_t window = destroyed.window;
        Later([this, window] {
          if (tray_ != 0 && window == tray_) TrayWent();
        });
        return;
      }
      case XCB_REPARENT_NOTIFY: {
        if (sent) return;
        const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(Event);
        const xcb_window_t window = reparent.window, parent = reparent.parent;
        Later([this, window, parent] { ShowDocked(window, parent); });
        return;
      }
      default:
        return;
    }
  }

  template <typename Action>
  void Later(Action&& AAction) {
    QMetaObject::invokeMethod(&grace_, std::forward<Action>(AAction), Qt::QueuedConnection);
  }

  // The selection's owner as the server knows it is the tray, whatever the message named.
  void TrayAnnounced() {
    const auto owner = Owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    if (!owner || owner->owner == 0 || owner->owner == tray_) return;
    TrayCame(owner->owner);
  }

  void TrayCame(xcb_window_t Tray) {
    WatchTray(Tray);
    grace_.stop();
    BroadcastToTopLevel(WM_TASKBARCREATED, 0, 0);
  }

  void TrayWent() {
    // The icons went with the tray; icons on the session bus are not affected.
    const bool lost = !icons_.empty();
    tray_ = 0;
    icons_.clear();
    if (lost) grace_.start();
  }

  void ShowDocked(xcb_window_t Window, xcb_window_t Parent) {
    for (auto& [key, icon] : icons_) {
      if (static_cast<xcb_window_t>(icon.Window->winId()) != Window) continue;
      if (Parent == root_) {
        icon.Window->hide();
      } else {
        icon.Docked = true;
        icon.Window->show();
      }
    }
  }

  // An icon the tray never took in is as good as no notification area: it goes, and a
  // window hidden behind it comes back.
  void DockDeadline(const IconKey& Key, xcb_window_t Window) {
    const auto it = icons_.find(Key);
    if (it == icons_.end() || it->second.Docked ||
        static_cast<xcb_window_t>(it->second.Window->winId()) != Window)
      return;
    std::fprintf(stderr, "tarnwick: the notification area did not take the icon in within %d s\n",
                 kDockMs / 1000);
    icons_.erase(it);
    BroadcastToTopLevel(WM_TASKBARGONE, 0, 0);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t selection_ = 0, opcode_ = 0, manager_ = 0, xembedInfo_ = 0;
  xcb_window_t tray_ = 0;
  QTimer grace_;
  std::map<IconKey, Icon> icons_;
  XcbEventFilter filter_;
};

NotificationArea::NotificationArea() : host_(std::make_unique<Host>()) {
  sni_ = std::make_unique<SniTray>(
      [this](SniTray::Watcher Change) {
        if (Change == SniTray::Watcher::kStayedAway) {
          if (sniLost_) BroadcastToTopLevel(WM_TASKBARGONE, 0, 0);
          return;
        }
        // Icons go to the new watcher, or to the XEmbed tray when the watcher went.
        sniLost_ = Change == SniTray::Watcher::kVanished;
        // The watcher's word comes after the start's first icons: those the XEmbed tray
        // took meanwhile move to the watcher too.
        if (Change == SniTray::Watcher::kAppeared && sni_->Available()) host_->DropIcons();
        BroadcastToTopLevel(WM_TASKBARCREATED, 0, 0);
      },
      [this](const NOTIFYICONDATAA& Data) {
        // An icon the watcher would not take goes to the XEmbed tray; with none there,
        // nothing could bring a hidden window back.
        if (!host_->Add(Data)) BroadcastToTopLevel(WM_TASKBARGONE, 0, 0);
      });
}
NotificationArea::~NotificationArea() = default;

bool NotificationArea::Notify(DWORD Message, const NOTIFYICONDATAA& Data) {
  switch (Message) {
    case NIM_ADD: {
      if (sni_->Holds(Data) || host_->Holds(Data)) return false;
      const bool added = (sni_->Available() && sni_->Add(Data)) || host_->Add(Data);
      if (added) sniLost_ = false;
      return added;
    }
    case NIM_MODIFY:
      return sni_->Modify(Data) || host_->Modify(Data);
    case NIM_DELETE:
      return sni_->Delete(Data) || host_->Delete(Data);
    default:
      return false;
  }
}

}  // namespace desktop

#include "platform/desktop/notification_area.h"

// Qt before X11: the X headers define macros (Bool, Status, None) that Qt's use.
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <string>
#include <utility>

#include "platform/desktop/desktop_service.h"
#include "platform/desktop/tray_icon_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop {
namespace {

constexpr long kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedMapped = 1;
// A restarted notification area usually comes back within this time.
constexpr int kGraceMs = 3000;

Display* QtDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace

// Watches the screen's tray selection on a connection of its own and docks the icons.
class NotificationArea::Host {
 public:
  Host() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
    selection_ = XInternAtom(display_, name.c_str(), False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    manager_ = XInternAtom(display_, "MANAGER", False);
    xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
    // A tray that takes the selection announces itself on the root window.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
    WatchTray(XGetSelectionOwner(display_, selection_));
    notifier_ =
        std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    grace_.setSingleShot(true);
    grace_.setInterval(kGraceMs);
    QObject::connect(&grace_, &QTimer::timeout, [] { BroadcastToTopLevel(WM_TASKBARGONE, 0, 0); });
  }

  ~Host() {
    icons_.clear();
    notifier_.reset();
    if (display_) XCloseDisplay(display_);
  }

  bool Add(const NOTIFYICONDATAA& Data) {
    if (!display_ || tray_ == 0 || icons_.count(Key(Data))) return false;
    auto icon = std::make_unique<TrayIconWindow>(Data);
    const auto window = static_cast<Window>(icon->winId());
    // Our connection must see the window that Qt's connection made.
    if (Display* qt = QtDisplay()) XSync(qt, False);
    XClassHint hint{const_cast<char*>("tarnwick-tray"), const_cast<char*>("TarnwickTray")};
    XSetClassHint(display_, window, &hint);
    // Qt writes these hints only when it maps the window; the tray reads them now.
    XSizeHints* sizeHints = XAllocSizeHints();
    sizeHints->flags = PMinSize | PBaseSize;
    sizeHints->min_width = sizeHints->base_width = icon->minimumWidth();
    sizeHints->min_height = sizeHints->base_height = icon->minimumHeight();
    XSetWMNormalHints(display_, window, sizeHints);
    XFree(sizeHints);
    const long info[] = {0, kXEmbedMapped};
    XChangeProperty(display_, window, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    // The icon is shown once the tray has taken it in (ReparentNotify), never as a
    // window of its own on the desktop.
    XSelectInput(display_, window, StructureNotifyMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = tray_;
    request.xclient.message_type = opcode_;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kRequestDock;
    request.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, tray_, False, NoEventMask, &request);
    XFlush(display_);
    icons_.emplace(Key(Data), std::move(icon));
    return true;
  }

  bool Modify(const NOTIFYICONDATAA& Data) {
    const auto it = icons_.find(Key(Data));
    if (it == icons_.end()) return false;
    it->second->Update(Data);
    return true;
  }

  bool Delete(const NOTIFYICONDATAA& Data) { return icons_.erase(Key(Data)) > 0; }
  bool Holds(const NOTIFYICONDATAA& Data) const { return icons_.count(Key(Data)) > 0; }

 private:
  using IconKey = std::pair<HWND, UINT>;
  static IconKey Key(const NOTIFYICONDATAA& Data) { return {Data.hWnd, Data.uID}; }

  void WatchTray(Window Tray) {
    tray_ = Tray;
    if (tray_ != 0) XSelectInput(display_, tray_, StructureNotifyMask);
    XFlush(display_);
  }

  void Drain() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.message_type == manager_ &&
          static_cast<Atom>(event.xclient.data.l[1]) == selection_) {
        WatchTray(static_cast<Window>(event.xclient.data.l[2]));
        grace_.stop();
        BroadcastToTopLevel(WM_TASKBARCREATED, 0, 0);
      } else if (event.type == DestroyNotify && tray_ != 0 &&
                 event.xdestroywindow.window == tray_) {
        // The icons went with the tray; icons on the session bus are not affected.
        const bool lost = !icons_.empty();
        tray_ = 0;
        icons_.clear();
        if (lost) grace_.start();
      } else if (event.type == ReparentNotify) {
        ShowDocked(event.xreparent.window, event.xreparent.parent);
      }
    }
  }

  void ShowDocked(Window Icon, Window Parent) {
    for (auto& [key, icon] : icons_) {
      if (static_cast<Window>(icon->winId()) != Icon) continue;
      if (Parent == DefaultRootWindow(display_))
        icon->hide();
      else
        icon->show();
    }
  }

  Display* display_;
  Atom selection_ = 0, opcode_ = 0, manager_ = 0, xembedInfo_ = 0;
  Window tray_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer grace_;
  std::map<IconKey, std::unique_ptr<TrayIconWindow>> icons_;
};

NotificationArea::NotificationArea() : host_(std::make_unique<Host>()) {
  sni_ = std::make_unique<SniTray>([this](SniTray::Watcher Change) {
    if (Change == SniTray::Watcher::kStayedAway) {
      if (sniLost_) BroadcastToTopLevel(WM_TASKBARGONE, 0, 0);
      return;
    }
    // Icons go to the new watcher, or to the XEmbed tray when the watcher went.
    sniLost_ = Change == SniTray::Watcher::kVanished;
    BroadcastToTopLevel(WM_TASKBARCREATED, 0, 0);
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

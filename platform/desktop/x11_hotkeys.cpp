#include "platform/desktop/x11_hotkeys.h"

#include <QSocketNotifier>
#include <utility>
#include <vector>

#include "platform/vcl/messages.h"

// Xlib last: its macros (Bool, Status, None) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace desktop {
namespace {

KeySym KeySymOf(UINT VirtKey) {
  switch (VirtKey) {
    case VK_INSERT:
      return XK_Insert;
    case VK_F9:
      return XK_F9;
    case VK_F10:
      return XK_F10;
    case VK_F11:
      return XK_F11;
    case VK_F12:
      return XK_F12;
    default:
      return NoSymbol;
  }
}

unsigned XModifiersOf(UINT Modifiers) {
  unsigned mask = 0;
  if (Modifiers & MOD_ALT) mask |= Mod1Mask;
  if (Modifiers & MOD_CONTROL) mask |= ControlMask;
  if (Modifiers & MOD_SHIFT) mask |= ShiftMask;
  return mask;
}

// Xlib's error handler is process-wide: this one is in place only around our own grabs
// and counts the errors of our connection, passing any other on.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    active_ = this;
    previous_ = XSetErrorHandler(&Handle);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether a request since the last look failed.
  bool Failed() {
    XSync(display_, False);
    return std::exchange(errors_, 0) > 0;
  }

 private:
  static int Handle(Display* display, XErrorEvent* event) {
    if (active_ && display == active_->display_) {
      ++active_->errors_;
      return 0;
    }
    return active_ && active_->previous_ ? active_->previous_(display, event) : 0;
  }

  static inline ErrorTrap* active_ = nullptr;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  int errors_ = 0;
};

class X11HotKeys final : public HotKeyService {
 public:
  explicit X11HotKeys(Display* display)
      : display_(display),
        root_(DefaultRootWindow(display)),
        notifier_(ConnectionNumber(display), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Drain(); });
  }
  ~X11HotKeys() override {
    for (const Grab& grab : grabs_)
      for (const unsigned extra : LockVariants())
        XUngrabKey(display_, grab.code, grab.mask | extra, root_);
    XCloseDisplay(display_);
  }
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) override {
    const KeySym sym = KeySymOf(VirtKey);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) return false;
    const unsigned mask = XModifiersOf(Modifiers);
    for (const Grab& grab : grabs_)
      if (grab.code == code && grab.mask == mask) return false;

    bool held = false;
    {
      ErrorTrap trap(display_);
      std::vector<unsigned> granted;
      for (const unsigned extra : LockVariants()) {
        XGrabKey(display_, code, mask | extra, root_, False, GrabModeAsync, GrabModeAsync);
        if (trap.Failed()) {
          held = true;
          break;
        }
        granted.push_back(extra);
      }
      // All or nothing: a combination another program holds stays wholly its own.
      if (held)
        for (const unsigned extra : granted) XUngrabKey(display_, code, mask | extra, root_);
    }
    Drain();  // the syncs may have queued events the notifier will not announce
    if (held) return false;
    grabs_.push_back({Window, Id, Modifiers, VirtKey, code, mask});
    return true;
  }

 private:
  struct Grab {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtKey;
    KeyCode code;
    unsigned mask;
  };

  // Caps Lock and Num Lock must not stop a hot key: each combination is grabbed with
  // every mix of the two.
  std::vector<unsigned> LockVariants() {
    const unsigned numLock = NumLockMask();
    if (numLock == 0) return {0, LockMask};
    return {0, LockMask, numLock, LockMask | numLock};
  }

  unsigned NumLockMask() {
    unsigned mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display_, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (!map) return 0;
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask |= 1u << modifier;
    XFreeModifiermap(map);
    return mask;
  }

  void Drain() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      }
      if (event.type != KeyPress) continue;
      const unsigned state = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask);
      for (const Grab& grab : grabs_)
        if (grab.code == event.xkey.keycode && grab.mask == state)
          vcl::PostMessage(grab.window, WM_HOTKEY, static_cast<WPARAM>(grab.id),
                           HotKeyLParam(grab.modifiers, grab.virtKey));
    }
  }

  Display* display_;
  Window root_;
  QSocketNotifier notifier_;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<HotKeyService> CreateX11HotKeys() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11HotKeys>(display);
}

}  // namespace desktop

#include "platform/desktop/keys/x11_hotkeys.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/x11/qt_xcb.h"
#include "platform/vcl/messages.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace desktop {
namespace {

xcb_keysym_t KeySymOf(UINT VirtKey) {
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
      return 0;
  }
}

uint16_t XModifiersOf(UINT Modifiers) {
  uint16_t mask = 0;
  if (Modifiers & MOD_ALT) mask |= XCB_MOD_MASK_1;
  if (Modifiers & MOD_CONTROL) mask |= XCB_MOD_MASK_CONTROL;
  if (Modifiers & MOD_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

// The keyboard's key codes, looked up the way Xlib does: column by column, the first
// key that carries the symbol.
class KeyboardMap {
 public:
  explicit KeyboardMap(xcb_connection_t* Connection) {
    const xcb_setup_t* setup = xcb_get_setup(Connection);
    first_ = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    reply_.reset(xcb_get_keyboard_mapping_reply(
        Connection, xcb_get_keyboard_mapping(Connection, first_, count), nullptr));
  }

  xcb_keycode_t CodeOf(xcb_keysym_t Sym) const {
    if (!reply_ || Sym == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply_.get());
    const int perKey = reply_->keysyms_per_keycode;
    if (perKey == 0) return 0;
    const int keys = xcb_get_keyboard_mapping_keysyms_length(reply_.get()) / perKey;
    for (int column = 0; column < perKey; ++column)
      for (int key = 0; key < keys; ++key)
        if (syms[key * perKey + column] == Sym) return static_cast<xcb_keycode_t>(first_ + key);
    return 0;
  }

 private:
  xcb_keycode_t first_ = 0;
  XcbReply<xcb_get_keyboard_mapping_reply_t> reply_{nullptr, &std::free};
};

// The XKB extension's event code on the connection; 0 without the extension.
uint8_t XkbEventBase(xcb_connection_t* Connection) {
  constexpr char kName[] = "XKEYBOARD";
  const auto reply = Owned(xcb_query_extension_reply(
      Connection, xcb_query_extension(Connection, std::strlen(kName), kName), nullptr));
  return reply && reply->present ? reply->first_event : 0;
}

// A held key repeats: with XKB's detectable auto-repeat as presses alone, without it as
// a release and a press at the same moment. Either way only the first press counts.
class RepeatFilter {
 public:
  // Whether a press of Code is a fresh one.
  bool Pressed(xcb_keycode_t Code, xcb_timestamp_t Time) {
    const bool repeat = down_[Code] || (released_[Code] && releasedAt_[Code] == Time);
    down_[Code] = true;
    return !repeat;
  }
  void Released(xcb_keycode_t Code, xcb_timestamp_t Time) {
    down_[Code] = false;
    released_[Code] = true;
    releasedAt_[Code] = Time;
  }
  // A key no longer grabbed sends us no release: its next press must count.
  void Forget(xcb_keycode_t Code) { down_[Code] = false; }

 private:
  std::array<bool, 256> down_{};
  std::array<bool, 256> released_{};
  std::array<xcb_timestamp_t, 256> releasedAt_{};
};

// Grabs on Qt's connection: a press arrives among Qt's events, on the root window.
class X11HotKeys final : public HotKeyService {
 public:
  X11HotKeys(xcb_connection_t* Connection, xcb_window_t Root)
      : connection_(Connection),
        root_(Root),
        xkbEvent_(XkbEventBase(Connection)),
        filter_([this](const xcb_generic_event_t& Event) { return Take(Event); }) {}

  ~X11HotKeys() override {
    for (Grab& grab : grabs_) Release(grab);
    xcb_flush(connection_);
  }
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) override {
    const uint16_t mask = XModifiersOf(Modifiers);
    const xcb_keysym_t sym = KeySymOf(VirtKey);
    if (sym == 0) return false;
    for (const Grab& grab : grabs_)
      if (grab.sym == sym && grab.mask == mask) return false;
    const KeyboardMap keys(connection_);
    const xcb_keycode_t code = keys.CodeOf(sym);
    Grab grab{Window, Id, Modifiers, VirtKey, sym, mask, 0, {}};
    const bool taken = Acquire(grab, code, LockVariants(keys));
    // A combination another program holds stays its own for this run; a key the map
    // lacks is kept, since a later map may carry it.
    if (taken || code == 0) grabs_.push_back(std::move(grab));
    return taken;
  }

  bool Unregister(HWND Window, int Id) override {
    const auto found = std::ranges::find_if(
        grabs_, [&](const Grab& grab) { return grab.window == Window && grab.id == Id; });
    if (found == grabs_.end()) return false;
    repeats_.Forget(found->code);
    Release(*found);
    grabs_.erase(found);
    xcb_flush(connection_);
    return true;
  }

 private:
  struct Grab {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtKey;
    xcb_keysym_t sym;
    uint16_t mask;
    xcb_keycode_t code;              // 0 while nothing is grabbed
    std::vector<uint16_t> variants;  // the lock states grabbed with it
  };

  // Grabs the combination on Code with every lock state in Variants.
  bool Acquire(Grab& AGrab, xcb_keycode_t Code, const std::vector<uint16_t>& Variants) {
    if (Code == 0) return false;
    // Each grab is checked: another program's grab answers BadAccess to us alone, and
    // Qt never sees the error.
    std::vector<uint16_t> granted;
    bool held = false;
    for (const uint16_t extra : Variants) {
      const xcb_void_cookie_t cookie =
          xcb_grab_key_checked(connection_, 0, root_, AGrab.mask | extra, Code, XCB_GRAB_MODE_ASYNC,
                               XCB_GRAB_MODE_ASYNC);
      if (auto error = Owned(xcb_request_check(connection_, cookie))) {
        held = true;
        break;
      }
      granted.push_back(extra);
    }
    // All or nothing: a combination another program holds stays wholly its own.
    if (held) {
      for (const uint16_t extra : granted)
        xcb_ungrab_key(connection_, Code, root_, AGrab.mask | extra);
      xcb_flush(connection_);
      return false;
    }
    AGrab.code = Code;
    AGrab.variants = std::move(granted);
    return true;
  }

  void Release(Grab& AGrab) {
    for (const uint16_t extra : AGrab.variants)
      xcb_ungrab_key(connection_, AGrab.code, root_, AGrab.mask | extra);
    AGrab.code = 0;
    AGrab.variants.clear();
  }

  // A new keyboard or map can move the keys and Num Lock: each combination is grabbed
  // again where its key and lock states now are. Grabs that stay as they were are left
  // alone, so a map change that does not touch our keys (xdotool makes one) costs a
  // press nothing.
  void Renew() {
    const KeyboardMap keys(connection_);
    const std::vector<uint16_t> variants = LockVariants(keys);
    for (Grab& grab : grabs_) {
      const xcb_keycode_t code = keys.CodeOf(grab.sym);
      if (grab.code != 0 && grab.code == code && grab.variants == variants) continue;
      Release(grab);
      Acquire(grab, code, variants);
    }
    xcb_flush(connection_);
  }

  bool KeyboardMapChanged(const xcb_generic_event_t& Event) const {
    const uint8_t type = EventType(Event);
    if (type == XCB_MAPPING_NOTIFY) {
      const auto& mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(Event);
      return mapping.request == XCB_MAPPING_KEYBOARD || mapping.request == XCB_MAPPING_MODIFIER;
    }
    // XKB's events share one code; the second byte tells them apart.
    constexpr uint8_t kNewKeyboardNotify = 0;
    constexpr uint8_t kMapNotify = 1;
    const uint8_t xkbType = Event.pad0;
    return xkbEvent_ != 0 && type == xkbEvent_ &&
           (xkbType == kNewKeyboardNotify || xkbType == kMapNotify);
  }

  // Caps Lock and Num Lock must not stop a hot key: each combination is grabbed with
  // every mix of the two.
  std::vector<uint16_t> LockVariants(const KeyboardMap& Keys) const {
    const uint16_t numLock = NumLockMask(Keys);
    if (numLock == 0) return {0, XCB_MOD_MASK_LOCK};
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  }

  uint16_t NumLockMask(const KeyboardMap& Keys) const {
    const xcb_keycode_t numLock = Keys.CodeOf(XK_Num_Lock);
    if (numLock == 0) return 0;
    const auto map = Owned(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    uint16_t mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int k = 0; k < perModifier; ++k)
        if (codes[modifier * perModifier + k] == numLock) mask |= 1u << modifier;
    return mask;
  }

  bool Grabbed(xcb_keycode_t Code) const {
    for (const Grab& grab : grabs_)
      if (grab.code != 0 && grab.code == Code) return true;
    return false;
  }

  // A grabbed combination's press and release come on the root window; keys in Qt's
  // own windows are Qt's. Map changes are Qt's too, after we have seen them.
  bool Take(const xcb_generic_event_t& Event) {
    const uint8_t type = EventType(Event);
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
      if (KeyboardMapChanged(Event)) Renew();
      return false;
    }
    // Any client may send a key event to any window: only the server's own are keys.
    if (SentByClient(Event)) return false;
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(Event);
    if (key.event != root_ || !Grabbed(key.detail)) return false;
    if (type == XCB_KEY_RELEASE) {
      repeats_.Released(key.detail, key.time);
      return true;
    }
    if (!repeats_.Pressed(key.detail, key.time)) return true;
    const uint16_t state = key.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    bool ours = false;
    for (const Grab& grab : grabs_)
      if (grab.code == key.detail && grab.mask == state) {
        vcl::PostMessage(grab.window, WM_HOTKEY, static_cast<WPARAM>(grab.id),
                         HotKeyLParam(grab.modifiers, grab.virtKey));
        ours = true;
      }
    return ours;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  uint8_t xkbEvent_;
  XcbEventFilter filter_;
  std::vector<Grab> grabs_;
  RepeatFilter repeats_;
};

}  // namespace

std::unique_ptr<HotKeyService> CreateX11HotKeys() {
  xcb_connection_t* connection = QtConnection();
  const xcb_window_t root = QtRootWindow();
  if (!connection || root == 0) return nullptr;
  return std::make_unique<X11HotKeys>(connection, root);
}

}  // namespace desktop

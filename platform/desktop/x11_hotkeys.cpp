/*
 * Turns hot key registrations into key grabs on the X root window, and the presses that come back
 * into WM_HOTKEY messages. Register translates the virtual key to a key code, grabs it once per
 * lock state and records the result in grabs_. The event filter hands Qt's events to Take, which
 * looks presses up in that same list, and the destructor releases what the list holds.
 */
#include "platform/desktop/x11_hotkeys.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/qt_xcb.h"
#include "platform/vcl/messages.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace desktop {
namespace {

// A key without a case here yields 0, which CodeOf passes on as key code 0 and Register answers
// with false.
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

// Take keeps these same three bits of a press, so a modifier added here must be added there or its
// grabs never match. Control with Shift gives 4 | 1 = 5.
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
    // X key codes lie between 8 and 255, so the count is at most 248 and fits in eight bits.
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    reply_.reset(xcb_get_keyboard_mapping_reply(
        Connection, xcb_get_keyboard_mapping(Connection, first_, count), nullptr));
  }

  // The reply is one row of perKey symbols for each key, starting at first_. With first_ 8 and
  // perKey 7, index 14 is key 2, column 0, hence code 10. 0 means not found, as no key has that
  // code.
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

// Grabs on Qt's connection: a press arrives among Qt's events, on the root window.
class X11HotKeys final : public HotKeyService {
 public:
  X11HotKeys(xcb_connection_t* Connection, xcb_window_t Root)
      : connection_(Connection),
        root_(Root),
        filter_([this](const xcb_generic_event_t& Event) { return Take(Event); }) {}

  ~X11HotKeys() override {
    for (const Grab& grab : grabs_)
      for (const uint16_t extra : grab.variants)
        xcb_ungrab_key(connection_, grab.code, root_, grab.mask | extra);
    xcb_flush(connection_);
  }
  // The filter's callback holds this object's address, and a copy would release the same grabs
  // twice.
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) override {
    const KeyboardMap keys(connection_);
    const xcb_keycode_t code = keys.CodeOf(KeySymOf(VirtKey));
    if (code == 0) return false;
    const uint16_t mask = XModifiersOf(Modifiers);
    // The server lets one client grab the same combination again without an error, so a duplicate
    // has to be caught here.
    for (const Grab& grab : grabs_)
      if (grab.code == code && grab.mask == mask) return false;

    // Each grab is checked: another program's grab answers BadAccess to us alone, and
    // Qt never sees the error.
    std::vector<uint16_t> granted;
    bool held = false;
    for (const uint16_t extra : LockVariants(keys)) {
      // With owner_events 0 the press is reported against root_ even over the program's own
      // windows, which Take relies on. The asynchronous modes keep keyboard and pointer events
      // flowing during the grab.
      const xcb_void_cookie_t cookie = xcb_grab_key_checked(
          connection_, 0, root_, mask | extra, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (auto error = Owned(xcb_request_check(connection_, cookie))) {
        held = true;
        break;
      }
      granted.push_back(extra);
    }
    // All or nothing: a combination another program holds stays wholly its own.
    if (held) {
      for (const uint16_t extra : granted) xcb_ungrab_key(connection_, code, root_, mask | extra);
      xcb_flush(connection_);
      return false;
    }
    grabs_.push_back({Window, Id, Modifiers, VirtKey, code, mask, std::move(granted)});
    return true;
  }

 private:
  // The X code and mask serve matching and release; the caller's modifiers and virtKey are kept
  // for the message.
  struct Grab {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtKey;
    xcb_keycode_t code;
    uint16_t mask;
    std::vector<uint16_t> variants;  // the lock states grabbed with it
  };

  // Caps Lock and Num Lock must not stop a hot key: each combination is grabbed with
  // every mix of the two.
  std::vector<uint16_t> LockVariants(const KeyboardMap& Keys) const {
    const uint16_t numLock = NumLockMask(Keys);
    if (numLock == 0) return {0, XCB_MOD_MASK_LOCK};
    // With Num Lock on 16, the extras are 0, 2, 16 and 18.
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  }

  // The map has eight rows of key codes, and the row number is the modifier's bit: Num Lock in row
  // 4 gives 1 << 4 = 16. 0 means Num Lock is bound to no modifier.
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

  // A grabbed combination's press comes on the root window; presses in Qt's own windows
  // are Qt's.
  bool Take(const xcb_generic_event_t& Event) {
    if (EventType(Event) != XCB_KEY_PRESS) return false;
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(Event);
    if (press.event != root_) return false;
    // Lock bits are dropped so that every variant matches its one entry: Control with Num Lock on
    // arrives as 20 and is compared as 4.
    const uint16_t state =
        press.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    bool ours = false;
    for (const Grab& grab : grabs_)
      if (grab.code == press.detail && grab.mask == state) {
        vcl::PostMessage(grab.window, WM_HOTKEY, static_cast<WPARAM>(grab.id),
                         HotKeyLParam(grab.modifiers, grab.virtKey));
        ours = true;
      }
    return ours;
  }

  // Borrowed from Qt: the destructor flushes it but does not close it.
  xcb_connection_t* connection_;
  xcb_window_t root_;
  XcbEventFilter filter_;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<HotKeyService> CreateX11HotKeys() {
  xcb_connection_t* connection = QtConnection();
  const xcb_window_t root = QtRootWindow();
  if (!connection || root == 0) return nullptr;
  return std::make_unique<X11HotKeys>(connection, root);
}

}  // namespace desktop

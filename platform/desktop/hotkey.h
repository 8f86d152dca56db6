// System-wide hot keys: our own declarations, shaped like the desktop call the program
// is written against. A press posts WM_HOTKEY to the registering window, with the id in
// wParam and the modifiers (low word) and virtual key (high word) in lParam.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windef.h"

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;

inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_F9 = 0x78;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F11 = 0x7A;
inline constexpr UINT VK_F12 = 0x7B;

// Nonzero when the combination is now the window's; 0 when the key is unknown, the
// combination is already registered, or another program holds it.
BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);

namespace desktop {

// What a combination does, for desktops that bind keys by name rather than grab them:
// a Wayland desktop's shortcut service and `tarnwick --key NAME`.
struct HotKeyName {
  std::string Name;         // a short id: letters, digits and '-'
  std::string Description;  // what the desktop shows the user beside the key
};

class HotKeyService {
 public:
  virtual ~HotKeyService() = default;
  virtual bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) = 0;
  // Lets the window's combination Id go; false when it held none by that id.
  virtual bool Unregister(HWND /*Window*/, int /*Id*/) { return false; }
  // Names the combination before it is registered; services without names ignore it.
  virtual void Describe(UINT /*Modifiers*/, UINT /*VirtKey*/, HotKeyName /*Name*/) {}
};

// Names a combination for the installed service.
void DescribeHotKey(UINT Modifiers, UINT VirtKey, HotKeyName Name);

// Installs the service RegisterHotKey uses and answers the one it replaces; nullptr puts
// a fresh in-process stand-in in place.
std::unique_ptr<HotKeyService> InstallHotKeyService(std::unique_ptr<HotKeyService> Service);
HotKeyService& CurrentHotKeyService();

// The in-process stand-in: keeps the registrations, and Press plays a key as the desktop
// would deliver it.
class InProcessHotKeys final : public HotKeyService {
 public:
  struct Registration {
    HWND Window;
    int Id;
    UINT Modifiers;
    UINT VirtKey;
    bool operator==(const Registration&) const = default;
  };

  bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) override;
  bool Unregister(HWND Window, int Id) override;

  // Every call to Register, in order, whether it succeeded or not.
  const std::vector<Registration>& Calls() const { return calls_; }
  // Another program holds the combination: registering it fails.
  void HeldElsewhere(UINT Modifiers, UINT VirtKey);
  // Posts WM_HOTKEY to the window that registered the combination; false when none did.
  bool Press(UINT Modifiers, UINT VirtKey) const;

 private:
  std::vector<Registration> calls_;
  std::vector<Registration> active_;
  std::vector<std::pair<UINT, UINT>> heldElsewhere_;
};

// lParam of WM_HOTKEY.
constexpr LPARAM HotKeyLParam(UINT Modifiers, UINT VirtKey) {
  return static_cast<LPARAM>((VirtKey & 0xFFFF) << 16 | (Modifiers & 0xFFFF));
}

}  // namespace desktop

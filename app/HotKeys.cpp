// The five system hot keys on Ctrl+Alt: registered as the last step of FormCreate,
// handled by wmHotKey.
#include <array>

#include "app/HotKeyNames.h"
#include "app/MainUnit.h"
#include "platform/desktop/hotkey.h"
#include "platform/desktop/power.h"

namespace {

// By id: F12 shut down, F11 restart, F10 log off, F9 suspend, Insert forced log-off.
constexpr std::array<UINT, 5> kHotKeyKeys = {VK_F12, VK_F11, VK_F10, VK_F9, VK_INSERT};

}  // namespace

static_assert(kHotKeyKeys.size() == kHotKeyNames.size());

void TMainForm::RegisterHotKeys() {
  for (int id = 0; id < static_cast<int>(kHotKeyKeys.size()); ++id) {
    // Named first, for desktops that bind the keys through their own shortcut service.
    desktop::DescribeHotKey(
        MOD_CONTROL | MOD_ALT, kHotKeyKeys[id],
        {std::string(kHotKeyNames[id].Name), std::string(kHotKeyNames[id].Description)});
    RegisterHotKey(Handle(), id, MOD_CONTROL | MOD_ALT, kHotKeyKeys[id]);
  }
}

void TMainForm::wmHotKey(vcl::TMessage& Message) {
  const WORD id = static_cast<WORD>(Message.WParam & 0xFFFF);
  // Suspend keeps the session, so only the four session-ending keys store the state.
  if (id == 0 || id == 1 || id == 2 || id == 4) ExitSequence();
  switch (id) {
    case 0:
      ExitWindowsEx(EWX_SHUTDOWN, 0);
      break;
    case 1:
      ExitWindowsEx(EWX_REBOOT, 0);
      break;
    case 2:
      ExitWindowsEx(EWX_LOGOFF, 0);
      break;
    case 3:
      SetSystemPowerState(-1, 0);
      break;
    case 4:
      ExitWindowsEx(EWX_FORCE, 0);
      break;
    default:
      break;
  }
}

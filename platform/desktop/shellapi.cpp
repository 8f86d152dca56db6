/*
 * Passes notification icon requests to the current desktop service.
 */
#include "platform/desktop/shellapi.h"

#include "platform/desktop/desktop_service.h"
#include "platform/vcl/graphics.h"

// The handle is the icon object's own address, valid only while that object lives.
HICON IconHandle(const vcl::TIcon& Icon) {
  return reinterpret_cast<HICON>(const_cast<vcl::TIcon*>(&Icon));
}

BOOL Shell_NotifyIcon(DWORD Message, NOTIFYICONDATAA* Data) {
  if (!Data || Data->cbSize < NOTIFYICONDATA_V1_SIZE) return 0;
  return desktop::CurrentDesktopService().NotifyIcon(Message, *Data) ? 1 : 0;
}

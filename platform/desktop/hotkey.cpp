/*
 * Keeps the service behind RegisterHotKey and implements the in-process one, whose Register,
 * Unregister and Press share one list of active combinations. The holder starts with an in-process
 * service and a null install gets a fresh one, so callers can use it unchecked.
 */
#include "platform/desktop/hotkey.h"

#include <algorithm>
#include <utility>

#include "platform/vcl/messages.h"

namespace desktop {
namespace {

std::unique_ptr<HotKeyService>& Installed() {
  static std::unique_ptr<HotKeyService> service = std::make_unique<InProcessHotKeys>();
  return service;
}

}  // namespace

std::unique_ptr<HotKeyService> InstallHotKeyService(std::unique_ptr<HotKeyService> Service) {
  if (!Service) Service = std::make_unique<InProcessHotKeys>();
  return std::exchange(Installed(), std::move(Service));
}

HotKeyService& CurrentHotKeyService() {
  return *Installed();
}

void DescribeHotKey(UINT Modifiers, UINT VirtKey, HotKeyName Name) {
  CurrentHotKeyService().Describe(Modifiers, VirtKey, std::move(Name));
}

bool InProcessHotKeys::Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) {
  const Registration registration{Window, Id, Modifiers, VirtKey};
  calls_.push_back(registration);
  // Window and id do not count: a combination is refused even to the window that already has it.
  const auto same = [&](const Registration& r) {
    return r.Modifiers == Modifiers && r.VirtKey == VirtKey;
  };
  if (std::ranges::any_of(active_, same)) return false;
  if (std::ranges::find(heldElsewhere_, std::pair{Modifiers, VirtKey}) != heldElsewhere_.end())
    return false;
  active_.push_back(registration);
  return true;
}

bool InProcessHotKeys::Unregister(HWND Window, int Id) {
  // May remove several entries, since Register accepts one id for different combinations. The call
  // log stays as it was.
  return std::erase_if(active_,
                       [&](const Registration& r) { return r.Window == Window && r.Id == Id; }) > 0;
}

void InProcessHotKeys::HeldElsewhere(UINT Modifiers, UINT VirtKey) {
  heldElsewhere_.emplace_back(Modifiers, VirtKey);
}

bool InProcessHotKeys::Press(UINT Modifiers, UINT VirtKey) const {
  // Register refuses duplicates, so at most one entry matches. MOD_CONTROL with VK_F9 posts an
  // lParam of 0x00780002.
  for (const Registration& r : active_)
    if (r.Modifiers == Modifiers && r.VirtKey == VirtKey)
      return vcl::PostMessage(r.Window, WM_HOTKEY, static_cast<WPARAM>(r.Id),
                              HotKeyLParam(Modifiers, VirtKey));
  return false;
}

}  // namespace desktop

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  return desktop::CurrentHotKeyService().Register(hWnd, id, fsModifiers, vk) ? 1 : 0;
}

/*
 * Keeps one icon in the taskbar's notification area on behalf of a component and turns what the
 * shell reports about it into events. A hidden window receives the shell's callbacks; IconWndProc
 * sorts them and MouseMessage splits mouse input into the click, button, move and wheel handlers.
 * FIconData is the shared state: hint and icon changes edit it and then push it with NIM_MODIFY,
 * and the same record adds the icon again when the taskbar is recreated. Hooks on the
 * application's minimize and restore events hide and show its window.
 */
#include "tray/TrayIcon.h"

#include <algorithm>
#include <cstring>

#include "platform/desktop/winuser.h"
#include "platform/vcl/application.h"
#include "platform/vcl/sysutils.h"

namespace {

constexpr std::size_t kTipLength = sizeof(NOTIFYICONDATA::szTip) - 1;  // 63 characters

// Clearing the whole field first and copying at most kTipLength bytes leaves a terminating zero in
// every case: a 70-byte text keeps its first 63 bytes.
void CopyTip(NOTIFYICONDATA& Data, const std::string& Text) {
  std::memset(Data.szTip, 0, sizeof Data.szTip);
  std::memcpy(Data.szTip, Text.data(), std::min(Text.size(), kTipLength));
}

// An application hook that reaches the component only while it lives.
struct ApplicationHook {
  // FSelf holds the strong reference, so resetting it turns any copy of the hook still around into
  // a no-op.
  std::weak_ptr<TTrayIcon*> Target;
  void (TTrayIcon::*Handler)(vcl::TObject*);
  void operator()(vcl::TObject* Sender) const {
    if (const auto target = Target.lock()) ((*target)->*Handler)(Sender);
  }
};

// A handler of another type yields a null target and another icon's hook a different pointer, so
// neither counts as ours.
bool HookedTo(const vcl::TNotifyEvent& Event, const std::shared_ptr<TTrayIcon*>& Self) {
  const auto* hook = Event.target<ApplicationHook>();
  return hook && hook->Target.lock() == Self;
}

}  // namespace

vcl::TShiftState TrayShiftState() {
  vcl::TShiftState shift;
  // GetKeyState returns a negative value while the key is down. Mouse buttons are not looked at
  // here; MouseMessage adds them.
  if (GetKeyState(VK_SHIFT) < 0) shift.Include(vcl::ssShift);
  if (GetKeyState(VK_CONTROL) < 0) shift.Include(vcl::ssCtrl);
  if (GetKeyState(VK_MENU) < 0) shift.Include(vcl::ssAlt);
  return shift;
}

TTrayIcon::TTrayIcon(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), FIcon(std::make_unique<vcl::TIcon>()) {
  *FIcon = vcl::Application->Icon();
  FIconData = {};
  FIconData.cbSize = NOTIFYICONDATA_V1_SIZE;
  FIconData.hWnd =
      vcl::AllocateTopLevelHWnd([this](vcl::TMessage& Message) { IconWndProc(Message); });
  FIconData.hIcon = IconHandle(*FIcon);
  const std::string& title = vcl::Application->Title();
  CopyTip(FIconData, title);
  FIconData.uFlags = NIF_MESSAGE | NIF_ICON | (title.empty() ? 0 : NIF_TIP);
  FIconData.uCallbackMessage = WM_TRAYICON;
  if (!Shell_NotifyIcon(NIM_ADD, &FIconData)) {
    // What the destructor would do for a half-built component; the hooks stay as they were.
    Shell_NotifyIcon(NIM_DELETE, &FIconData);
    vcl::DeallocateHWnd(FIconData.hWnd);
    throw vcl::EOutOfResources("Cannot create shell notification icon");
  }
  FSelf = std::make_shared<TTrayIcon*>(this);
  vcl::Application->SetOnMinimize(ApplicationHook{FSelf, &TTrayIcon::ApplicationMinimize});
  vcl::Application->SetOnRestore(ApplicationHook{FSelf, &TTrayIcon::ApplicationRestore});
}

TTrayIcon::~TTrayIcon() {
  DetachHooks();
  // No message of the hidden window reaches the component from here on.
  vcl::DeallocateHWnd(FIconData.hWnd);
  FIcon.reset();
  RemoveIcon();
}

// Clears only hooks that still lead to this component, so a handler someone else installed later
// stays in place. FSelf must be reset last, because the comparisons need it.
void TTrayIcon::DetachHooks() {
  if (!vcl::Application || !FSelf) return;
  if (HookedTo(vcl::Application->OnMinimize(), FSelf)) vcl::Application->SetOnMinimize(nullptr);
  if (HookedTo(vcl::Application->OnRestore(), FSelf)) vcl::Application->SetOnRestore(nullptr);
  FSelf.reset();
}

void TTrayIcon::ApplicationMinimize(vcl::TObject*) {
  DoMinimize();
}

void TTrayIcon::ApplicationRestore(vcl::TObject*) {
  DoRestore();
}

// FHint keeps the full text even when the tip shown is cut.
void TTrayIcon::ChangeHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  CopyTip(FIconData, Value);
  if (Value.empty())
    FIconData.uFlags &= ~NIF_TIP;
  else
    FIconData.uFlags |= NIF_TIP;
  ModifyIcon();
}

void TTrayIcon::ChangeIcon(vcl::TIcon* Value) {
  if (Value == FIcon.get()) return;
  // No picture: the icon shows the program's own.
  *FIcon = Value ? *Value : vcl::Application->Icon();
  // The handle in FIconData must follow every assignment to FIcon, or the shell would be given the
  // previous picture's.
  FIconData.hIcon = IconHandle(*FIcon);
  ModifyIcon();
}

void TTrayIcon::ShowPopup() {
  if (!FPopupMenu) return;
  // The menu opens only while the application's window is hidden, as DoMinimize leaves it.
  if (IsWindowVisible(vcl::Application->Handle())) return;
  POINT at{};
  GetCursorPos(&at);
  FPopupMenu->Popup(at.x, at.y);
}

void TTrayIcon::Click() {
  if (FOnClick) FOnClick(this);
}

void TTrayIcon::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TTrayIcon::RemoveIcon() {
  // Stops a later WM_TASKBARCREATED from putting the icon back.
  FIconRemoved = true;
  Shell_NotifyIcon(NIM_DELETE, &FIconData);
}

void TTrayIcon::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  if (FOnMouseMove) FOnMouseMove(this, Shift, X, Y);
}

void TTrayIcon::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
}

void TTrayIcon::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}

void TTrayIcon::MouseWheel(vcl::TShiftState Shift, int WheelDelta, int X, int Y) {
  if (FOnMouseWheel) FOnMouseWheel(this, Shift, WheelDelta, X, Y);
}

void TTrayIcon::IconWndProc(vcl::TMessage& Message) {
  Message.Result = 0;
  switch (Message.Msg) {
    case WM_QUERYENDSESSION:
      Message.Result = 1;
      break;
    case WM_ENDSESSION:
      // A zero WParam means the session is not ending after all, so the icon stays.
      if (Message.WParam != 0) RemoveIcon();
      break;
    case WM_TRAYICON:
      MouseMessage(Message.LParam);
      break;
    case WM_TASKBARCREATED:
      // A new or restarted notification area has no icons: put ours back.
      if (!FIconRemoved) Shell_NotifyIcon(NIM_ADD, &FIconData);
      break;
    default:
      break;
  }
}

void TTrayIcon::MouseMessage(LPARAM Mouse) {
  using namespace vcl;
  POINT at{};
  GetCursorPos(&at);
  TShiftState shift = TrayShiftState();
  // A wheel message carries its delta in the same value, so it is recognised before the switch,
  // which compares the whole value.
  if (TrayMouseMessage(Mouse) == WM_MOUSEWHEEL) {
    MouseWheel(shift, TrayWheelDelta(Mouse), at.x, at.y);
    return;
  }
  switch (Mouse) {
    case WM_MOUSEMOVE:
      MouseMove(shift, at.x, at.y);
      break;
    case WM_LBUTTONDOWN:
      MouseDown(mbLeft, shift + ssLeft, at.x, at.y);
      FClickPending = true;
      break;
    case WM_LBUTTONUP:
      // A click needs a press first. A double click arrives as down, up, double click, up: the
      // first release fires Click, the second finds nothing pending and fires only MouseUp.
      if (FClickPending) {
        FClickPending = false;
        Click();
      }
      MouseUp(mbLeft, shift + ssLeft, at.x, at.y);
      break;
    case WM_RBUTTONDOWN:
      MouseDown(mbRight, shift + ssRight, at.x, at.y);
      ShowPopup();
      break;
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift + ssRight, at.x, at.y);
      break;
    case WM_MBUTTONDOWN:
      MouseDown(mbMiddle, shift + ssMiddle, at.x, at.y);
      break;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, shift + ssMiddle, at.x, at.y);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      DblClick();
      break;
    default:
      break;
  }
}

void TTrayIcon::ModifyIcon() {
  Shell_NotifyIcon(NIM_MODIFY, &FIconData);
}

void TTrayIcon::DoMinimize() {
  ShowWindow(vcl::Application->Handle(), SW_HIDE);
  if (FOnMinimize) FOnMinimize(this);
}

void TTrayIcon::DoRestore() {
  ShowWindow(vcl::Application->Handle(), SW_RESTORE);
  if (FOnRestore) FOnRestore(this);
}

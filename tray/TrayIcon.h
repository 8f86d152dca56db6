// TTrayIcon: keeps one icon in the notification area for as long as it exists and
// turns the mouse actions on it into events.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/shellapi.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"

using TMouseMoveEvent =
    std::function<void(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y)>;
// The wheel turned over the icon: WheelDelta is WHEEL_DELTA a notch, positive away from
// the user.
using TMouseWheelEvent =
    std::function<void(vcl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, int X, int Y)>;

// The callback message the shell sends the component's window.
inline constexpr UINT WM_TRAYICON = WM_USER + 1;

class TTrayIcon : public vcl::TComponent {
 public:
  // Adds the icon; raises EOutOfResources when the shell refuses it.
  explicit TTrayIcon(vcl::TComponent* AOwner);
  ~TTrayIcon() override;

  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { ChangeHint(Value); }
  vcl::TIcon* Icon() const { return FIcon.get(); }
  void SetIcon(vcl::TIcon* Value) { ChangeIcon(Value); }
  vcl::TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(vcl::TPopupMenu* Value) { FPopupMenu = Value; }

  const vcl::TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(vcl::TNotifyEvent Value) { FOnClick = std::move(Value); }
  const vcl::TNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(vcl::TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const vcl::TNotifyEvent& OnMinimize() const { return FOnMinimize; }
  void SetOnMinimize(vcl::TNotifyEvent Value) { FOnMinimize = std::move(Value); }
  const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }
  const vcl::TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(vcl::TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const vcl::TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(vcl::TMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TMouseWheelEvent& OnMouseWheel() const { return FOnMouseWheel; }
  void SetOnMouseWheel(TMouseWheelEvent Value) { FOnMouseWheel = std::move(Value); }
  const vcl::TNotifyEvent& OnRestore() const { return FOnRestore; }
  void SetOnRestore(vcl::TNotifyEvent Value) { FOnRestore = std::move(Value); }

  // The application's minimise and restore notifications lead here.
  void ApplicationMinimize(vcl::TObject* Sender);
  void ApplicationRestore(vcl::TObject* Sender);

  // The record the shell was last handed.
  const NOTIFYICONDATA& IconData() const { return FIconData; }

 protected:
  virtual void ChangeHint(const std::string& Value);
  virtual void ChangeIcon(vcl::TIcon* Value);
  virtual void ShowPopup();
  virtual void Click();
  virtual void DblClick();
  virtual void RemoveIcon();
  virtual void MouseMove(vcl::TShiftState Shift, int X, int Y);
  virtual void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  virtual void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  virtual void MouseWheel(vcl::TShiftState Shift, int WheelDelta, int X, int Y);
  virtual void IconWndProc(vcl::TMessage& Message);
  virtual void ModifyIcon();
  virtual void DoMinimize();
  virtual void DoRestore();

 private:
  void MouseMessage(LPARAM Mouse);
  void DetachHooks();

  NOTIFYICONDATA FIconData{};
  std::unique_ptr<vcl::TIcon> FIcon;
  std::string FHint;
  vcl::TPopupMenu* FPopupMenu = nullptr;
  bool FClickPending = false;
  vcl::TNotifyEvent FOnClick;
  vcl::TNotifyEvent FOnDblClick;
  vcl::TNotifyEvent FOnMinimize;
  TMouseMoveEvent FOnMouseMove;
  vcl::TMouseEvent FOnMouseDown;
  vcl::TMouseEvent FOnMouseUp;
  TMouseWheelEvent FOnMouseWheel;
  vcl::TNotifyEvent FOnRestore;

  // The icon was taken away at the session's end: a new notification area gets none.
  bool FIconRemoved = false;
  // The application's hooks hold a weak reference: they fall silent once this goes.
  std::shared_ptr<TTrayIcon*> FSelf;
};

// The keyboard part of the shift state: Shift, Ctrl and Alt as the keys are now.
vcl::TShiftState TrayShiftState();

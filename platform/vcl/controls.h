// Controls: the visual base classes. A control has an owner (who frees it) and a
// parent (the windowed control it sits in); its position is relative to the parent's
// client area. Handlers the platform calls for the user's actions run guarded: an
// exception escaping them reaches the application's error box.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/sets.h"

namespace vcl {

namespace detail {
struct ControlPeer;
}

class TWinControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

class TControl : public TComponent {
 public:
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  // Puts the control into AParent's client area (nullptr takes it out).
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  void SetClientWidth(int Value) { SetClientSize(Value, ClientHeight()); }
  void SetClientHeight(int Value) { SetClientSize(ClientWidth(), Value); }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);

  // The hint shows as a tool tip while ShowHint is on. Setting ShowHint clears
  // ParentShowHint; with ParentShowHint on, ShowHint follows the parent's.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);

  // What a screen reader says for the control: its name and, on request, its
  // description (empty: the caption and the shown hint serve).
  const std::string& AccessibleName() const { return FAccessibleName; }
  void SetAccessibleName(const std::string& Value);
  const std::string& AccessibleDescription() const { return FAccessibleDescription; }
  void SetAccessibleDescription(const std::string& Value);

  // Schedules a repaint / repaints now.
  void Invalidate();
  void Repaint();

  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }

  // Raise the events; the platform calls them for the user's actions.
  virtual void Click();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

  // The control's native side, for the platform layer only.
  detail::ControlPeer& Peer() const { return *FPeer; }

 protected:
  TControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer, int AWidth, int AHeight);

  virtual void SetClientSize(int AWidth, int AHeight) { SetBounds(FLeft, FTop, AWidth, AHeight); }
  // Keeps the stored bounds in line with a change the window system made.
  void BoundsChanged(int ALeft, int ATop, int AWidth, int AHeight);
  virtual void CaptionChanged() {}
  virtual void ColorChanged() {}
  void ParentShowHintChanged();

 private:
  friend class TWinControl;
  void ApplyHint();

  std::unique_ptr<detail::ControlPeer> FPeer;
  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FCaption;
  TColor FColor = clBtnFace;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  std::string FAccessibleName;
  std::string FAccessibleDescription;
  TNotifyEvent FOnClick;
  TMouseEvent FOnMouseDown;
  TMouseEvent FOnMouseUp;
};

// A control with a window of its own: it holds child controls, takes the focus and
// has a tab order among its siblings.
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  // A bad index raises EListError.
  TControl* Controls(int Index) const;

  // Position among the parent's windowed children in Tab order; -1 without a parent.
  int TabOrder() const;
  void SetTabOrder(int Value);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value);
  bool Focused() const;
  // Raises EInvalidOperation when the control is hidden or disabled.
  void SetFocus();

  // A window handle whose messages go to WndProc (made on first use).
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  // Sends a message straight to WndProc and answers its result.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // Lays the aligned children out again over the client area.
  void Realign();

 protected:
  TWinControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer, int AWidth,
              int AHeight);
  // Every message for Handle(); the default answers 0.
  virtual void WndProc(TMessage& Message);

 private:
  friend class TControl;
  void InsertControl(TControl* Control);
  void RemoveControl(TControl* Control);
  void UpdateTabChain();

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  bool FTabStop = true;
  bool FAligning = false;
  HWND FHandle = nullptr;
};

// A control drawn on its parent, which never takes the focus.
class TGraphicControl : public TControl {
 protected:
  using TControl::TControl;
};

// The mouse pointer.
class TMouse {
 public:
  // The pointer's position in screen pixels.
  TPoint CursorPos() const;
};
extern TMouse* Mouse;

}  // namespace vcl

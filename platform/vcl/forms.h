// Forms: top-level windows holding controls. Left/Top/Width/Height are the outer
// bounds, ClientWidth/ClientHeight the client area the controls sit in.
#pragma once

#include <functional>

#include "platform/vcl/controls.h"

namespace vcl {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// The smallest outer size the user can give a sizeable form (0: no limit).
struct TSizeConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  bool operator==(const TSizeConstraints&) const = default;
};

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // A sizeable tool window draws its own frame: 4 px on every edge and a 19 px caption
  // band, so Width = ClientWidth + 8 and Height = ClientHeight + 23. The other styles
  // get their frame from the window manager.
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons Value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  // poScreenCenter centres the form on the screen each time it is shown.
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }

  // Applied at once to the window's size when it is smaller, and to every later
  // SetBounds and resize by the user.
  const TSizeConstraints& Constraints() const { return FConstraints; }
  void SetConstraints(TSizeConstraints Value);

  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Showing runs OnShow, then the form appears in front; hiding takes it away.
  void SetVisible(bool Value) override;
  void Show();
  // Asks OnCloseQuery; closes only if it allows. A modal form ends with mrCancel; the
  // main form ends the application's message loop.
  void Close();
  // Runs OnCloseQuery and answers its CanClose (true without a handler).
  virtual bool CloseQuery();

  // Shows the form and runs a message loop until ModalResult turns non-zero, then
  // hides it and answers the result. The close box and Alt+F4 end it with mrCancel.
  // Raises EInvalidOperation for a form already visible.
  TModalResult ShowModal();
  bool Modal() const { return FModalLevel > 0; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value);

  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
  const TNotifyEvent& OnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
  const TCloseQueryEvent& OnCloseQuery() const { return FOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent Value) { FOnCloseQuery = std::move(Value); }
  const TNotifyEvent& OnResize() const { return FOnResize; }
  void SetOnResize(TNotifyEvent Value) { FOnResize = std::move(Value); }
  const TNotifyEvent& OnPaint() const { return FOnPaint; }
  void SetOnPaint(TNotifyEvent Value) { FOnPaint = std::move(Value); }

  // Runs OnCreate, guarded; the application calls it once the form is constructed.
  void DoCreate();

  // Called by the platform: the size changed (realigns, then OnResize), the client
  // area needs painting (OnPaint).
  virtual void Resize();
  virtual void Paint();

 protected:
  // WM_CLOSE runs Close(); WM_QUERYENDSESSION answers CloseQuery() (1 = may end).
  void WndProc(TMessage& Message) override;
  void SetClientSize(int AWidth, int AHeight) override;
  void CaptionChanged() override;
  void ColorChanged() override;

 private:
  friend struct FormAccess;
  void ApplyWindowFlags();
  void LayoutClient();
  void WindowMovedOrResized();

  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TFormStyle FFormStyle = fsNormal;
  TPosition FPosition = poDesigned;
  TSizeConstraints FConstraints;
  TModalResult FModalResult = mrNone;
  int FModalLevel = 0;
  bool FResizePending = true;
  int FNotifiedWidth = -1;
  int FNotifiedHeight = -1;
  TNotifyEvent FOnCreate;
  TNotifyEvent FOnShow;
  TCloseQueryEvent FOnCloseQuery;
  TNotifyEvent FOnResize;
  TNotifyEvent FOnPaint;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// The form a control sits in, or nullptr.
TCustomForm* GetParentForm(const TControl* Control);

// The primary screen.
class TScreen {
 public:
  int Width() const;
  int Height() const;
};
extern TScreen* Screen;

}  // namespace vcl

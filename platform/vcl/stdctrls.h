// Check boxes and push buttons.
#pragma once

#include "platform/vcl/controls.h"

namespace vcl {

// The base of check boxes and push buttons: a caption drawn in the desktop's font,
// which may be wider than the font the form was designed with. A control whose
// designed width cannot hold its caption grows to the width the caption needs; one
// whose designed width suffices keeps it.
class TButtonControl : public TWinControl {
 public:
  // AWidth is the designed width; Width() answers the width in use.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

 protected:
  TButtonControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer, int AWidth,
                 int AHeight);
  void CaptionChanged() override;
  // The width the caption needs, style margins included; 0 without a caption.
  virtual int CaptionWidth() const = 0;

 private:
  // The width in use: the caption is measured only once the control is shown, since
  // measuring loads the font, which a form that never shows its text should not pay.
  int FittedWidth() const;
  void Fit();

  int FDesignedWidth;
};

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TComponent* AOwner);

  bool Checked() const;
  // Setting a new state from code raises OnClick; setting the same state does nothing.
  // A user's click toggles the box and raises OnClick once.
  void SetChecked(bool Value);

 protected:
  int CaptionWidth() const override;

 private:
  bool FChecked = false;  // the box's state as it last reported it
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner);

  // Enter clicks the form's default button (or the focused button); Esc its cancel
  // button.
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  // A click sets this on the parent form before OnClick runs; a non-zero result ends
  // the form's modal showing once the handler has returned.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }

  void Click() override;

 protected:
  int CaptionWidth() const override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
};

}  // namespace vcl

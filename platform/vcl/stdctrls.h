// Check boxes and push buttons.
#pragma once

#include "platform/vcl/controls.h"

namespace vcl {

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);

  bool Checked() const;
  // Setting a new state from code raises OnClick; setting the same state does nothing.
  // A user's click toggles the box and raises OnClick once.
  void SetChecked(bool Value);

 protected:
  void CaptionChanged() override;

 private:
  bool FChecked = false;  // the box's state as it last reported it
};

class TButton : public TWinControl {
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
  void CaptionChanged() override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
};

}  // namespace vcl

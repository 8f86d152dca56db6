#include "platform/vcl/stdctrls.h"

#include <QCheckBox>
#include <QPushButton>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {
namespace {

// A user's click (mouse or Space) runs Click() once, after the state has changed.
std::unique_ptr<detail::ControlPeer> MakePeer(TControl* Control, QAbstractButton* Button) {
  auto peer = std::make_unique<detail::ControlPeer>(Control, Button);
  QObject::connect(Button, &QAbstractButton::clicked, Button, [raw = peer.get()] {
    if (raw->control) DispatchGuarded([&] { raw->control->Click(); });
  });
  return peer;
}

QAbstractButton* ButtonOf(const TControl* Control) {
  return static_cast<QAbstractButton*>(detail::WidgetOf(Control));
}

}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner)
    : TWinControl(AOwner, MakePeer(this, new QCheckBox), 97, 17) {
  // A click's toggle is reported before its click, so Checked() is new by OnClick.
  QObject::connect(ButtonOf(this), &QAbstractButton::toggled, ButtonOf(this),
                   [this, peer = &Peer()](bool Checked) {
                     if (peer->control) FChecked = Checked;
                   });
}

bool TCheckBox::Checked() const {
  return FChecked;
}

[[gnu::hot]] void TCheckBox::SetChecked(bool Value) {
  if (Value == FChecked) return;
  ButtonOf(this)->setChecked(Value);
  Click();
}

void TCheckBox::CaptionChanged() {
  ButtonOf(this)->setText(QString::fromStdString(Caption()));
}

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, MakePeer(this, new QPushButton), 75, 25) {
  static_cast<QPushButton*>(ButtonOf(this))->setAutoDefault(false);
}

void TButton::SetDefault(bool Value) {
  FDefault = Value;
  static_cast<QPushButton*>(ButtonOf(this))->setDefault(Value);
}

void TButton::Click() {
  if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  TWinControl::Click();
}

void TButton::CaptionChanged() {
  ButtonOf(this)->setText(QString::fromStdString(Caption()));
}

}  // namespace vcl

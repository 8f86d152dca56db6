#include "platform/vcl/stdctrls.h"

#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <utility>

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

// Runs OnShow each time the widget is shown; owned by the widget.
class ShowWatch final : public QObject {
 public:
  ShowWatch(QWidget* Widget, std::function<void()> OnShow)
      : QObject(Widget), on_show_(std::move(OnShow)) {
    Widget->installEventFilter(this);
  }
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    if (Event->type() == QEvent::Show) on_show_();
    return false;
  }

 private:
  const std::function<void()> on_show_;
};

}  // namespace

// ---- TButtonControl ----

TButtonControl::TButtonControl(TComponent* AOwner, std::unique_ptr<detail::ControlPeer> APeer,
                               int AWidth, int AHeight)
    : TWinControl(AOwner, std::move(APeer), AWidth, AHeight), FDesignedWidth(AWidth) {
  new ShowWatch(ButtonOf(this), [this] { Fit(); });
}

void TButtonControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // A width handed back unchanged (SetLeft, SetHeight ...) keeps the design.
  if (AWidth != Width()) FDesignedWidth = AWidth;
  TWinControl::SetBounds(ALeft, ATop, FittedWidth(), AHeight);
}

void TButtonControl::CaptionChanged() {
  ButtonOf(this)->setText(QString::fromStdString(Caption()));
  Fit();
}

int TButtonControl::FittedWidth() const {
  if (!ButtonOf(this)->isVisible()) return FDesignedWidth;
  return std::max(FDesignedWidth, CaptionWidth());
}

void TButtonControl::Fit() {
  const int width = FittedWidth();
  if (width != Width()) TWinControl::SetBounds(Left(), Top(), width, Height());
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* AOwner)
    : TButtonControl(AOwner, MakePeer(this, new QCheckBox), 97, 17) {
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

int TCheckBox::CaptionWidth() const {
  // The box, the gap and the text, as the style lays them out.
  return Caption().empty() ? 0 : ButtonOf(this)->sizeHint().width();
}

// ---- TButton ----

TButton::TButton(TComponent* AOwner)
    : TButtonControl(AOwner, MakePeer(this, new QPushButton), 75, 25) {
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

int TButton::CaptionWidth() const {
  if (Caption().empty()) return 0;
  // The text between the style's margins and frame. Not sizeHint: styles give a
  // button with text a least width of their own, which is no need of the caption.
  const QAbstractButton* button = ButtonOf(this);
  const QStyle* style = button->style();
  return button->fontMetrics().horizontalAdvance(button->text()) +
         2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

}  // namespace vcl

/*
 * Draws and drives a small push button on top of a Qt widget that takes no focus from Tab or a
 * click. The setters store each value in the control, copy it into the widget and ask for a
 * repaint; painting reads just the widget's copies. Clicks travel the other way, from Qt's signal
 * through the peer to the control's Click.
 */
#include "platform/vcl/buttons.h"

#include <QAbstractButton>
#include <QPainter>
#include <algorithm>

#include "platform/vcl/qt_bridge.h"

namespace vcl {
namespace {

class SpeedButtonWidget final : public QAbstractButton {
 public:
  SpeedButtonWidget() { setFocusPolicy(Qt::NoFocus); }
  detail::ControlPeer* peer = nullptr;
  QImage glyph;
  int numGlyphs = 1;
  bool flat = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const bool down = isDown();
    // A flat button has a frame only while it is pressed or under the mouse.
    if (!flat || down || underMouse()) {
      p.setPen(detail::ToQColor(down ? clBtnShadow : clBtnHighlight));
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(detail::ToQColor(down ? clBtnHighlight : clBlack));
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    }
    if (glyph.isNull()) return;
    // The pictures side by side: up, disabled, down.
    const int count = std::max(numGlyphs, 1);
    // Whole-pixel division: a 49-pixel glyph with 2 pictures gives cells of 24, and the last
    // column is not drawn.
    const int cell = glyph.width() / count;
    int index = 0;
    if (!isEnabled() && count > 1) index = 1;
    if (down && count > 2) index = 2;
    const QImage picture = glyph.copy(index * cell, 0, cell, glyph.height());
    const int offset = down ? 1 : 0;
    p.drawImage((width() - cell) / 2 + offset, (height() - glyph.height()) / 2 + offset, picture);
  }
};

SpeedButtonWidget* WidgetOf(const TSpeedButton* Button) {
  return static_cast<SpeedButtonWidget*>(detail::WidgetOf(Button));
}

std::unique_ptr<detail::ControlPeer> MakePeer(TSpeedButton* Button) {
  auto* widget = new SpeedButtonWidget;
  auto peer = std::make_unique<detail::ControlPeer>(Button, widget);
  widget->peer = peer.get();
  QObject::connect(widget, &QAbstractButton::clicked, widget, [raw = peer.get()] {
    if (raw->control) DispatchGuarded([&] { raw->control->Click(); });
  });
  return peer;
}

}  // namespace

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner, MakePeer(this), 25, 25) {}

void TSpeedButton::SetGlyph(const TBitmap& Value) {
  FGlyph = Value;
  // Empty is tested first because an empty bitmap has no bottom-left pixel to read.
  WidgetOf(this)->glyph =
      FGlyph.Empty() ? QImage() : detail::ToQImage(FGlyph, FGlyph.Pixel(0, FGlyph.Height() - 1));
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int Value) {
  FNumGlyphs = std::clamp(Value, 1, 4);
  WidgetOf(this)->numGlyphs = FNumGlyphs;
  Invalidate();
}

void TSpeedButton::SetFlat(bool Value) {
  FFlat = Value;
  WidgetOf(this)->flat = Value;
  // Hover tracking makes Qt repaint on enter and leave, which the flat frame depends on.
  WidgetOf(this)->setAttribute(Qt::WA_Hover, Value);
  Invalidate();
}

}  // namespace vcl

/*
 * Draws panels and bevels with Qt and drives a timer component from a QTimer. The panel and bevel
 * constructors build a Qt widget and wrap it in a peer; the widget keeps a pointer to that peer
 * and reads the control's current properties through it whenever it paints, so the setters just
 * store a value and ask for a repaint. Panel mouse events travel the other way, from the widget
 * through a guarded call to the control's MouseDown or MouseUp. The timer's setters all end in one
 * routine that decides whether the QTimer runs.
 */
#include "platform/vcl/extctrls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "platform/vcl/qt_bridge.h"

namespace vcl {
namespace {

// Draws a one-pixel edge just inside Rect; bvNone and bvSpace draw nothing. The bottom and right
// lines come second, so the top right and bottom left corner pixels take their colour.
void DrawEdge(QPainter& Painter, QRect Rect, TBevelCut Cut) {
  if (Cut != bvLowered && Cut != bvRaised) return;
  const QColor light = detail::ToQColor(clBtnHighlight);
  const QColor dark = detail::ToQColor(clBtnShadow);
  Painter.setPen(Cut == bvRaised ? light : dark);
  Painter.drawLine(Rect.topLeft(), Rect.topRight());
  Painter.drawLine(Rect.topLeft(), Rect.bottomLeft());
  Painter.setPen(Cut == bvRaised ? dark : light);
  Painter.drawLine(Rect.bottomLeft(), Rect.bottomRight());
  Painter.drawLine(Rect.topRight(), Rect.bottomRight());
}

class PanelWidget final : public QWidget {
 public:
  PanelWidget() { setAutoFillBackground(true); }
  detail::ControlPeer* peer = nullptr;

 protected:
  // Null until the peer is attached and again once the peer's control is cleared, so every event
  // handler has to test it.
  TPanel* Panel() const {
    return peer && peer->control ? static_cast<TPanel*>(peer->control) : nullptr;
  }

  void paintEvent(QPaintEvent*) override {
    const TPanel* panel = Panel();
    if (!panel) return;
    QPainter p(this);
    const QRect r = rect();
    DrawEdge(p, r, panel->BevelOuter());
    // One pixel further in, so the inner edge sits beside the outer one instead of over it.
    DrawEdge(p, r.adjusted(1, 1, -1, -1), panel->BevelInner());
    if (!panel->Caption().empty()) {
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(r, Qt::AlignCenter, QString::fromStdString(panel->Caption()));
    }
  }

  // Qt keeps sending the pointer to the widget pressed until the release.
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, &TControl::MouseDown); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, &TControl::MouseUp); }

 private:
  // A button that MouseButtonOf can't map is dropped without an event. The position is relative to
  // the panel's widget and can lie outside it on a release.
  void Mouse(QMouseEvent* e, void (TControl::*raise)(TMouseButton, TShiftState, int, int)) {
    TMouseButton button;
    TPanel* panel = Panel();
    if (!panel || !detail::MouseButtonOf(e->button(), button)) return;
    const QPoint at = e->position().toPoint();
    const TShiftState shift = detail::ShiftStateOf(e->modifiers(), e->buttons());
    DispatchGuarded([&] { (panel->*raise)(button, shift, at.x(), at.y()); });
  }
};

// Called while the TPanel is still being constructed, so the pointer may be stored here but the
// panel's members must not be read.
std::unique_ptr<detail::ControlPeer> MakePanelPeer(TPanel* Panel) {
  auto* widget = new PanelWidget;
  auto peer = std::make_unique<detail::ControlPeer>(Panel, widget);
  widget->peer = peer.get();
  return peer;
}

class BevelWidget final : public QWidget {
 public:
  // Bevels take no mouse input: a click on one goes to whatever lies beneath it.
  BevelWidget() { setAttribute(Qt::WA_TransparentForMouseEvents); }
  detail::ControlPeer* peer = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!peer || !peer->control) return;
    const auto* bevel = static_cast<const TBevel*>(peer->control);
    QPainter p(this);
    const TBevelCut first = bevel->Style() == bsLowered ? bvLowered : bvRaised;
    const TBevelCut second = first == bvLowered ? bvRaised : bvLowered;
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence the shrinking. In a 50 by 50 bevel the first frame covers pixels 0 to 48 and the
    // second 1 to 49.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    switch (bevel->Shape()) {
      case bsBox:
        DrawEdge(p, rect(), first);
        break;
      case bsFrame:
        // An etched frame: two offset rectangles.
        p.setPen(detail::ToQColor(first == bvLowered ? clBtnShadow : clBtnHighlight));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(detail::ToQColor(second == bvLowered ? clBtnShadow : clBtnHighlight));
        p.drawRect(r.adjusted(1, 1, 0, 0));
        break;
      case bsTopLine:
        // A rectangle two pixels high turns DrawEdge into a groove or ridge: for bsLowered a dark
        // row with a light row below it.
        DrawEdge(p, QRect(0, 0, width(), 2), first);
        break;
      case bsBottomLine:
        DrawEdge(p, QRect(0, height() - 2, width(), 2), first);
        break;
      case bsLeftLine:
        DrawEdge(p, QRect(0, 0, 2, height()), first);
        break;
      case bsRightLine:
        DrawEdge(p, QRect(width() - 2, 0, 2, height()), first);
        break;
      case bsSpacer:
        break;
    }
  }
};

std::unique_ptr<detail::ControlPeer> MakeBevelPeer(TBevel* Bevel) {
  auto* widget = new BevelWidget;
  auto peer = std::make_unique<detail::ControlPeer>(Bevel, widget);
  widget->peer = peer.get();
  return peer;
}

}  // namespace

// ---- TPanel ----

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, MakePanelPeer(this), 185, 41) {
  SetTabStop(false);
  // Applies the initial colour. The base constructor can't do it, because virtual calls made there
  // don't reach this override.
  ColorChanged();
}

void TPanel::SetBevelOuter(TBevelCut Value) {
  FBevelOuter = Value;
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut Value) {
  FBevelInner = Value;
  Invalidate();
}

void TPanel::CaptionChanged() {
  Invalidate();
}

void TPanel::ColorChanged() {
  QWidget* w = detail::WidgetOf(this);
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, detail::ToQColor(Color()));
  w->setPalette(palette);
}

// ---- TBevel ----

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner, MakeBevelPeer(this), 50, 50) {}

void TBevel::SetShape(TBevelShape Value) {
  FShape = Value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value) {
  FStyle = Value;
  Invalidate();
}

// ---- TTimer ----

struct TTimer::Impl {
  QTimer timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<Impl>()) {
  // A tick that comes due while a handler runs is merged into the next one.
  QObject::connect(&FImpl->timer, &QTimer::timeout,
                   [this] { DispatchGuarded([this] { Timer(); }); });
}

// Defined here because destroying FImpl needs the complete Impl type.
TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned Value) {
  FInterval = Value;
  UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

// Runs the timer only with all three conditions met. Starting a running QTimer begins its interval
// again, so setting any property 700 ms into a 1000 ms wait puts the next tick a full 1000 ms
// away.
void TTimer::UpdateTimer() {
  if (FEnabled && FInterval > 0 && FOnTimer)
    FImpl->timer.start(static_cast<int>(FInterval));
  else
    FImpl->timer.stop();
}

[[gnu::hot]] void TTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

}  // namespace vcl

#include "platform/vcl/comctrls.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/track_bar_accessible.h"

namespace vcl {
namespace {

// A press anywhere across the slider's width counts as on its channel, as with the
// native control (the style's groove is only a few pixels wide).
class TrackBarSlider final : public QSlider {
 public:
  TrackBarSlider();
  int thumbLength = 20;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QPointF at = e->position();
    if (orientation() == Qt::Vertical)
      at.setX(groove.center().x());
    else
      at.setY(groove.center().y());
    QMouseEvent moved(e->type(), at, e->scenePosition(), e->globalPosition(), e->button(),
                      e->buttons(), e->modifiers(), e->pointingDevice());
    QSlider::mousePressEvent(&moved);
    e->setAccepted(moved.isAccepted());
  }
};

// The channel drawn plain, as a track bar's is: a highlighted stretch from the top down
// to the thumb would read as the level on a slider whose top means full level. Every
// slider draws with one palette, so the style's cached pictures of the channel and the
// thumb serve them all (a palette set on each slider would give each its own).
const QPalette& PlainPalette(const QPalette& From) {
  static qint64 fromKey = 0;
  static QPalette plain;
  if (From.cacheKey() != fromKey) {
    fromKey = From.cacheKey();
    plain = From;
    plain.setColor(QPalette::Highlight, From.color(QPalette::Mid));
  }
  return plain;
}

// Sizes the thumb across the channel by the track bar's ThumbLength.
class ThumbStyle final : public QProxyStyle {
 public:
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option,
                          QPainter* Painter, const QWidget* Widget) const override {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(Option);
    if (Control != CC_Slider || slider == nullptr) {
      QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
      return;
    }
    QStyleOptionSlider plain(*slider);
    plain.palette = PlainPalette(slider->palette);
    QProxyStyle::drawComplexControl(Control, &plain, Painter, Widget);
  }

  int pixelMetric(PixelMetric Metric, const QStyleOption* Option,
                  const QWidget* Widget) const override {
    if (Metric == PM_SliderThickness || Metric == PM_SliderControlThickness) {
      const QObject* owner = Widget ? Widget : Option ? Option->styleObject : nullptr;
      if (const auto* slider = dynamic_cast<const TrackBarSlider*>(owner))
        return std::max(slider->thumbLength, 1);
    }
    return QProxyStyle::pixelMetric(Metric, Option, Widget);
  }
};

TrackBarSlider::TrackBarSlider() : QSlider(Qt::Horizontal) {
  static QPointer<ThumbStyle> style;
  if (!style) {
    style = new ThumbStyle;
    style->setParent(QCoreApplication::instance());
    detail::InstallTrackBarAccessible([](const QObject* Object) {
      return dynamic_cast<const TrackBarSlider*>(Object) != nullptr;
    });
  }
  setStyle(style);
}

TrackBarSlider* SliderOf(const TTrackBar* Bar) {
  return static_cast<TrackBarSlider*>(detail::WidgetOf(Bar));
}

std::unique_ptr<detail::ControlPeer> MakePeer(TTrackBar* Bar) {
  auto* slider = new TrackBarSlider;
  slider->setRange(0, 10);
  slider->setSingleStep(1);
  slider->setPageStep(2);
  auto peer = std::make_unique<detail::ControlPeer>(Bar, slider);
  // Only the user's actions raise OnChange: Qt reports them as actions, before the
  // value is applied. Apply it here so the handler sees the new position.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider, raw = peer.get()] {
    slider->setValue(slider->sliderPosition());
    if (raw->control) DispatchGuarded([&] { static_cast<TTrackBar*>(raw->control)->Changed(); });
  });
  // The end of a drag is one more notification, as with the native control.
  QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [raw = peer.get()] {
    if (raw->control) DispatchGuarded([&] { static_cast<TTrackBar*>(raw->control)->Changed(); });
  });
  return peer;
}

}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner, MakePeer(this), 150, 45) {
  ApplyTicks();
  // Every change of the slider's range or value, whoever made it, is reported by these
  // two signals; the user's actions apply their value before OnChange runs.
  QSlider* slider = SliderOf(this);
  const auto keep = [this, peer = &Peer(), slider] {
    if (!peer->control) return;
    FMin = slider->minimum();
    FMax = slider->maximum();
    FPosition = slider->value();
  };
  QObject::connect(slider, &QAbstractSlider::rangeChanged, slider, keep);
  QObject::connect(slider, &QAbstractSlider::valueChanged, slider, keep);
  keep();
}

int TTrackBar::Min() const {
  return FMin;
}
int TTrackBar::Max() const {
  return FMax;
}
int TTrackBar::Position() const {
  return FPosition;
}
int TTrackBar::LineSize() const {
  return SliderOf(this)->singleStep();
}
int TTrackBar::PageSize() const {
  return SliderOf(this)->pageStep();
}

void TTrackBar::SetMin(int Value) {
  SliderOf(this)->setMinimum(Value);
}
void TTrackBar::SetMax(int Value) {
  SliderOf(this)->setMaximum(Value);
}
void TTrackBar::SetLineSize(int Value) {
  SliderOf(this)->setSingleStep(Value);
}
void TTrackBar::SetPageSize(int Value) {
  SliderOf(this)->setPageStep(Value);
}

[[gnu::hot]] void TTrackBar::SetPosition(int Value) {
  // The same position again leaves the widget untouched. No action is triggered, so
  // OnChange stays quiet.
  const int position = std::clamp(Value, FMin, FMax);
  if (position == FPosition) return;
  SliderOf(this)->setValue(position);
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  QSlider* slider = SliderOf(this);
  const bool vertical = Value == trVertical;
  slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // Min at the top; Up and Page Up move the thumb up, toward Min.
  slider->setInvertedAppearance(vertical);
  slider->setInvertedControls(vertical);
  SetBounds(Left(), Top(), Height(), Width());
  ApplyTicks();
}

void TTrackBar::SetThumbLength(int Value) {
  FThumbLength = Value;
  SliderOf(this)->thumbLength = Value;
  SliderOf(this)->update();
}

void TTrackBar::SetFrequency(int Value) {
  FFrequency = Value;
  ApplyTicks();
}

void TTrackBar::SetTickStyle(TTickStyle Value) {
  FTickStyle = Value;
  ApplyTicks();
}

void TTrackBar::SetTickMarks(TTickMark Value) {
  FTickMarks = Value;
  ApplyTicks();
}

void TTrackBar::ApplyTicks() {
  QSlider* slider = SliderOf(this);
  QSlider::TickPosition position = QSlider::NoTicks;
  if (FTickStyle != tsNone) {
    switch (FTickMarks) {
      case tmBottomRight:
        position = QSlider::TicksBelow;
        break;
      case tmTopLeft:
        position = QSlider::TicksAbove;
        break;
      case tmBoth:
        position = QSlider::TicksBothSides;
        break;
    }
  }
  slider->setTickPosition(position);
  slider->setTickInterval(std::max(FFrequency, 1));
}

void TTrackBar::Changed() {
  if (FOnChange) FOnChange(this);
}

}  // namespace vcl

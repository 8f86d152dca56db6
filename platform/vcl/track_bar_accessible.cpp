/*
 * Presents a slider to assistive technology as a percentage of its range. Qt asks the installed
 * factory for an interface, and the factory answers only for sliders the stored test accepts.
 * Reading and setting both measure from the low end, so an inverted slider is mirrored in each
 * direction.
 */
#include "platform/vcl/track_bar_accessible.h"

#include <QAccessible>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vcl::detail {
namespace {

// The thumb's distance from the low end, in steps of the range.
long long Raised(const QSlider& Slider, int Position) {
  // Widened before subtracting, as the span of two ints can overflow an int. With a range of 0 to
  // 10, position 3 is 7 steps up when inverted and 3 otherwise.
  return Slider.invertedAppearance() ? static_cast<long long>(Slider.maximum()) - Position
                                     : static_cast<long long>(Position) - Slider.minimum();
}

std::function<bool(const QObject*)>& TrackBarTest() {
  static std::function<bool(const QObject*)> test;
  return test;
}

QAccessibleInterface* Factory(const QString&, QObject* Object) {
  auto* slider = qobject_cast<QSlider*>(Object);
  // A null answer leaves the object to Qt's other factories.
  if (slider == nullptr || !TrackBarTest() || !TrackBarTest()(slider)) return nullptr;
  return new TrackBarAccessible(slider);
}

}  // namespace

TrackBarAccessible::TrackBarAccessible(QSlider* Slider)
    : QAccessibleWidget(Slider, QAccessible::Slider) {}

void* TrackBarAccessible::interface_cast(QAccessible::InterfaceType Type) {
  // The cast selects the right base subobject before the type is lost in void*.
  if (Type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
  return QAccessibleWidget::interface_cast(Type);
}

QString TrackBarAccessible::text(QAccessible::Text Text) const {
  if (Text == QAccessible::Value) return QString::number(Percent()) + QLatin1Char('%');
  return QAccessibleWidget::text(Text);
}

int TrackBarAccessible::Percent() const {
  const QSlider& slider = *Slider();
  const long long range = static_cast<long long>(slider.maximum()) - slider.minimum();
  // An empty range has no travel to divide by, so it reads as 0.
  if (range <= 0) return 0;
  return static_cast<int>(std::llround(100.0 * Raised(slider, slider.value()) / range));
}

QVariant TrackBarAccessible::currentValue() const {
  return Percent();
}

void TrackBarAccessible::setCurrentValue(const QVariant& Value) {
  QSlider& slider = *Slider();
  if (!slider.isEnabled()) return;
  bool ok = false;
  const double percent = std::clamp(Value.toDouble(&ok), 0.0, 100.0);
  // A value that is no number converts to 0, and must not move the thumb there.
  if (!ok) return;
  const long long range = static_cast<long long>(slider.maximum()) - slider.minimum();
  // For a range of 0 to 10, 25 percent is 2.5 steps, rounded to 3: position 3, or 7 when inverted.
  const long long raised = std::llround(percent * static_cast<double>(range) / 100.0);
  const long long position = slider.invertedAppearance()
                                 ? static_cast<long long>(slider.maximum()) - raised
                                 : static_cast<long long>(slider.minimum()) + raised;
  // With tracking on, a new slider position is a move action, as a drag step is.
  slider.setSliderPosition(static_cast<int>(position));
}

void InstallTrackBarAccessible(std::function<bool(const QObject*)> IsTrackBar) {
  static bool installed = false;
  // A later call replaces the test, but the factory is registered just once.
  TrackBarTest() = std::move(IsTrackBar);
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

}  // namespace vcl::detail

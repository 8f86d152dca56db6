// A track bar as a screen reader sees it (platform layer only: it includes Qt).
#pragma once

#include <QAccessibleWidget>
#include <QSlider>
#include <functional>

namespace vcl::detail {

// A slider whose value reads and is set as a percentage: 0 with the thumb at the low
// end (the bottom of a vertical track bar, whose Min is at the top), 100 at the high
// end. Setting it moves the thumb as the user's scroll actions do, so the control
// raises its change event.
class TrackBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TrackBarAccessible(QSlider* Slider);

  void* interface_cast(QAccessible::InterfaceType Type) override;
  QString text(QAccessible::Text Text) const override;

  QVariant currentValue() const override;
  void setCurrentValue(const QVariant& Value) override;
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  QSlider* Slider() const { return static_cast<QSlider*>(widget()); }
  int Percent() const;
};

// Has the track bars' sliders (those IsTrackBar accepts) answered by TrackBarAccessible.
void InstallTrackBarAccessible(std::function<bool(const QObject*)> IsTrackBar);

}  // namespace vcl::detail

// TTrackBar: a slider. Vertical track bars have Min at the top.
#pragma once

#include "platform/vcl/controls.h"

namespace vcl {

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* AOwner);

  int Min() const;
  void SetMin(int Value);
  int Max() const;
  void SetMax(int Value);
  // Setting the position from code clamps it into Min..Max and raises no OnChange.
  int Position() const;
  void SetPosition(int Value);

  // Changing the orientation swaps width and height.
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation Value);
  // The thumb's size across the channel (its width on a vertical track bar).
  int ThumbLength() const { return FThumbLength; }
  void SetThumbLength(int Value);
  int Frequency() const { return FFrequency; }
  void SetFrequency(int Value);
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle Value);
  TTickMark TickMarks() const { return FTickMarks; }
  void SetTickMarks(TTickMark Value);
  int SelStart() const { return FSelStart; }
  void SetSelStart(int Value) { FSelStart = Value; }
  int SelEnd() const { return FSelEnd; }
  void SetSelEnd(int Value) { FSelEnd = Value; }
  // Arrow keys move by LineSize, Page Up/Down by PageSize.
  int LineSize() const;
  void SetLineSize(int Value);
  int PageSize() const;
  void SetPageSize(int Value);

  // Raised for each of the user's scroll actions (drag steps and the drag's end, clicks
  // on the channel, keys, the wheel), with Position already updated.
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  virtual void Changed();

 private:
  void ApplyTicks();

  // The slider's range and value as it last reported them: setting the position a
  // tick sets again then costs a comparison, not a trip through the widget.
  int FMin = 0;
  int FMax = 0;
  int FPosition = 0;
  TTrackBarOrientation FOrientation = trHorizontal;
  int FThumbLength = 20;
  int FFrequency = 1;
  TTickStyle FTickStyle = tsAuto;
  TTickMark FTickMarks = tmBottomRight;
  int FSelStart = 0;
  int FSelEnd = 0;
  TNotifyEvent FOnChange;
};

}  // namespace vcl

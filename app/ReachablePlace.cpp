#include "app/ReachablePlace.h"

namespace {

// How far [Low, High) has to move to lie within [AreaLow, AreaHigh); a span wider
// than the area keeps its low end on the area.
int ShiftInto(int Low, int High, int AreaLow, int AreaHigh) {
  if (High > AreaHigh) {
    const int shift = AreaHigh - High;
    return Low + shift < AreaLow ? AreaLow - Low : shift;
  }
  return Low < AreaLow ? AreaLow - Low : 0;
}

}  // namespace

vcl::TPoint TitleStripShift(const RECT& Strip) {
  if (MonitorFromRect(&Strip, MONITOR_DEFAULTTONULL)) return {};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromRect(&Strip, MONITOR_DEFAULTTONEAREST), &info)) return {};
  const RECT& area = info.rcMonitor;
  return {ShiftInto(Strip.left, Strip.right, area.left, area.right),
          ShiftInto(Strip.top, Strip.bottom, area.top, area.bottom)};
}

void KeepTitleStripReachable(vcl::TForm& Form, const vcl::TControl& TitleStrip) {
  // The client area sits inside the side frame, below the caption band.
  const int frame = (Form.Width() - Form.ClientWidth()) / 2;
  const int left = Form.Left() + frame;
  const int top = Form.Top() + Form.Height() - Form.ClientHeight() - frame + TitleStrip.Top();
  const vcl::TPoint shift =
      TitleStripShift({left, top, left + Form.ClientWidth(), top + TitleStrip.Height()});
  if (shift.x != 0 || shift.y != 0)
    Form.SetBounds(Form.Left() + shift.x, Form.Top() + shift.y, Form.Width(), Form.Height());
}

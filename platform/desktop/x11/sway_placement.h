// sway centres a floating X11 window and undoes the window's own moves; where it runs,
// the window is placed through sway's command socket instead (SWAYSOCK).
#pragma once

#include <memory>

namespace desktop {

class SwayPlacement {
 public:
  virtual ~SwayPlacement() = default;
  // Moves the X window's container so that its top-left corner is at (X, Y) in device
  // pixels; a window sway does not show yet is placed once it does.
  virtual void Place(unsigned long XWindow, int X, int Y) = 0;
};

// Null unless sway's command socket is named and answers.
std::unique_ptr<SwayPlacement> ConnectSwayPlacement();

}  // namespace desktop

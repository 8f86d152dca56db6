// Drawing straight onto the screen: the whole screen's device context, single pixels
// and the primary screen's size. A screen service (the X root window, or an in-memory
// screen in tests) stands behind these entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/windef.h"

// 0x00BBGGRR.
using COLORREF = DWORD;

// A device context; its value is chosen by GetDC.
struct HDC__;
using HDC = HDC__*;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// The device context of the whole screen when Wnd is 0 (the only kind there is);
// 0 when the screen cannot be drawn on. Give it back with ReleaseDC.
HDC GetDC(HWND Wnd);
// Ends drawing through DC and sends what is still queued to the screen; 1 when DC was
// in use, else 0.
int ReleaseDC(HWND Wnd, HDC DC);
// Sets one screen pixel, (0, 0) being the primary screen's top-left corner; a pixel
// outside the screen is dropped. Answers the colour set, or -1 (as a COLORREF) when
// nothing was set: a pixel outside the screen or a bad DC.
COLORREF SetPixel(HDC DC, int X, int Y, COLORREF Color);
// SM_CXSCREEN and SM_CYSCREEN: the primary screen's width and height in pixels; 0 for
// anything else.
int GetSystemMetrics(int Index);

namespace desktop {

// Drawing on one screen, from GetDC to ReleaseDC. Releasing it (destroying it) sends
// every pixel still queued, in the order they were set.
class ScreenCanvas {
 public:
  virtual ~ScreenCanvas() = default;
  // X and Y are already inside the screen.
  virtual void SetPixel(int X, int Y, COLORREF Color) = 0;
};

class ScreenService {
 public:
  virtual ~ScreenService() = default;
  virtual int Width() = 0;
  virtual int Height() = 0;
  // Where GetDC draws; nullptr when the screen cannot be drawn on.
  virtual std::unique_ptr<ScreenCanvas> Open() = 0;
};

// Installs the service the entry points use and answers the one it replaces. With
// none installed, a 1024 x 768 in-memory screen stands in.
std::unique_ptr<ScreenService> InstallScreenService(std::unique_ptr<ScreenService> Service);

// An in-memory screen for tests: its pixels, and every pixel set, in order.
class MemoryScreen : public ScreenService {
 public:
  struct Write {
    int x;
    int y;
    COLORREF color;
    bool operator==(const Write&) const = default;
  };

  MemoryScreen(int AWidth, int AHeight, COLORREF Background = 0);

  int Width() override { return width; }
  int Height() override { return height; }
  std::unique_ptr<ScreenCanvas> Open() override;

  COLORREF Pixel(int X, int Y) const { return pixels[static_cast<std::size_t>(Y) * width + X]; }

  int width;
  int height;
  std::vector<COLORREF> pixels;
  // Every pixel that reached the screen, in order (pixels outside it never do).
  std::vector<Write> writes;
  int opened = 0;
  int released = 0;
  // Open answers no canvas while this is set, as a screen that cannot be drawn on.
  bool unavailable = false;
};

}  // namespace desktop

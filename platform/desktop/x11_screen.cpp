#include "platform/desktop/x11_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <bit>

#include "platform/desktop/qt_xcb.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop {
namespace {

// Places one 8-bit colour channel under a visual's channel mask.
unsigned long Channel(unsigned value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

// The primary screen in root-window pixels.
QRect PrimaryGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const qreal ratio = screen->devicePixelRatio();
  const QRect logical = screen->geometry();
  return {qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
          qRound(logical.height() * ratio)};
}

// Points go into the request stream as they come; Xlib packs runs of one colour into
// one request, and the server draws requests in the order they were made.
class RootCanvas : public ScreenCanvas {
 public:
  RootCanvas(Display* ADisplay, bool AOwned, const QRect& Primary)
      : display_(ADisplay), owned_(AOwned), origin_(Primary.topLeft()) {
    const int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    const Visual* visual = DefaultVisual(display_, screen);
    red_ = visual->red_mask;
    green_ = visual->green_mask;
    blue_ = visual->blue_mask;
    rootWidth_ = DisplayWidth(display_, screen);
    rootHeight_ = DisplayHeight(display_, screen);
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;  // over every window, not just bare root
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, root_, GCSubwindowMode | GCGraphicsExposures, &values);
  }

  ~RootCanvas() override {
    XFreeGC(display_, gc_);
    XFlush(display_);
    if (owned_) XCloseDisplay(display_);
  }

  RootCanvas(const RootCanvas&) = delete;
  RootCanvas& operator=(const RootCanvas&) = delete;

  void SetPixel(int X, int Y, COLORREF Color) override {
    const int x = X + origin_.x();
    const int y = Y + origin_.y();
    if (x >= rootWidth_ || y >= rootHeight_) return;
    const unsigned long pixel = PixelOf(Color);
    if (!haveForeground_ || pixel != foreground_) {
      XSetForeground(display_, gc_, pixel);
      foreground_ = pixel;
      haveForeground_ = true;
    }
    XDrawPoint(display_, root_, gc_, x, y);
  }

 private:
  unsigned long PixelOf(COLORREF Color) const {
    const unsigned r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
    if (red_ == 0 && green_ == 0 && blue_ == 0) {  // a palette screen: black or white only
      const int screen = DefaultScreen(display_);
      return r * 3 + g * 6 + b >= 128 * 10 ? WhitePixel(display_, screen)
                                           : BlackPixel(display_, screen);
    }
    return Channel(r, red_) | Channel(g, green_) | Channel(b, blue_);
  }

  Display* display_;
  bool owned_;
  QPoint origin_;
  Window root_ = 0;
  GC gc_ = nullptr;
  unsigned long red_ = 0, green_ = 0, blue_ = 0;
  int rootWidth_ = 0;
  int rootHeight_ = 0;
  unsigned long foreground_ = 0;
  bool haveForeground_ = false;
};

class X11ScreenService : public ScreenService {
 public:
  int Width() override { return PrimaryGeometry().width(); }
  int Height() override { return PrimaryGeometry().height(); }

  std::unique_ptr<ScreenCanvas> Open() override {
    const QRect primary = PrimaryGeometry();
    // Qt's own connection when it has one, so the drawing shares its error handling.
    if (Display* display = QtDisplay())
      return std::make_unique<RootCanvas>(display, false, primary);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::make_unique<RootCanvas>(display, true, primary);
  }
};

}  // namespace

std::unique_ptr<ScreenService> CreateX11ScreenService() {
  return std::make_unique<X11ScreenService>();
}

}  // namespace desktop

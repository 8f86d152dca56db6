#include "platform/desktop/x11/x11_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/desktop/x11/point_batches.h"
#include "platform/desktop/x11/qt_xcb.h"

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

// The primary screen in root-window pixels. Qt gives a screen's origin in device
// pixels already, and its size in its own scaled units.
QRect PrimaryGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const qreal ratio = screen->devicePixelRatio();
  const QRect logical = screen->geometry();
  return {logical.x(), logical.y(), qRound(logical.width() * ratio),
          qRound(logical.height() * ratio)};
}

// How many points one slice of a picture holds: the slices go out in the order the
// points were set, each as one request per colour, so a picture of many colours still
// costs the server one graphics-context change per colour and slice, not per point.
constexpr std::size_t kSlicePoints = 32768;

class RootCanvas : public ScreenCanvas {
 public:
  RootCanvas(Display* ADisplay, bool AOwned, const QRect& Primary)
      : display_(ADisplay),
        owned_(AOwned),
        origin_(Primary.topLeft()),
        rootWidth_(DisplayWidth(ADisplay, DefaultScreen(ADisplay))),
        rootHeight_(DisplayHeight(ADisplay, DefaultScreen(ADisplay))),
        batches_(rootWidth_, rootHeight_, kSlicePoints,
                 [this](std::uint32_t Pixel, std::span<const ScreenPoint> Points) {
                   Draw(Pixel, Points);
                 }) {
    const int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    const Visual* visual = DefaultVisual(display_, screen);
    red_ = visual->red_mask;
    green_ = visual->green_mask;
    blue_ = visual->blue_mask;
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;  // over every window, not just bare root
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, root_, GCSubwindowMode | GCGraphicsExposures, &values);
  }

  ~RootCanvas() override {
    batches_.Flush();
    XFreeGC(display_, gc_);
    XFlush(display_);
    if (owned_) XCloseDisplay(display_);
  }

  RootCanvas(const RootCanvas&) = delete;
  RootCanvas& operator=(const RootCanvas&) = delete;

  void SetPixel(int X, int Y, COLORREF Color) override {
    const int x = X + origin_.x();
    const int y = Y + origin_.y();
    if (x < 0 || y < 0 || x >= rootWidth_ || y >= rootHeight_) return;
    batches_.Add(x, y, static_cast<std::uint32_t>(PixelOf(Color)));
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

  void Draw(std::uint32_t Pixel, std::span<const ScreenPoint> Points) {
    if (!haveForeground_ || Pixel != foreground_) {
      XSetForeground(display_, gc_, Pixel);
      foreground_ = Pixel;
      haveForeground_ = true;
    }
    points_.clear();
    for (const ScreenPoint& point : Points) points_.push_back({point.x, point.y});
    // Xlib cuts a long list into requests the server takes.
    XDrawPoints(display_, root_, gc_, points_.data(), static_cast<int>(points_.size()),
                CoordModeOrigin);
  }

  Display* display_;
  bool owned_;
  QPoint origin_;
  int rootWidth_;
  int rootHeight_;
  PointBatches batches_;
  std::vector<XPoint> points_;
  Window root_ = 0;
  GC gc_ = nullptr;
  unsigned long red_ = 0, green_ = 0, blue_ = 0;
  std::uint32_t foreground_ = 0;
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

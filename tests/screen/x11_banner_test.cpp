// The banner on a real X screen: drawn on the root window over a mapped window, read
// back with XGetImage. The program starts its own Xvfb and runs the tests in a child
// process, so the display outlives every X connection.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Banner.h"
#include "platform/desktop/screen_dc.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/vcl/application.h"
#include "private_display.h"
#include "support/bmp_writer.h"
#include "support/text_tile.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Where the primary monitor starts on the root window: 0, or 1024 when the program runs
// with --two-monitors (a 2048-pixel root split into two monitors, the right one primary).
// Every figure here is in device pixels, whatever Qt's scale (QT_SCALE_FACTOR).
int primaryLeft = 0;
// The private X server's process.
pid_t xServer = -1;

Display* QtDisplay() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

test::Rgb LogoPixel(int x, int y) {
  return {static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(4 * y), 0x99};
}

// 0x00BBGGRR as the 24-bit screen's 0xRRGGBB.
unsigned long ScreenPixel(vcl::TColor c) {
  return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class X11BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tarnwick-x11-banner-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    test::WriteFile(kBannerLogo, test::MakeBmp(100, 50, 24, LogoPixel));
  }
  void TearDown() override {
    if (window_) XDestroyWindow(QtDisplay(), window_);
    XSync(QtDisplay(), False);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // A plain window over the screen's middle, in a colour the banner never draws; waits
  // until the screen shows it (a compositor paints it a little later), and the screen
  // as Shown says it must look (by default: the window's middle in green).
  void MapWindow(const std::function<bool(const std::vector<unsigned long>&)>& Shown =
                     [](const std::vector<unsigned long>& shot) {
                       return shot[400 * kWidth + 500] == kGreen;
                     }) {
    Display* d = QtDisplay();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), primaryLeft + 300, 250, 400, 250, 0, 0,
                                  kGreen);
    XMapRaised(d, window_);
    XSync(d, False);
    bool shown = false;
    for (int i = 0; i < 1000 && !(shown = Shown(Screen())); ++i) usleep(10000);
    ASSERT_TRUE(shown) << "the screen never showed the window as expected";
    // A compositor may still be painting (on a busy machine, late): wait until the whole
    // screen holds still for a moment.
    std::vector<unsigned long> before = Screen();
    for (int i = 0; i < 50; ++i) {
      usleep(100000);
      std::vector<unsigned long> now = Screen();
      if (now == before) break;
      before = std::move(now);
    }
  }

  // What the primary monitor shows (or the one left of it): read through the same
  // connection the banner drew with, so every pixel it sent has been drawn first.
  std::vector<unsigned long> Screen(int left = primaryLeft) {
    Display* d = QtDisplay();
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), left, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  // Checks every pixel: the logo at the centre, the band's extra column and row still
  // showing the window, the tile everywhere else.
  void ExpectBanner(const std::vector<unsigned long>& shot) {
    const test::TextTile tile(kBannerText);
    const int tw = tile.Width(), th = tile.Height();
    ASSERT_GT(tile.Inked(), 50);
    constexpr int left = 462, top = 359;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        unsigned long expected;
        if (x >= left && x < left + 100 && y >= top && y < top + 50)
          expected = ScreenPixel(test::ColorOf(LogoPixel(x - left, y - top)));
        else if (x >= left && x <= left + 100 && y >= top && y <= top + 50)
          expected = kGreen;
        else
          expected = ScreenPixel(tile.Pixel(x % tw, y % th));
        if (shot[y * kWidth + x] != expected && ++wrong <= 5)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shot[y * kWidth + x]
                        << " instead of " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }

  // Whether the shot shows the window all green on one colour all around it.
  static bool WindowOnBackground(const std::vector<unsigned long>& shot, unsigned long background) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool inWindow = x >= 300 && x < 700 && y >= 250 && y < 500;
        if (shot[y * kWidth + x] != (inWindow ? kGreen : background)) return false;
      }
    return true;
  }

  static constexpr int kWidth = 1024;
  static constexpr int kHeight = 768;
  static constexpr unsigned long kGreen = 0x00C000;
  Window window_ = 0;
  std::string dir_;
  std::filesystem::path previous_;
};

TEST_F(X11BannerTest, ScreenSizeIsThePrimaryScreens) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kHeight);
}

TEST_F(X11BannerTest, BannerCoversTheRootWindowAndTheWindowsOnIt) {
  MapWindow();
  const std::vector<unsigned long> before = Screen(0);
  DrawBanner();
  ExpectBanner(Screen());
  if (primaryLeft > 0) {
    EXPECT_EQ(Screen(0), before) << "drawn beside the primary monitor";
  }
}

// Compositors that run on Xvfb: the root window's pixels are what they show too.
class CompositedBannerTest : public X11BannerTest,
                             public ::testing::WithParamInterface<std::vector<std::string>> {
 protected:
  void SetUp() override {
    X11BannerTest::SetUp();
    if (std::system(("command -v " + GetParam()[0] + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << GetParam()[0] << " is not installed";
    bare_ = Screen()[0];
    compositor_ = test::Spawn(GetParam());
    Display* d = QtDisplay();
    const Atom owner = XInternAtom(d, "_NET_WM_CM_S0", False);
    for (int i = 0; i < 500 && XGetSelectionOwner(d, owner) == None; ++i) usleep(10000);
    ASSERT_NE(XGetSelectionOwner(d, owner), None) << "no compositor";
  }
  void TearDown() override {
    test::Stop(compositor_);
    X11BannerTest::TearDown();
  }
  // The compositor's first whole frame: its own background in place of the bare root's
  // around the window. Drawn before it, the banner would be painted over (under load the
  // compositor can take long enough to start that the screen holds still meanwhile).
  bool Composited(const std::vector<unsigned long>& shot) const {
    return shot[0] != bare_ && WindowOnBackground(shot, shot[0]);
  }
  pid_t compositor_ = -1;
  unsigned long bare_ = 0;  // the bare root's colour, before the compositor
};

TEST_P(CompositedBannerTest, BannerShowsOverARedirectedWindow) {
  MapWindow([this](const std::vector<unsigned long>& shot) { return Composited(shot); });
  DrawBanner();
  ExpectBanner(Screen());
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositedBannerTest,
                         ::testing::Values(std::vector<std::string>{"xcompmgr"},
                                           std::vector<std::string>{"picom", "--backend",
                                                                    "xrender"}),
                         [](const auto& info) { return info.param[0]; });

// An unoptimised build (the sanitizers' run) takes many times as long.
#ifdef NDEBUG
constexpr double kLargestLogoSeconds = 2.0;
#else
constexpr double kLargestLogoSeconds = 60.0;
#endif

// The largest logo a bitmap may have, over a screen a sixteenth of its size: the
// screen shows the logo's middle, and the banner, every pixel drawn, costs the program
// and the X server together less than two seconds of processor time (the clock on a
// shared machine says more about the other programs).
TEST_F(X11BannerTest, TheLargestLogoShowsItsMiddleWithinTwoSeconds) {
  constexpr int size = 4096;
  test::WriteFile(kBannerLogo, test::MakeBmp(size, size, 24, LogoPixel));
  const auto used = [] {
    return test::ProcessorSeconds(getpid()) + test::ProcessorSeconds(xServer);
  };
  const double before = used();
  DrawBanner();
  XSync(QtDisplay(), False);
  EXPECT_LT(used() - before, kLargestLogoSeconds);

  constexpr int left = (kWidth - size) / 2, top = (kHeight - size) / 2;
  const std::vector<unsigned long> shot = Screen();
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned long expected = ScreenPixel(test::ColorOf(LogoPixel(x - left, y - top)));
      if (shot[y * kWidth + x] != expected && ++wrong <= 5)
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shot[y * kWidth + x]
                      << " instead of " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(X11BannerTest, PixelsOutsideTheScreenAreDropped) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SetPixel(dc, -1, 0, 0xFF), static_cast<COLORREF>(-1));
  EXPECT_EQ(SetPixel(dc, kWidth, 5, 0xFF), static_cast<COLORREF>(-1));
  EXPECT_EQ(SetPixel(dc, 3, 4, 0x0000FF), 0x0000FFu);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_EQ(Screen()[4 * kWidth + 3], 0xFF0000u);  // red
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool twoMonitors = argc > 1 && std::string(argv[1]) == "--two-monitors";
  if (twoMonitors && std::system("command -v xrandr >/dev/null") != 0) {
    fprintf(stderr, "xrandr is not installed\n");
    return 77;  // skipped
  }
  test::PrivateDisplay display(twoMonitors ? "2048x768x24" : "1024x768x24");
  if (!display.Ready()) {
    fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", display.Name().c_str(), 1);
  xServer = display.Pid();
  if (twoMonitors) {
    primaryLeft = 1024;
    if (std::system("xrandr --setmonitor left 1024/270x768/200+0+0 none && "
                    "xrandr --setmonitor '*right' 1024/270x768/200+1024+0 none") != 0)
      return 1;
  }
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    vcl::InitApplication(argc, argv);
    desktop::InstallX11Desktop();
    _exit(RUN_ALL_TESTS());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

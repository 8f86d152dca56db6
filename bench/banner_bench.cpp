// The upgrade banner: a whole banner (100 x 50 logo, 1024 x 768 screen) on a private
// Xvfb until the server has drawn it, the same in memory, and one generator draw.
// The program starts its own Xvfb and measures in a child process.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <filesystem>

#include "app/Banner.h"
#include "app/Random.h"
#include "platform/desktop/screen_dc.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/vcl/application.h"
#include "screen/private_display.h"
#include "support/bmp_writer.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace {

void BM_RandomDraw(benchmark::State& state) {
  SetRandomState(0);
  for (auto _ : state) benchmark::DoNotOptimize(Random(kBannerOdds));
}
BENCHMARK(BM_RandomDraw);

// The real screen: ends when the X server has drawn every pixel.
void BM_BannerOnXvfb(benchmark::State& state) {
  desktop::InstallX11Desktop();
  Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
  for (auto _ : state) {
    DrawBanner();
    XSync(display, False);
  }
}
BENCHMARK(BM_BannerOnXvfb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_BannerInMemory(benchmark::State& state) {
  auto previous = desktop::InstallScreenService(std::make_unique<desktop::MemoryScreen>(1024, 768));
  for (auto _ : state) DrawBanner();
  desktop::InstallScreenService(std::move(previous));
}
BENCHMARK(BM_BannerInMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::PrivateDisplay display;
  if (!display.Ready()) return 1;
  const pid_t child = fork();
  if (child == 0) {
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    char dir[] = "/tmp/tarnwick-banner-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) _exit(1);
    std::filesystem::current_path(dir);
    test::WriteFile(kBannerLogo, test::MakeBmp(100, 50, 24, [](int x, int y) {
                      return test::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>(x ^ y)};
                    }));
    vcl::InitApplication(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(dir);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

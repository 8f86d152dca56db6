// The upgrade banner: a whole banner on a 1024 x 768 screen, with a 100 x 50 logo, a
// screen-sized one and the largest a bitmap may be (4096 x 4096), on a private Xvfb
// until the server has drawn it, the same in memory, and one generator draw. The
// program starts its own Xvfb and measures in a child process.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <filesystem>
#include <string>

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

// The logo files, one per size, written once; logo.bmp names the one in use.
std::string LogoFile(int Width, int Height) {
  const std::string name = "logo-" + std::to_string(Width) + "x" + std::to_string(Height) + ".bmp";
  if (!std::filesystem::exists(name))
    test::WriteFile(name, test::MakeBmp(Width, Height, 24, [](int x, int y) {
                      return test::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>(x ^ y)};
                    }));
  return name;
}

void UseLogo(const benchmark::State& state) {
  const std::string file =
      LogoFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::filesystem::remove(kBannerLogo);
  std::filesystem::create_symlink(file, kBannerLogo);
}

// The logo sizes: the usual small one, one as large as the screen, the largest.
void LogoSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({100, 50})->Args({1024, 768})->Args({4096, 4096});
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// The private X server's process.
pid_t xServer = -1;

// The real screen: ends when the X server has drawn every pixel. The processor time
// the server spent beside the program's goes into the "server" counter.
void BM_BannerOnXvfb(benchmark::State& state) {
  desktop::InstallX11Desktop();
  UseLogo(state);
  Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
  XSync(display, False);
  const double before = test::ProcessorSeconds(xServer);
  for (auto _ : state) {
    DrawBanner();
    XSync(display, False);
  }
  state.counters["server_ms"] = (test::ProcessorSeconds(xServer) - before) * 1000;
}
BENCHMARK(BM_BannerOnXvfb)->Apply(LogoSizes);

void BM_BannerInMemory(benchmark::State& state) {
  UseLogo(state);
  auto previous = desktop::InstallScreenService(std::make_unique<desktop::MemoryScreen>(1024, 768));
  for (auto _ : state) DrawBanner();
  desktop::InstallScreenService(std::move(previous));
}
BENCHMARK(BM_BannerInMemory)->Apply(LogoSizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::PrivateDisplay display;
  if (!display.Ready()) return 1;
  xServer = display.Pid();
  const pid_t child = fork();
  if (child == 0) {
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    char dir[] = "/tmp/tarnwick-banner-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) _exit(1);
    std::filesystem::current_path(dir);
    vcl::InitApplication(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(dir);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

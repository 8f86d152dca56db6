// One polling tick of the main window with nothing changed: on the virtual card
// through the ALSA backend, and on the in-memory device side by side, with heap
// allocations and repaints counted per tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "alloc_counter.h"
#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/vcl/application.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"
#include "support/fake_mixer.h"
#include "vcard_env.h"

namespace {

// Counts paint events delivered to any widget.
class PaintCounter : public QObject {
 public:
  std::size_t paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The two windows over whichever mixer service is installed, on a fresh settings file.
struct Program {
  explicit Program(std::unique_ptr<winmm::MixerService> service) {
    previous = winmm::InstallMixerService(std::move(service));
    vcl::Application->CreateForm(MainForm);
    vcl::Application->CreateForm(OptionsForm);
    MainForm->Show();
    for (int i = 0; i < 10; ++i) vcl::ProcessMessages();
    MainForm->Timer1->SetEnabled(false);  // the benchmark ticks by itself
  }
  ~Program() {
    delete OptionsForm;
    delete MainForm;
    winmm::InstallMixerService(std::move(previous));
  }
  std::unique_ptr<winmm::MixerService> previous;
};

void RunTicks(benchmark::State& state) {
  MainForm->Timer1Timer(MainForm->Timer1);  // settle: the first tick may change the boxes
  vcl::ProcessMessages();
  PaintCounter counter;
  qApp->installEventFilter(&counter);
  std::size_t allocations = 0;
  std::size_t ticks = 0;
  std::size_t banners = 0;
  for (auto _ : state) {
    const std::size_t before = bench::AllocationCount();
    // One tick in 36000 tries the banner; without its logo here that throws (the event
    // loop would show it in the error box). Such a tick is not an idle one.
    try {
      MainForm->Timer1Timer(MainForm->Timer1);
      allocations += bench::AllocationCount() - before;
    } catch (const std::exception&) {
      ++banners;
    }
    ++ticks;
  }
  vcl::ProcessMessages();  // any repaint the ticks asked for arrives here
  qApp->removeEventFilter(&counter);
  state.counters["allocs_per_tick"] = double(allocations) / double(ticks - banners);
  state.counters["paints"] = double(counter.paints);
  state.counters["banners"] = double(banners);
}

void BM_TickVirtualCard(benchmark::State& state) {
  Program program(winmm::CreateAlsaMixerService());
  RunTicks(state);
}
BENCHMARK(BM_TickVirtualCard)->Unit(benchmark::kMicrosecond);

void BM_TickInMemory(benchmark::State& state) {
  auto service =
      std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()});
  service->logging = false;
  Program program(std::move(service));
  RunTicks(state);
}
BENCHMARK(BM_TickInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vcard::Environment::Get();
  vcard::Environment::UseDevices(vcard::kCard);
  const auto config = std::filesystem::temp_directory_path() / "tarnwick-bench-config";
  std::filesystem::remove_all(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static char name[] = "tarnwick";
  static char* args[] = {name, nullptr};
  vcl::InitApplication(1, args);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(config);
}

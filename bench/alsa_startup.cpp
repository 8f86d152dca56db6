// The mixer component's start-up on the virtual card, as the main window makes it:
// the component is created (devices counted, device 0 opened, its tree built), then
// the window's stored MixerID = 0 selects device 0 again. Each device should be opened
// once for all of it. Run: alsa_startup_bench, or alsa_startup_bench --once to make
// the sequence once (for strace: each open of the virtual card makes two inotify_init1).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>

#include "mixer/AMixer.h"
#include "mixer_rig.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"
#include "vcard_env.h"

namespace {

struct Service {
  Service() : previous(winmm::InstallMixerService(winmm::CreateAlsaMixerService())) {}
  ~Service() { winmm::InstallMixerService(std::move(previous)); }
  std::unique_ptr<winmm::MixerService> previous;
};

std::unique_ptr<TAudioMixer> StartAsTheWindowDoes() {
  auto mixer = std::make_unique<TAudioMixer>(nullptr);
  mixer->SetMixerID(0);
  return mixer;
}

// Closing the device and letting the event loop run (kept handles go then) stay out
// of the measured time.
void Finish(benchmark::State& state, std::unique_ptr<TAudioMixer>& mixer) {
  state.PauseTiming();
  mixer.reset();
  QCoreApplication::processEvents();
  state.ResumeTiming();
}

void BM_AlsaMixerCreate(benchmark::State& state) {
  Service service;
  for (auto _ : state) {
    auto mixer = std::make_unique<TAudioMixer>(nullptr);
    if (mixer->MixerID() != 0) state.SkipWithError("the virtual card did not open");
    Finish(state, mixer);
  }
}
BENCHMARK(BM_AlsaMixerCreate)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AlsaWindowStart(benchmark::State& state) {
  Service service;
  for (auto _ : state) {
    auto mixer = StartAsTheWindowDoes();
    if (mixer->MixerID() != 0) state.SkipWithError("the virtual card did not open");
    Finish(state, mixer);
  }
}
BENCHMARK(BM_AlsaWindowStart)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  vcard::Environment::Get().Reset(vcard::kCard);  // before anything opens ALSA
  vcard::Environment::UseDevices(vcard::kCard);
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--once") == 0) {
    Service service;
    auto mixer = StartAsTheWindowDoes();
    const bool opened = mixer->MixerID() == 0;
    mixer.reset();
    QCoreApplication::processEvents();
    return opened ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// Level reads and writes against the in-memory device: time per call and heap
// allocations per call.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "alloc_counter.h"
#include "mixer/AMixer.h"
#include "mixer_rig.h"
#include "support/fake_mixer.h"

namespace {

// The mixer component on the in-memory device laid out like an ordinary card.
struct Rig : bench::MixerRig {
  // Prepare() has set the service up before the base constructor installs it and builds the
  // component on it, so the component finds the in-memory device as soon as it is created.
  Rig() : bench::MixerRig(Prepare()) {}
  static std::unique_ptr<winmm::MixerService> Prepare() {
    auto service =
        std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()});
    service->logging = false;
    return service;
  }
};

void BM_ReadVolumeSixStrips(benchmark::State& state) {
  Rig rig;
  bench::StripReading reading;
  // Taken once the rig stands, so its own set-up allocations stay out of the figure.
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    bench::PollSixStrips(*rig.mixer, reading);
    benchmark::DoNotOptimize(reading);
  }
  state.counters["allocs_per_poll"] =
      double(bench::AllocationCount() - before) / double(state.iterations());
  // An inverted rate is elapsed time divided by the value: 100 polls count as 600 reads, and the
  // counter shows the seconds one read took.
  state.counters["ns_per_read"] =
      benchmark::Counter(double(state.iterations()) * bench::kStripConnections.size(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadVolumeSixStrips);

void BM_WriteVolumeOneLine(benchmark::State& state) {
  Rig rig;
  std::int32_t level = 0;
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    rig.mixer->WriteVolume(0, 1, level, -1, 0);
    // The level moves on every pass, so no two successive writes carry the same one: 0, 257, 514
    // up to 65535, and then 65792 is masked to 256.
    level = (level + 257) & 0xFFFF;
  }
  state.counters["allocs_per_call"] =
      double(bench::AllocationCount() - before) / double(state.iterations());
}
BENCHMARK(BM_WriteVolumeOneLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

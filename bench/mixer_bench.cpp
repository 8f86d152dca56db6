// Level reads and writes against the in-memory device: time per call and heap
// allocations per call.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "alloc_counter.h"
#include "mixer/AMixer.h"
#include "support/fake_mixer.h"

namespace {

constexpr std::array<int, 6> kStripConnections = {-1, 1, 0, 2, 3, 4};

struct Rig {
  Rig() {
    auto service =
        std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()});
    service->logging = false;
    previous = winmm::InstallMixerService(std::move(service));
    mixer = std::make_unique<TAudioMixer>(nullptr);
  }
  ~Rig() {
    mixer.reset();
    winmm::InstallMixerService(std::move(previous));
  }
  std::unique_ptr<winmm::MixerService> previous;
  std::unique_ptr<TAudioMixer> mixer;
};

void BM_ReadVolumeSixStrips(benchmark::State& state) {
  Rig rig;
  std::int32_t left = -1, right = -1, mute = -1;
  bool volumeUnavailable = false, muteUnavailable = false;
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    for (const int connection : kStripConnections) {
      rig.mixer->ReadVolume(0, connection, left, right, mute, volumeUnavailable, muteUnavailable);
      benchmark::DoNotOptimize(left);
    }
  }
  state.counters["allocs_per_poll"] =
      double(bench::AllocationCount() - before) / double(state.iterations());
  state.counters["ns_per_read"] =
      benchmark::Counter(double(state.iterations()) * kStripConnections.size(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadVolumeSixStrips);

void BM_WriteVolumeOneLine(benchmark::State& state) {
  Rig rig;
  std::int32_t level = 0;
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    rig.mixer->WriteVolume(0, 1, level, -1, 0);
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

// The mixer component over the ALSA service on the virtual card: one 100 ms poll of
// the six strips (ReadVolume x 6) and one slider move (WriteVolume), each with its
// heap allocations counted; a summary compares the medians with their goals.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "alloc_counter.h"
#include "mixer/AMixer.h"
#include "mixer_rig.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"
#include "vcard_env.h"

namespace {

// The mixer component on the virtual card, at its default levels.
struct Rig : bench::MixerRig {
  Rig() : bench::MixerRig(Prepare()) {}
  static std::unique_ptr<winmm::MixerService> Prepare() {
    vcard::Environment::Get().Reset(vcard::kCard);
    vcard::Environment::UseDevices(vcard::kCard);
    return winmm::CreateAlsaMixerService();
  }
};

void BM_AlsaPollSixStrips(benchmark::State& state) {
  Rig rig;
  if (rig.mixer->MixerID() != 0) {
    state.SkipWithError("the virtual card did not open");
    return;
  }
  bench::StripReading reading;
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    bench::PollSixStrips(*rig.mixer, reading);
    benchmark::DoNotOptimize(reading);
  }
  if (reading.anyUnavailable) state.SkipWithError("a strip read nothing");
  state.counters["allocs_per_poll"] =
      double(bench::AllocationCount() - before) / double(state.iterations());
}
BENCHMARK(BM_AlsaPollSixStrips)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AlsaWriteVolume(benchmark::State& state) {
  Rig rig;
  if (rig.mixer->MixerID() != 0) {
    state.SkipWithError("the virtual card did not open");
    return;
  }
  // Alternate between two levels so that every write moves the card.
  std::int32_t level = 20000;
  const std::size_t before = bench::AllocationCount();
  for (auto _ : state) {
    rig.mixer->WriteVolume(0, 1, level, -1, -1);
    level = level == 20000 ? 40000 : 20000;
  }
  state.counters["allocs_per_write"] =
      double(bench::AllocationCount() - before) / double(state.iterations());
}
BENCHMARK(BM_AlsaWriteVolume)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The console report, then one line per benchmark: median against its goal.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run;
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    Summarize("BM_AlsaPollSixStrips", "poll of six strips", 30.0, "allocs_per_poll");
    Summarize("BM_AlsaWriteVolume", "slider write", 1000.0, "allocs_per_write");
  }

 private:
  void Summarize(const std::string& name, const char* what, double goalMicros,
                 const char* allocCounter) {
    const auto it = medians_.find(name);
    if (it == medians_.end()) return;
    const double micros = it->second.GetAdjustedRealTime();  // reported in microseconds
    const auto allocs = it->second.counters.find(allocCounter);
    std::printf("%-18s median %8.2f us  goal %6.0f us  ratio %.3f  allocations %.2f\n", what,
                micros, goalMicros, micros / goalMicros,
                allocs == it->second.counters.end() ? -1.0 : double(allocs->second.value));
  }

  std::map<std::string, Run> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  vcard::Environment::Get();  // before anything opens ALSA
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

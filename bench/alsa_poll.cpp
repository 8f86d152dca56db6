// The mixer component over the ALSA service on the virtual card: one 100 ms poll of
// the six strips (ReadVolume x 6) and one slider move (WriteVolume), each with its
// heap allocations counted; a summary compares the medians with their goals.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "alloc_counter.h"
#include "mixer/AMixer.h"
#include "mixer_rig.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"
#include "vcard_env.h"

// Every heap allocation, C libraries' (alsa-lib, the card's plugin) included: malloc,
// calloc and realloc are taken over here and passed on to the C library's own. Not in
// a sanitizer build, whose allocator must see them all.
#if defined(__SANITIZE_ADDRESS__)
namespace {
constexpr bool kMallocsCounted = false;
std::size_t MallocCount() {
  return 0;
}
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}
namespace {
constexpr bool kMallocsCounted = true;
std::atomic<std::size_t> mallocs{0};
std::size_t MallocCount() {
  return mallocs.load(std::memory_order_relaxed);
}
}  // namespace
extern "C" void* malloc(std::size_t size) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
#endif

namespace {

// Heap allocations per iteration: operator new, and malloc of any library.
void CountAllocations(benchmark::State& state, const char* name, std::size_t newsBefore,
                      std::size_t mallocsBefore) {
  const double iterations = double(state.iterations());
  state.counters[name] = double(bench::AllocationCount() - newsBefore) / iterations;
  if (kMallocsCounted)
    state.counters["mallocs"] = double(MallocCount() - mallocsBefore) / iterations;
}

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
  const std::size_t news = bench::AllocationCount();
  const std::size_t mallocs = MallocCount();
  for (auto _ : state) {
    bench::PollSixStrips(*rig.mixer, reading);
    benchmark::DoNotOptimize(reading);
  }
  CountAllocations(state, "allocs_per_poll", news, mallocs);
  if (reading.anyUnavailable) state.SkipWithError("a strip read nothing");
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
  const std::size_t news = bench::AllocationCount();
  const std::size_t mallocs = MallocCount();
  for (auto _ : state) {
    rig.mixer->WriteVolume(0, 1, level, -1, -1);
    level = level == 20000 ? 40000 : 20000;
  }
  CountAllocations(state, "allocs_per_write", news, mallocs);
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
    const auto& counters = it->second.counters;
    const auto allocs = counters.find(allocCounter);
    const auto mallocs = counters.find("mallocs");
    std::printf(
        "%-18s median %8.2f us  goal %6.0f us  ratio %.3f  allocations %.2f  mallocs %.2f\n", what,
        micros, goalMicros, micros / goalMicros,
        allocs == counters.end() ? -1.0 : double(allocs->second.value),
        mallocs == counters.end() ? -1.0 : double(mallocs->second.value));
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

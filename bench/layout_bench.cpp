// One FormResize at the design size: the strips' layout and the window's shape
// together, with the region handles left over after each call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/desktop/winuser.h"
#include "platform/vcl/application.h"

namespace {

void BM_FormResizeAtDesignSize(benchmark::State& state) {
  MainForm->SetBounds(120, 91, 544, 379);
  const int regions = desktop::LiveRegionCount();
  for (auto _ : state) MainForm->FormResize(MainForm);
  state.counters["regions_left_over"] = desktop::LiveRegionCount() - regions;
}
BENCHMARK(BM_FormResizeAtDesignSize);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/tarnwick-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("XDG_CONFIG_HOME", folder, 1);
  vcl::InitApplication(argc, argv);
  vcl::Application->CreateForm(MainForm);
  vcl::Application->CreateForm(OptionsForm);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(folder);
  std::_Exit(0);  // the forms go with the process
}

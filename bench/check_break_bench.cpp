// What check_break costs when no key was pressed: the scan calls it once per candidate.
#include <benchmark/benchmark.h>

#include "services/console/console.h"

namespace {

void BM_CheckBreakNoKey(benchmark::State& state) {
  for (auto _ : state) {
    owl::check_break();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CheckBreakNoKey);

// The same loop without the call, for comparison.
void BM_EmptyLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyLoop);

}  // namespace

BENCHMARK_MAIN();

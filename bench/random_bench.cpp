// The cost of the process random generator's lock. RandomDouble (locked, so
// that several threads may draw) beside the same xoshiro256** steps in a
// TRandomGenerator of the thread's own, which takes no lock; RandomRange as
// every new link draws its weight; and building a 100-79-58 backpropagation
// network (12,482 links, one draw each), to show what share of real use the
// draws are. The ->Threads(2) runs show two threads contending for the one
// generator; the "own" runs are the same with a generator of each thread's
// own.
#include <benchmark/benchmark.h>

#include "NeuroBP.h"
#include "NeuroCommon.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

void BM_RandomDouble(benchmark::State& state) {
  if (state.thread_index() == 0) RandSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(RandomDouble());
  state.SetItemsProcessed(state.iterations());
}

void BM_RandomRangeLinkWeight(benchmark::State& state) {
  if (state.thread_index() == 0) RandSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(RandomRange(-1.0, 1.0));
  state.SetItemsProcessed(state.iterations());
}

void BM_Build100_79_58(benchmark::State& state) {
  if (state.thread_index() == 0) RandSeed(1);
  for (auto _ : state) {
    TBackpropagationNetwork network(3, 0.25, 0.9, {100, 79, 58});
    benchmark::DoNotOptimize(network.Links.size());
  }
  state.SetItemsProcessed(state.iterations() * (100 * 79 + 79 * 58));
}

// The same three with a generator of the thread's own: the first is the
// unlocked cost of a draw.
void BM_OwnGeneratorDouble(benchmark::State& state) {
  TRandomGenerator own(1);
  for (auto _ : state) benchmark::DoNotOptimize(own.NextDouble());
  state.SetItemsProcessed(state.iterations());
}

void BM_OwnRandomRangeLinkWeight(benchmark::State& state) {
  TRandomGenerator own(1);
  for (auto _ : state) benchmark::DoNotOptimize(RandomRange(-1.0, 1.0, own));
  state.SetItemsProcessed(state.iterations());
}

void BM_OwnBuild100_79_58(benchmark::State& state) {
  TRandomGenerator own(1);
  for (auto _ : state) {
    TBackpropagationNetwork network(3, 0.25, 0.9, {100, 79, 58}, own);
    benchmark::DoNotOptimize(network.Links.size());
  }
  state.SetItemsProcessed(state.iterations() * (100 * 79 + 79 * 58));
}

BENCHMARK(BM_RandomDouble)->Threads(1)->Threads(2);
BENCHMARK(BM_RandomRangeLinkWeight)->Threads(1)->Threads(2);
BENCHMARK(BM_Build100_79_58)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnGeneratorDouble)->Threads(1)->Threads(2);
BENCHMARK(BM_OwnRandomRangeLinkWeight)->Threads(1)->Threads(2);
BENCHMARK(BM_OwnBuild100_79_58)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

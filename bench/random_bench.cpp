// The cost of the process random generator's lock. RandomDouble (locked, so
// that several threads may draw) beside the same xoshiro256** steps on a
// local, unlocked state; RandomRange as every new link draws its weight; and
// building a 100-79-58 backpropagation network (12,482 links, one draw each),
// to show what share of real use the draws are. The ->Threads(2) runs show
// two threads contending for the one generator; the "own" runs give each
// thread a TRandomGenerator of its own, which takes no lock.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "NeuroBP.h"
#include "NeuroCommon.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

// The library's steps, on a state of its own and without the lock: the
// cost a single-threaded draw had before the generator was made safe.
struct TUnlockedReference {
  std::uint64_t State[4] = {0x9E3779B97F4A7C15ULL, 0xBF58476D1CE4E5B9ULL, 0x94D049BB133111EBULL,
                            0x2545F4914F6CDD1DULL};

  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  double Next() {
    const std::uint64_t result = Rotl(State[1] * 5, 7) * 9;
    const std::uint64_t t = State[1] << 17;
    State[2] ^= State[0];
    State[3] ^= State[1];
    State[1] ^= State[2];
    State[0] ^= State[3];
    State[2] ^= t;
    State[3] = Rotl(State[3], 45);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
  }
};

void BM_UnlockedReference(benchmark::State& state) {
  TUnlockedReference generator;
  for (auto _ : state) benchmark::DoNotOptimize(generator.Next());
  state.SetItemsProcessed(state.iterations());
}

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

// The same three with a generator of the thread's own.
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

BENCHMARK(BM_UnlockedReference);
BENCHMARK(BM_RandomDouble)->Threads(1)->Threads(2);
BENCHMARK(BM_RandomRangeLinkWeight)->Threads(1)->Threads(2);
BENCHMARK(BM_Build100_79_58)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnGeneratorDouble)->Threads(1)->Threads(2);
BENCHMARK(BM_OwnRandomRangeLinkWeight)->Threads(1)->Threads(2);
BENCHMARK(BM_OwnBuild100_79_58)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The logistic's cost, a value at a time and a lane at a time, beside the C
// library composition 1 / (exp(-x) + 1) it replaced (which rounds three
// times and whose bits depend on the C library and the processor).
// Throughput runs over 4,096 independent sums in [-8, 8], where training
// lives; latency feeds each result into the next input.
// Four-double vectors pass only between always-inlined helpers.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "NeuroBPLogistic.h"

namespace {

using namespace lumivex;

const std::vector<double>& Sums() {
  static const std::vector<double> sums = [] {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> training(-8.0, 8.0);
    std::vector<double> v(4096);
    for (double& x : v) x = training(random);
    return v;
  }();
  return sums;
}

__attribute__((noinline)) double ExpComposition(double x) { return 1.0 / (std::exp(-x) + 1.0); }

template <double (*F)(double)>
void Throughput(benchmark::State& state) {
  const std::vector<double>& sums = Sums();
  std::vector<double> out(sums.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = F(sums[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sums.size()));
}

template <double (*F)(double)>
void Latency(benchmark::State& state) {
  double x = 0.3;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) x = F(x * 4.0 - 2.0);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

double LogisticPlain(double x) { return LogisticInline(x); }

#if defined(__x86_64__) || defined(__i386__)
typedef double TFour __attribute__((vector_size(32)));

__attribute__((target("avx2,fma"), noinline)) double LogisticFma(double x) {
  return logistic::OneValue<logistic::TScalarFma>(x);
}

// Four lanes of AVX2 with FMA, as the AVX2 kernel evaluates a layer.
__attribute__((target("avx2,fma"))) void Avx2Lanes(const double* x, double* y, std::size_t n) {
  for (std::size_t j = 0; j < n; j += 4) {
    TFour v;
    __builtin_memcpy(&v, x + j, sizeof v);
    logistic::Lanes<logistic::TLaneFma<TFour>>(v, y + j, 4);
  }
}

void LanesAvx2(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    state.SkipWithError("no AVX2 with FMA here");
    return;
  }
  const std::vector<double>& sums = Sums();
  std::vector<double> out(sums.size());
  for (auto _ : state) {
    Avx2Lanes(sums.data(), out.data(), sums.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sums.size()));
}
BENCHMARK(Throughput<LogisticFma>)->Name("logistic, one value, FMA");
BENCHMARK(Latency<LogisticFma>)->Name("logistic latency, FMA");
BENCHMARK(LanesAvx2)->Name("logistic, AVX2 lanes");
#endif

BENCHMARK(Throughput<ExpComposition>)->Name("1/(exp(-x)+1), one value");
BENCHMARK(Throughput<LogisticPlain>)->Name("logistic, one value");
BENCHMARK(Latency<ExpComposition>)->Name("1/(exp(-x)+1) latency");
BENCHMARK(Latency<LogisticPlain>)->Name("logistic latency");

}  // namespace

BENCHMARK_MAIN();

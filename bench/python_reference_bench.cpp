// The C++ side of the Python package's benchmark (bench/python_bench.py):
// the library calls the package makes, timed from C++ on the same files.
//   lumivex_python_reference_bench PATTERNS.pat ROWS.pat [benchmark flags]
// TrainCall: a 100-79-58 network (seed 1, scaled starting weights, as
// lumivex.Backprop makes it) and one TrainBounded call of 20 epochs on
// PATTERNS; ForwardLoop: Forward on every row of ROWS into one output
// buffer; ForwardRowsCall: one ForwardRows call on all of them (the rows
// laid out one after another first, untimed), as predict() makes it.
// Rates are presentations (rows) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

std::unique_ptr<TNeuroPatterns> Patterns;
std::unique_ptr<TNeuroPatterns> Rows;

std::unique_ptr<TBackpropagationNetwork> GlyphNetwork() {
  RandSeed(1);
  auto network = std::make_unique<TBackpropagationNetwork>(3, 0.17, 0.6, std::vector<std::int32_t>{100, 79, 58});
  network->RandomizeWeights(TWeightInit::Scaled);
  return network;
}

void TrainCall(benchmark::State& state) {
  std::int64_t presentations = 0;
  std::unique_ptr<TBackpropagationNetwork> network;
  for (auto _ : state) {
    // Building (and freeing the last one) is not timed, as in Python.
    state.PauseTiming();
    network = GlyphNetwork();
    state.ResumeTiming();
    const TTrainingResult result = network->TrainBounded(Patterns.get(), 20);
    presentations += result.Epochs * Patterns->Count();
  }
  state.SetItemsProcessed(presentations);
}

void ForwardLoop(benchmark::State& state) {
  auto network = GlyphNetwork();
  const std::int32_t inputs = network->InputCount();
  std::vector<double> outputs(static_cast<std::size_t>(Rows->Count()) * network->OutputCount());
  for (auto _ : state) {
    for (std::int32_t r = 0; r < Rows->Count(); ++r) {
      network->Forward(std::span<const double>(Rows->Pattern(r)->InputValues().data(), inputs),
                       std::span<double>(outputs.data() + std::size_t(r) * network->OutputCount(),
                                         network->OutputCount()));
    }
    benchmark::DoNotOptimize(outputs.data());
  }
  state.SetItemsProcessed(state.iterations() * Rows->Count());
}

void ForwardRowsCall(benchmark::State& state) {
  auto network = GlyphNetwork();
  std::vector<double> inputs;
  for (std::int32_t r = 0; r < Rows->Count(); ++r) {
    const auto& values = Rows->Pattern(r)->InputValues();
    inputs.insert(inputs.end(), values.begin(), values.end());
  }
  std::vector<double> outputs(static_cast<std::size_t>(Rows->Count()) * network->OutputCount());
  for (auto _ : state) {
    network->ForwardRows(inputs, outputs);
    benchmark::DoNotOptimize(outputs.data());
  }
  state.SetItemsProcessed(state.iterations() * Rows->Count());
}

}  // namespace

BENCHMARK(TrainCall)->Unit(benchmark::kMillisecond);
BENCHMARK(ForwardLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(ForwardRowsCall)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: lumivex_python_reference_bench PATTERNS.pat ROWS.pat [benchmark flags]\n", stderr);
    return 2;
  }
  Patterns = TNeuroPatterns::CreateFromFile(argv[1]);
  Rows = TNeuroPatterns::CreateFromFile(argv[2]);
  argv[2] = argv[0];
  int count = argc - 2;
  benchmark::Initialize(&count, argv + 2);
  if (benchmark::ReportUnrecognizedArguments(count, argv + 2)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

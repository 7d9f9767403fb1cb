// glyphlab's training pass (58 patterns into 100-79-58, the trainer's
// default mode, as the window trains) alone and followed by the score of
// the held-out set that the chart draws after every pass (CountRecognized
// over 58 patterns, which commits the trainer first). Random 0/1 grids
// stand in for the glyphs, which need the window toolkit to render.
#include <benchmark/benchmark.h>

#include <memory>

#include "OCRNetwork.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

std::unique_ptr<TNeuroPatterns> RandomCharacters() {
  auto patterns = std::make_unique<TNeuroPatterns>(58, 100, 58);
  for (std::int32_t p = 0; p < 58; ++p) {
    for (std::int32_t i = 0; i < 100; ++i) {
      patterns->Pattern(p)->SetInput(i, RandomRange(0.0, 1.0) < 0.4 ? 1.0 : 0.0);
    }
    patterns->Pattern(p)->SetOutput(p, 1.0);
  }
  return patterns;
}

void Pass(benchmark::State& state, bool scoreHeldOut) {
  RandSeed(1);
  const auto training = RandomCharacters();
  const auto heldOut = RandomCharacters();
  TOCRNetwork network(3, 0.17, 0.6, {100, 79, 58});
  network.RandomizeWeights(TWeightInit::Scaled);
  TBackpropagationTrainer trainer(network);
  for (auto _ : state) {
    for (std::int32_t p = 0; p < training->Count(); ++p) {
      benchmark::DoNotOptimize(network.PresentPattern(trainer, *training->Pattern(p), 0));
    }
    if (scoreHeldOut) benchmark::DoNotOptimize(network.CountRecognized(*heldOut));
  }
  state.SetItemsProcessed(state.iterations() * training->Count());
}

void BM_GlyphlabPass(benchmark::State& state) { Pass(state, false); }
void BM_GlyphlabPassWithHeldOutScore(benchmark::State& state) { Pass(state, true); }

BENCHMARK(BM_GlyphlabPass);
BENCHMARK(BM_GlyphlabPassWithHeldOutScore);

}  // namespace

BENCHMARK_MAIN();

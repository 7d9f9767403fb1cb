// Training throughput of the backpropagation network, in pattern
// presentations per second (forward pass, backward pass, weight update),
// beside FANN doing the same work: double build, incremental training,
// logistic activation, the same topology, rates and data. Measures Train
// on its fast path and forced onto the general path (virtual calls on every
// node and link), the per-pattern trainer in both of its link modes, and
// FANN; prints Google Benchmark's table, then every rate and its ratio to
// FANN's.
#include <benchmark/benchmark.h>
#include <doublefann.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "NeuroBP.h"
#include "NeuroBPTrainer.h"
#include "PlatformRandom.h"
#include "BenchReport.h"

namespace {

using lumivex::bench::Median;
using lumivex::bench::PairedRatio;
using lumivex::bench::TRateReporter;

using namespace lumivex;

struct TSetup {
  const char* Name;
  std::vector<std::int32_t> Layers;
  double LearningRate;
  double Momentum;
};

// The network glyphlab trains (a 10 x 10 grid in, one of 58 characters out)
// and the XOR demo's.
const TSetup Glyph{"glyph 100-79-58", {100, 79, 58}, 0.17, 0.6};
const TSetup Xor{"xor 2-3-1", {2, 3, 1}, 0.55, 0.6};
// A digit-sized network (28 x 28 inputs, ten classes), and a wider one.
const TSetup Digits{"digits 784-128-10", {784, 128, 10}, 0.1, 0.6};
const TSetup WideDigits{"digits 784-300-10", {784, 300, 10}, 0.1, 0.6};

// 58 patterns of 100 random 0/1 inputs, pattern i wanting output i alone.
std::unique_ptr<TNeuroPatterns> GlyphPatterns() {
  RandSeed(58);
  auto patterns = std::make_unique<TNeuroPatterns>(58, 100, 58);
  for (std::int32_t p = 0; p < 58; ++p) {
    for (std::int32_t i = 0; i < 100; ++i) {
      patterns->Pattern(p)->SetInput(i, RandomDouble() < 0.5 ? 0.0 : 1.0);
    }
    patterns->Pattern(p)->SetOutput(p, 1.0);
  }
  return patterns;
}

// 50 patterns of random 0/1 inputs, pattern i wanting output i mod 10.
std::unique_ptr<TNeuroPatterns> DigitPatterns() {
  RandSeed(784);
  auto patterns = std::make_unique<TNeuroPatterns>(50, 784, 10);
  for (std::int32_t p = 0; p < 50; ++p) {
    for (std::int32_t i = 0; i < 784; ++i) {
      patterns->Pattern(p)->SetInput(i, RandomDouble() < 0.2 ? 1.0 : 0.0);
    }
    patterns->Pattern(p)->SetOutput(p % 10, 1.0);
  }
  return patterns;
}

std::unique_ptr<TNeuroPatterns> XorPatterns() {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 2, 1);
  const double rows[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  for (std::int32_t p = 0; p < 4; ++p) {
    patterns->Pattern(p)->SetInput(0, rows[p][0]);
    patterns->Pattern(p)->SetInput(1, rows[p][1]);
    patterns->Pattern(p)->SetOutput(0, rows[p][2]);
  }
  return patterns;
}

// An output node that passes GetMomentum straight through: the network
// holding it computes the same numbers on the general path.
class TPlainOutputNode : public TBackpropagationOutputNode {
 public:
  using TBackpropagationOutputNode::TBackpropagationOutputNode;
  double GetMomentum() override { return TBackpropagationOutputNode::GetMomentum(); }
};

std::unique_ptr<TBackpropagationNetwork> MakeNetwork(const TSetup& setup, bool general) {
  RandSeed(1);
  auto network =
      std::make_unique<TBackpropagationNetwork>(static_cast<std::int32_t>(setup.Layers.size()),
                                                setup.LearningRate, setup.Momentum, setup.Layers);
  if (general) {
    const std::int32_t last = network->NodeCount - 1;
    auto* old = static_cast<TBackpropagationOutputNode*>(network->Nodes[last].get());
    auto plain = std::make_unique<TPlainOutputNode>(old->LearningRate, old->Momentum);
    for (TCustomNeuroLink* link : old->InLinks) {
      plain->InLinks.Add(link);
      link->Dest = plain.get();
    }
    network->Nodes[last] = std::move(plain);
  }
  return network;
}

// The pattern set with one more pattern: the first one's inputs wanting the
// opposite outputs. No epoch passes every pattern, so a call always runs
// every epoch it is given, however well the network has learned.
std::unique_ptr<TNeuroPatterns> Unlearnable(const TNeuroPatterns& patterns) {
  const std::int32_t count = patterns.Count();
  const TNeuroPattern& first = *patterns.Pattern(0);
  auto copy = std::make_unique<TNeuroPatterns>(count + 1, first.InputCount(), first.OutputCount());
  for (std::int32_t p = 0; p <= count; ++p) {
    const TNeuroPattern& from = *patterns.Pattern(p < count ? p : 0);
    for (std::int32_t i = 0; i < from.InputCount(); ++i) copy->Pattern(p)->SetInput(i, from.GetInput(i));
    for (std::int32_t k = 0; k < from.OutputCount(); ++k) {
      copy->Pattern(p)->SetOutput(k, p < count ? from.GetOutput(k) : 1.0 - from.GetOutput(k));
    }
  }
  return copy;
}

// One iteration is `epochs` epochs of the library's own training loop in one
// TrainBounded call, on the patterns made unlearnable (see Unlearnable). With one epoch a call, as a caller that reports
// progress between epochs trains, every call pays what a call costs beyond
// its presentations.
// observed: with an OnEpoch observer that does nothing.
void LumivexEpochs(benchmark::State& state, const TSetup& setup, TNeuroPatterns& patterns,
                   bool general, std::int64_t epochs, bool observed = false) {
  auto network = MakeNetwork(setup, general);
  if (observed) network->OnEpoch = [](const TEpochReport&) { return false; };
  const auto unlearnable = Unlearnable(patterns);
  for (auto _ : state) {
    benchmark::DoNotOptimize(network->TrainBounded(unlearnable.get(), epochs));
  }
  state.SetItemsProcessed(state.iterations() * epochs * unlearnable->Count());
  state.SetLabel(TBackpropagationTrainer(*network).PathName());
}

// A trainer made with default arguments, one TrainEpochs call of one epoch
// an iteration, on the same patterns as LumivexEpochs: a caller reporting
// progress between epochs that holds a trainer.
void LumivexTrainerEpochs(benchmark::State& state, const TSetup& setup, TNeuroPatterns& patterns) {
  auto network = MakeNetwork(setup, false);
  const auto unlearnable = Unlearnable(patterns);
  TBackpropagationTrainer trainer(*network);
  for (auto _ : state) {
    benchmark::DoNotOptimize(trainer.TrainEpochs(unlearnable.get(), 1));
  }
  state.SetItemsProcessed(state.iterations() * unlearnable->Count());
  state.SetLabel(trainer.PathName());
}

// The per-pattern trainer the OCR network trains with: one iteration is one
// TrainPattern on each pattern.
// sync: the trainer's mode; none: the trainer made with default arguments.
void LumivexSteps(benchmark::State& state, const TSetup& setup, TNeuroPatterns& patterns,
                  std::optional<TBackpropagationTrainer::TLinkSync> sync) {
  auto network = MakeNetwork(setup, false);
  auto made = sync ? std::make_unique<TBackpropagationTrainer>(*network, *sync)
                   : std::make_unique<TBackpropagationTrainer>(*network);
  TBackpropagationTrainer& trainer = *made;
  trainer.PathName();  // the first capture is not part of the steps
  for (auto _ : state) {
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      benchmark::DoNotOptimize(trainer.TrainPattern(*patterns.Pattern(p)));
    }
  }
  state.SetItemsProcessed(state.iterations() * patterns.Count());
  state.SetLabel(trainer.PathName());
}

// The same epochs through fann_train, one pattern at a time.
void FannEpochs(benchmark::State& state, const TSetup& setup, TNeuroPatterns& patterns) {
  std::vector<unsigned int> layers(setup.Layers.begin(), setup.Layers.end());
  fann* ann = fann_create_standard_array(static_cast<unsigned int>(layers.size()), layers.data());
  fann_set_activation_function_hidden(ann, FANN_SIGMOID);
  fann_set_activation_function_output(ann, FANN_SIGMOID);
  // FANN's sigmoid is 1 / (1 + e^(-2 s x)): steepness 0.5 is the logistic.
  fann_set_activation_steepness_hidden(ann, 0.5);
  fann_set_activation_steepness_output(ann, 0.5);
  fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
  fann_set_train_error_function(ann, FANN_ERRORFUNC_LINEAR);
  fann_set_learning_rate(ann, static_cast<float>(setup.LearningRate));
  fann_set_learning_momentum(ann, static_cast<float>(setup.Momentum));
  std::srand(1);
  fann_randomize_weights(ann, -1.0, 1.0);

  std::vector<std::vector<fann_type>> inputs;
  std::vector<std::vector<fann_type>> outputs;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    inputs.push_back(patterns.Pattern(p)->InputValues());
    outputs.push_back(patterns.Pattern(p)->OutputValues());
  }
  for (auto _ : state) {
    for (std::size_t p = 0; p < inputs.size(); ++p)
      fann_train(ann, inputs[p].data(), outputs[p].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * patterns.Count());
  fann_destroy(ann);
}

// The benchmarks of each network, in table order: name prefix, column title.
const std::pair<const char*, const char*> Kinds[] = {
    {"Lumivex one call/", "Train, one call"},
    {"Lumivex observed/", "Train, one call, observed"},
    {"Lumivex/", "Train, a call an epoch"},
    {"Lumivex trainer epochs/", "TrainEpochs, a call an epoch"},
    {"Lumivex general/", "Train, general path"},
    {"Lumivex steps/", "Trainer, default mode"},
    {"Lumivex exact steps/", "Trainer, EveryStep"},
    {"FANN/", "FANN"},
};

// Epochs in one call for "one call"; "a call an epoch" makes as many calls.
constexpr std::int64_t EpochsPerCall = 20;

// Patterns in each setup's epoch.
std::map<std::string, double> Presentations;

void PrintSummary(const std::map<std::string, std::vector<double>>& rates) {
  std::printf("\nTraining throughput, pattern presentations per second (forward pass,\n");
  std::printf("backward pass and weight update; online training, momentum). Other work\n");
  std::printf("on the machine only slows a repetition down, so the fastest repetition of\n");
  std::printf("each benchmark is the steadiest figure; the medians follow, and the\n");
  std::printf("median of the ratios of the repetitions run in the same round.\n");
  std::printf("\n%-28s %12s %12s %12s %12s %12s\n", "", "fastest", "x FANN", "median", "x FANN",
              "paired x");
  for (const TSetup* setup : {&Glyph, &Digits, &WideDigits, &Xor}) {
    const auto fann = rates.find(std::string("FANN/") + setup->Name);
    if (fann == rates.end() || fann->second.empty()) continue;
    const double fannBest = *std::max_element(fann->second.begin(), fann->second.end());
    const double fannMedian = Median(fann->second);
    std::printf("%s\n", setup->Name);
    for (const auto& [prefix, title] : Kinds) {
      const auto rate = rates.find(prefix + std::string(setup->Name));
      if (rate == rates.end() || rate->second.empty()) continue;
      const double best = *std::max_element(rate->second.begin(), rate->second.end());
      const double median = Median(rate->second);
      std::printf("  %-26s %12.0f %12.3f %12.0f %12.3f %12.3f\n", title, best, best / fannBest,
                  median, median / fannMedian, PairedRatio(rate->second, fann->second));
    }
    // What a call costs beyond its presentations: the time of an epoch in a
    // call of its own less that of an epoch inside a long call.
    const auto one = rates.find("Lumivex one call/" + std::string(setup->Name));
    const auto each = rates.find("Lumivex/" + std::string(setup->Name));
    if (one != rates.end() && each != rates.end() && !one->second.empty() &&
        !each->second.empty()) {
      std::printf("  %-26s %12.3f %12s %12.3f %12.3f   x the rate of one call\n",
                  "A call an epoch",
                  *std::max_element(each->second.begin(), each->second.end()) /
                      *std::max_element(one->second.begin(), one->second.end()),
                  "", Median(each->second) / Median(one->second),
                  PairedRatio(each->second, one->second));
    }
    const auto observed = rates.find("Lumivex observed/" + std::string(setup->Name));
    if (one != rates.end() && observed != rates.end() && !one->second.empty() &&
        !observed->second.empty()) {
      // The share of an epoch's time the observer adds.
      const auto added = [](double observedRate, double plainRate) {
        return (plainRate / observedRate - 1.0) * 100.0;
      };
      std::printf("  %-26s %12.2f %12s %12.2f %12.2f   %% of an epoch\n", "Observer's cost",
                  added(*std::max_element(observed->second.begin(), observed->second.end()),
                        *std::max_element(one->second.begin(), one->second.end())),
                  "", added(Median(observed->second), Median(one->second)),
                  added(PairedRatio(observed->second, one->second), 1.0));
    }
    const auto count = Presentations.find(setup->Name);
    for (const auto& [prefix, title] :
         {std::pair{"Lumivex/", "Train: a call beyond"}, {"Lumivex trainer epochs/", "TrainEpochs: a call beyond"}}) {
      const auto each = rates.find(prefix + std::string(setup->Name));
      if (one == rates.end() || each == rates.end() || count == Presentations.end() ||
          one->second.empty() || each->second.empty()) {
        continue;
      }
      const double n = count->second;
      const auto cost = [n](double callRate, double longRate) {
        return (n / callRate - n / longRate) * 1e6;
      };
      std::printf("  %-26s %12.2f %12s %12.2f   microseconds beyond its epoch\n", title,
                  cost(*std::max_element(each->second.begin(), each->second.end()),
                       *std::max_element(one->second.begin(), one->second.end())),
                  "", cost(Median(each->second), Median(one->second)));
    }
  }
  std::printf(
      "\nTrain, one call: TrainBounded with 20 epochs; observed: the same with an\n"
      "OnEpoch observer that does nothing. A call an epoch: TrainBounded with one\n"
      "epoch; every call reads the node and link objects in (with the class check)\n"
      "and writes them all back before it returns. General path: the virtual calls on node and\n"
      "link objects, bit-identical to the fast path (one epoch a call). These three\n"
      "train on the patterns plus a contradicting copy of the first, so that every\n"
      "call runs all its epochs. TrainEpochs: the same on one trainer made with\n"
      "default arguments and kept across the calls of one epoch.\n"
      "Trainer: TBackpropagationTrainer::TrainPattern, one pattern per call, as the\n"
      "OCR network trains; the default mode writes the node objects at every\n"
      "pattern and the link objects when it commits, EveryStep writes every link\n"
      "object at every pattern and reads them all again before the next. The label\n"
      "beside each rate in the table above names the path: the kernel, or general.\n"
      "FANN (double build, incremental training, logistic activation, linear error\n"
      "function) adds a bias neuron to every layer but the output layer, so it has\n"
      "more connections than the Lumivex network, which has no bias nodes:\n"
      "101x79 + 80x58 = 12619 against 100x79 + 79x58 = 12482 (glyph), and\n"
      "3x3 + 4x1 = 13 against 2x3 + 3x1 = 9 (xor).\n");
}

}  // namespace

int main(int argc, char** argv) {
  static std::unique_ptr<TNeuroPatterns> glyph = GlyphPatterns();
  static std::unique_ptr<TNeuroPatterns> xorSet = XorPatterns();
  static std::unique_ptr<TNeuroPatterns> digits = DigitPatterns();
  using TLinkSync = TBackpropagationTrainer::TLinkSync;
  for (const TSetup* setup : {&Glyph, &Digits, &WideDigits, &Xor}) {
    TNeuroPatterns* patterns =
        setup == &Glyph ? glyph.get() : setup == &Xor ? xorSet.get() : digits.get();
    const std::string name = setup->Name;
    Presentations[name] = patterns->Count() + 1;  // see Unlearnable
    benchmark::RegisterBenchmark(("Lumivex one call/" + name).c_str(),
                                 [setup, patterns](benchmark::State& state) {
                                   LumivexEpochs(state, *setup, *patterns, false, EpochsPerCall);
                                 });
    if (setup == &Glyph || setup == &Xor) {
      benchmark::RegisterBenchmark(("Lumivex observed/" + name).c_str(),
                                   [setup, patterns](benchmark::State& state) {
                                     LumivexEpochs(state, *setup, *patterns, false, EpochsPerCall,
                                                   true);
                                   });
    }
    benchmark::RegisterBenchmark(("Lumivex/" + name).c_str(),
                                 [setup, patterns](benchmark::State& state) {
                                   LumivexEpochs(state, *setup, *patterns, false, 1);
                                 });
    benchmark::RegisterBenchmark(("Lumivex trainer epochs/" + name).c_str(),
                                 [setup, patterns](benchmark::State& state) {
                                   LumivexTrainerEpochs(state, *setup, *patterns);
                                 });
    if (setup == &Glyph || setup == &Xor) {
      benchmark::RegisterBenchmark(("Lumivex general/" + name).c_str(),
                                   [setup, patterns](benchmark::State& state) {
                                     LumivexEpochs(state, *setup, *patterns, true, 1);
                                   });
    }
    benchmark::RegisterBenchmark(("Lumivex steps/" + name).c_str(),
                                 [setup, patterns](benchmark::State& state) {
                                   LumivexSteps(state, *setup, *patterns, std::nullopt);
                                 });
    if (setup != &Digits) {  // the wider network shows the trainers' costs
      benchmark::RegisterBenchmark(("Lumivex exact steps/" + name).c_str(),
                                   [setup, patterns](benchmark::State& state) {
                                     LumivexSteps(state, *setup, *patterns, TLinkSync::EveryStep);
                                   });
    }
    benchmark::RegisterBenchmark(
        ("FANN/" + name).c_str(),
        [setup, patterns](benchmark::State& state) { FannEpochs(state, *setup, *patterns); });
  }
  if (!lumivex::bench::InitializeWithRounds(argc, argv, 0.3)) return 1;
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter.Rates);
  return 0;
}

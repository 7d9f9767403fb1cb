// Training.cpp: `lumivex train KIND`: builds the pattern set, trains epoch by
// epoch with progress on stderr, writes the network, its side file and the
// training curve.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Commands.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroBPLogistic.h"
#include "NeuroSON.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "Progress.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

// One row of the training curve.
struct TCurvePoint {
  std::int64_t Epoch;
  double Error;
  double Share;  // NaN where nothing is recognised (the map)
};

void WriteCurve(const std::string& file, const std::vector<TCurvePoint>& points) {
  std::string text = "epoch,error,recognised\n";
  for (const TCurvePoint& p : points) {
    text += std::to_string(p.Epoch) + "," + FormatNumber(p.Error) + "," +
            (std::isnan(p.Share) ? std::string() : FormatNumber(p.Share)) + "\n";
  }
  SaveTextToFile(file, text);
}

// The record is made in memory and written in one piece: the file stream
// would write it field by field.
void SaveNetwork(TCustomNeuroNetwork& network, const std::string& file) {
  TMemoryStream record;
  network.SaveToStream(record);
  SaveTextToFile(file, record.DataString());
}

std::size_t ArgMax(const std::vector<double>& values, std::size_t first, std::size_t count) {
  std::size_t best = first;
  for (std::size_t i = first; i < first + count; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best - first;
}

// The network's outputs for a row, computed from a copy of its weights the
// way its nodes compute them (each sum in link order, then the logistic),
// with the weights laid out so that a layer's sums run side by side.
class TForwardPass {
 public:
  explicit TForwardPass(const TBackpropagationNetwork& network)
      : Layers(network.Layers.begin(), network.Layers.begin() + network.LayerCount) {}

  // The links run, for each pair of layers, by destination, then by source;
  // Weights keeps each pair by source, then by destination.
  void ReadWeights(const TBackpropagationNetwork& network) {
    Weights.resize(network.Links.size());
    std::size_t first = 0;  // the pair's first link
    for (std::size_t l = 0; l + 1 < Layers.size(); ++l) {
      const auto from = static_cast<std::size_t>(Layers[l]), to = static_cast<std::size_t>(Layers[l + 1]);
      for (std::size_t j = 0; j < to; ++j) {
        for (std::size_t i = 0; i < from; ++i) {
          Weights[first + i * to + j] = network.Links[first + j * from + i]->Weight;
        }
      }
      first += from * to;
    }
  }

  // Built for AVX2 too (chosen at run time), as the training kernels are.
  __attribute__((target_clones("avx2", "default")))
  const std::vector<double>& Compute(const std::vector<double>& inputs) {
    Values.assign(inputs.begin(), inputs.begin() + Layers[0]);
    const double* weights = Weights.data();
    for (std::size_t l = 0; l + 1 < Layers.size(); ++l) {
      const auto from = static_cast<std::size_t>(Layers[l]), to = static_cast<std::size_t>(Layers[l + 1]);
      Sums.assign(to, 0.0);
      // Plain pointers that cannot alias, so that the compiler runs the
      // sums of a layer side by side.
      double* __restrict sums = Sums.data();
      const double* __restrict values = Values.data();
      for (std::size_t i = 0; i < from; ++i) {
        const double value = values[i];
        const double* __restrict row = weights + i * to;
        for (std::size_t j = 0; j < to; ++j) sums[j] += value * row[j];
      }
      for (double& sum : Sums) sum = Logistic(sum);
      Values.swap(Sums);
      weights += from * to;
    }
    return Values;
  }

 private:
  std::vector<std::int32_t> Layers;
  std::vector<double> Weights, Values, Sums;
};

// Processor time of this process, in seconds: the time spent training is
// shown at the end, beside what the whole run took.
double ProcessSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every link is an object of its own (some 50 bytes with its list entries):
// a mistyped size must not ask for tens of gigabytes.
constexpr std::int64_t MaxLinks = 20'000'000;

struct TResult {
  double TrainingSeconds = 0.0;
  bool Converged = false;
  std::int64_t Epochs = 0;
  std::vector<TCurvePoint> Curve;
};

// One epoch through the library's own training, its processor time counted
// as training (TrainBounded is virtual: the Adaline's and the network's own).
void TrainOneEpoch(TAdalineNetwork& network, TNeuroPatterns& patterns, TResult& result) {
  const double start = ProcessSeconds();
  result.Converged = network.TrainBounded(&patterns, 1).Converged();
  result.TrainingSeconds += ProcessSeconds() - start;
  ++result.Epochs;
}

TResult TrainBackpropagation(const TTrainOptions& options, const TSideFile& side,
                             const TDataset& data, TNeuroPatterns& patterns,
                             const std::string& output) {
  const auto inputs = static_cast<std::int32_t>(data.InputNames.size());
  const std::int32_t outputs = patterns.Pattern(0)->OutputCount();
  std::vector<std::int32_t> layers = options.Layers;
  if (layers.empty()) layers = {inputs, std::max(3, std::min(64, inputs + outputs)), outputs};
  if (layers.size() < 2 || layers.front() != inputs || layers.back() != outputs) {
    throw TUserError("--layers: the first size must be the " + std::to_string(inputs) +
                     " inputs and the last the " + std::to_string(outputs) +
                     " outputs of the data");
  }
  std::int64_t links = 0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    if (layers[l] < 1) throw TUserError("--layers: every layer needs at least one node");
    if (l > 0) links += static_cast<std::int64_t>(layers[l - 1]) * layers[l];
  }
  if (links > MaxLinks) {
    throw TUserError("--layers: " + std::to_string(links) + " links, more than the " +
                     std::to_string(MaxLinks) + " this command builds");
  }
  const double rate = options.Rate.value_or(0.1);
  TBackpropagationNetwork network(static_cast<std::int32_t>(layers.size()), rate, options.Momentum,
                                  std::span<const std::int32_t>(layers));
  // New links start as the classic draw; scaled replaces it.
  if (options.Init == "scaled") network.RandomizeWeights(TWeightInit::Scaled);

  const std::int64_t limit = options.MaxEpochs > 0 ? options.MaxEpochs : 5000;
  const std::size_t targetCount = data.TargetNames.size();
  const std::size_t classCount = data.HasLabel() ? side.LabelValues.size() : 0;
  std::vector<std::size_t> classOf(data.RowCount());
  for (std::size_t r = 0; r < classOf.size() && classCount > 0; ++r) {
    classOf[r] = static_cast<std::size_t>(LabelIndex(side.LabelValues, data.Labels[r]));
  }
  TForwardPass forward(network);
  TResult result;
  TProgress progress(limit);
  // Whole epochs through the library's own training; the error is measured
  // after an epoch only when a report or the curve needs it.
  while (result.Epochs < limit && !result.Converged) {
    TrainOneEpoch(network, patterns, result);
    if (options.Curve.empty() && !progress.Due(result.Epochs, result.Converged)) continue;
    forward.ReadWeights(network);
    std::int32_t within = 0, recognised = 0;
    double errorSum = 0.0;
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      const TNeuroPattern& pattern = *patterns.Pattern(p);
      const std::vector<double>& values = forward.Compute(pattern.InputValues());
      bool near = true;
      for (std::int32_t k = 0; k < outputs; ++k) {
        const double difference = std::fabs(pattern.GetOutput(k) - values[static_cast<std::size_t>(k)]);
        errorSum += difference;
        near = near && difference < 0.2;
      }
      within += near ? 1 : 0;
      if (classCount > 0 && ArgMax(values, targetCount, classCount) == classOf[static_cast<std::size_t>(p)]) {
        ++recognised;
      }
    }
    const double count = static_cast<double>(patterns.Count());
    const double error = errorSum / (count * outputs);
    const double share = (classCount > 0 ? recognised : within) / count;
    if (!options.Curve.empty()) result.Curve.push_back({result.Epochs, error, share});
    progress.Report(result.Epochs, error, share, rate, result.Converged);
  }
  progress.Finish();
  SaveNetwork(network, output);
  return result;
}

// The Adaline's sweeps end at the first wrong answer, so its error is
// measured over the whole set only when someone will see it.
TResult TrainAdaline(const TTrainOptions& options, TNeuroPatterns& patterns, const std::string& output) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  const double rate = options.Rate.value_or(0.1);
  TAdalineNetwork network(inputs, rate);
  const std::int64_t limit = options.MaxEpochs > 0 ? options.MaxEpochs : 10000;
  TResult result;
  TProgress progress(limit);
  while (result.Epochs < limit && !result.Converged) {
    TrainOneEpoch(network, patterns, result);
    if (options.Curve.empty() && !progress.Due(result.Epochs, result.Converged)) continue;
    std::int32_t right = 0;
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      network.SetInputs(patterns.Pattern(p));
      network.LastOutputNode()->Compute();
      if (network.LastOutputNode()->Value == patterns.Pattern(p)->GetOutput(0)) ++right;
    }
    const double share = right / static_cast<double>(patterns.Count());
    // A wrong sign is off by 2.
    const double error = 2.0 * (1.0 - share);
    if (!options.Curve.empty()) result.Curve.push_back({result.Epochs, error, share});
    progress.Report(result.Epochs, error, share, rate, result.Converged);
  }
  progress.Finish();
  SaveNetwork(network, output);
  return result;
}

// Distance of the current input to map node `node`, from the link weights
// (the links run by row, column and input).
double NodeDistance(TSelfOrganizingNetwork& map, const std::vector<double>& input, std::size_t node) {
  const std::size_t n = input.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = input[i] - map.Links[node * n + i]->Weight;
    sum += d * d;
  }
  return std::sqrt(sum);
}

TResult TrainMap(const TTrainOptions& options, TSideFile& side, const TDataset& data,
                 TNeuroPatterns& patterns, const std::string& output) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  if (options.Rows < 1 || options.Columns < 1 || options.Rows > 1000 || options.Columns > 1000) {
    throw TUserError("--grid: rows and columns must lie between 1 and 1000");
  }
  if (static_cast<std::int64_t>(options.Rows) * options.Columns * inputs > MaxLinks) {
    throw TUserError("--grid: " + std::to_string(options.Rows) + "x" + std::to_string(options.Columns) +
                     " nodes of " + std::to_string(inputs) + " inputs need more than the " +
                     std::to_string(MaxLinks) + " links this command builds");
  }
  const std::int64_t epochs = options.MaxEpochs > 0 ? options.MaxEpochs : 500;
  if (epochs > std::numeric_limits<std::int32_t>::max()) throw TUserError("--epochs: too many epochs");
  const std::int32_t radius =
      options.Radius >= 0 ? options.Radius : std::max(options.Rows, options.Columns) / 2;
  const std::int32_t period =
      options.Period > 0 ? options.Period
                         : static_cast<std::int32_t>(std::max<std::int64_t>(1, epochs / (radius + 1)));
  const double rate = options.Rate.value_or(0.7);
  TSelfOrganizingNetwork map(inputs, options.Rows, options.Columns, rate, options.FinalRate, radius,
                             period, static_cast<std::int32_t>(epochs));
  TResult result;
  TProgress progress(epochs);
  std::vector<double> input(static_cast<std::size_t>(inputs));
  // The map's own Train, one epoch at a time so that progress can be shown.
  const double start = ProcessSeconds();
  for (std::int64_t epoch = 0; epoch < epochs; ++epoch) {
    const double epochRate = map.CurrentLearningRate;
    double distanceSum = 0.0;
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      TNeuroPattern* pattern = patterns.Pattern(p);
      map.SetInputs(pattern);
      map.Compute();
      input.assign(pattern->InputValues().begin(), pattern->InputValues().end());
      distanceSum += NodeDistance(
          map, input, static_cast<std::size_t>(map.WinnerRow) * static_cast<std::size_t>(map.Columns) +
                          static_cast<std::size_t>(map.WinnerColumn));
      map.Learn();
    }
    map.EpochDone(0);
    ++result.Epochs;
    const double error = distanceSum / patterns.Count();
    if (!options.Curve.empty()) {
      result.Curve.push_back({result.Epochs, error, std::numeric_limits<double>::quiet_NaN()});
    }
    progress.Report(result.Epochs, error, std::numeric_limits<double>::quiet_NaN(), epochRate, false);
  }
  progress.Finish();
  result.TrainingSeconds = ProcessSeconds() - start;
  result.Converged = true;

  // Each node's majority label among the rows it wins, for run and map.
  if (data.HasLabel()) {
    const std::size_t nodes = static_cast<std::size_t>(options.Rows) * static_cast<std::size_t>(options.Columns);
    std::vector<std::vector<int>> votes(nodes, std::vector<int>(side.LabelValues.size(), 0));
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      map.SetInputs(patterns.Pattern(p));
      map.Compute();
      const std::size_t node = static_cast<std::size_t>(map.WinnerRow) * static_cast<std::size_t>(options.Columns) +
                               static_cast<std::size_t>(map.WinnerColumn);
      const int label = LabelIndex(side.LabelValues, data.Labels[static_cast<std::size_t>(p)]);
      ++votes[node][static_cast<std::size_t>(label)];
    }
    side.NodeLabels.assign(nodes, "");
    for (std::size_t node = 0; node < nodes; ++node) {
      int best = 0;
      for (std::size_t v = 0; v < votes[node].size(); ++v) {
        if (votes[node][v] > best) {
          best = votes[node][v];
          side.NodeLabels[node] = side.LabelValues[v];
        }
      }
    }
  }
  SaveNetwork(map, output);
  return result;
}

TResult TrainBam(TNeuroPatterns& patterns, const std::string& output) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  const auto outputs = patterns.Pattern(0)->OutputCount();
  TBidirectionalAssociativeMemorySystem system(inputs, outputs);
  const double start = ProcessSeconds();
  system.Train(&patterns);
  const double seconds = ProcessSeconds() - start;
  std::int32_t exact = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    system.SetInputs(patterns.Pattern(p));
    system.Compute();
    bool same = system.BestNetwork != nullptr;
    for (std::int32_t j = 0; same && j < outputs; ++j) {
      same = system.GetOutputValue(j) == patterns.Pattern(p)->GetOutput(j);
    }
    exact += same ? 1 : 0;
  }
  std::printf("stored %d pairs in %d networks; %d of them are recalled exactly\n", patterns.Count(),
              system.NetworkCount, exact);
  SaveNetwork(system, output);
  TResult result;
  result.TrainingSeconds = seconds;
  result.Converged = true;
  result.Epochs = 1;
  return result;
}

}  // namespace

int Train(const TTrainOptions& options) {
  RefuseOverwritingInput(options.Output, options.Data, "network file");
  RefuseOverwritingInput(SideFileName(options.Output), options.Data, "side file");
  if (!options.Curve.empty()) {
    RefuseOverwritingInput(options.Curve, options.Data, "curve file");
    if (options.Curve == options.Output || options.Curve == SideFileName(options.Output)) {
      throw TUserError(options.Curve + ": the curve would overwrite the network or its side file");
    }
    if (options.Kind == TKind::Bam) throw TUserError("--curve: a BAM stores its pairs in one pass; there is no curve");
  }
  if (options.Init != "classic" && options.Init != "scaled") {
    throw TUserError("--init: \"" + options.Init + "\" is neither classic nor scaled");
  }
  if (options.Seed) {
    RandSeed(*options.Seed);
  } else {
    RandSeedFromEnvironment();
  }

  TDataset data = IsPatternFile(options.Data)
                      ? ReadPatternDataset(options.Data)
                      : ReadCsvDataset(options.Data, options.Roles, {}, true);
  TSideFile side;
  side.Kind = KindName(options.Kind);
  side.Inputs = data.InputNames;
  side.Targets = data.TargetNames;
  side.Label = data.LabelName;
  side.LabelValues = DistinctLabels(data);
  LearnScaling(data, options.Scale, side);

  switch (options.Kind) {
    case TKind::Backpropagation:
    case TKind::Bam:
      if (!data.HasTargets() && !data.HasLabel()) {
        throw TUserError(options.Data + ": " + KindName(options.Kind) +
                         " needs desired outputs: name --target or --label columns");
      }
      break;
    case TKind::Adaline:
      if (data.TargetNames.size() + (data.HasLabel() ? 1 : 0) != 1) {
        throw TUserError(options.Data + ": the Adaline has one output: name one --target column or a --label column");
      }
      if (data.HasLabel() && side.LabelValues.size() != 2) {
        throw TUserError(options.Data + ": the Adaline's label column must hold two values, \"" +
                         side.Label + "\" holds " + std::to_string(side.LabelValues.size()));
      }
      break;
    case TKind::Map:
      // The map is trained on the inputs alone; targets play no part.
      side.Targets.clear();
      data.TargetNames.clear();
      break;
  }

  auto patterns = BuildPatterns(options.Kind, side, data);
  TResult result;
  switch (options.Kind) {
    case TKind::Backpropagation:
      result = TrainBackpropagation(options, side, data, *patterns, options.Output);
      break;
    case TKind::Adaline: result = TrainAdaline(options, *patterns, options.Output); break;
    case TKind::Map: result = TrainMap(options, side, data, *patterns, options.Output); break;
    case TKind::Bam: result = TrainBam(*patterns, options.Output); break;
  }
  WriteSideFile(options.Output, side);
  if (!options.Curve.empty()) WriteCurve(options.Curve, result.Curve);
  std::fprintf(stderr, "training: %.3f s of processor time, the whole run %.3f s\n", result.TrainingSeconds,
               ProcessSeconds());
  if (options.Kind == TKind::Backpropagation || options.Kind == TKind::Adaline) {
    if (result.Converged) {
      std::printf("converged after %lld epochs\n", static_cast<long long>(result.Epochs));
    } else {
      std::printf("stopped at the limit of %lld epochs\n", static_cast<long long>(result.Epochs));
    }
  } else if (options.Kind == TKind::Map) {
    std::printf("trained for %lld epochs\n", static_cast<long long>(result.Epochs));
  }
  std::printf("wrote %s and %s\n", options.Output.c_str(), SideFileName(options.Output).c_str());
  return 0;
}

}  // namespace lumivex::cli

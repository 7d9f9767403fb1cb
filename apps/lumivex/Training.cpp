// Training.cpp: `lumivex train KIND`: builds the pattern set, trains with one
// library call whose epoch observer shows progress and keeps the curve,
// writes the network, its side file and the training curve.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Commands.h"
#include "Outputs.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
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

std::string CurveText(const std::vector<TCurvePoint>& points) {
  std::string text = "epoch,error,recognised\n";
  for (const TCurvePoint& p : points) {
    text += std::to_string(p.Epoch) + "," + FormatNumber(p.Error) + "," +
            (std::isnan(p.Share) ? std::string() : FormatNumber(p.Share)) + "\n";
  }
  return text;
}

// The network's record, made in memory: it is written only once everything
// that can fail has been done, and in one piece.
std::string NetworkBytes(TCustomNeuroNetwork& network) {
  TMemoryStream record;
  network.SaveToStream(record);
  return record.DataString();
}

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
  std::string Network;  // the trained network's file bytes
};

// Hears the training call's report after each epoch: shows the progress,
// keeps the curve, and times itself, so that the time shown for training
// leaves out what progress and the curve cost.
class TEpochWatch {
 public:
  // rate: the rate the progress shows when the report has none (all but
  // the map keep theirs fixed).
  TEpochWatch(TProgress& progress, bool keepCurve, double rate)
      : Progress(progress), KeepCurve(keepCurve), Rate(rate) {}

  // Never asks to stop.
  bool Hear(const TEpochReport& report) {
    const double start = ProcessSeconds();
    if (KeepCurve) Curve.push_back({report.Epoch, report.MeanAbsError, report.ShareCorrect});
    // Every pattern answered well: the epoch that ends the training, shown
    // whether or not a report is due.
    const bool last = report.ShareCorrect == 1.0;
    Progress.Report(report.Epoch, report.MeanAbsError, report.ShareCorrect,
                    std::isnan(report.LearningRate) ? Rate : report.LearningRate, last);
    Seconds += ProcessSeconds() - start;
    return false;
  }

  std::vector<TCurvePoint> Curve;
  double Seconds = 0.0;  // processor time spent in Hear

 private:
  TProgress& Progress;
  bool KeepCurve;
  double Rate;
};

// One bounded training call (the network's own TrainBounded: the
// Adaline's, the backpropagation network's or the map's), with progress
// and the curve from its epoch reports.
TResult TrainWatched(TAdalineNetwork& network, TNeuroPatterns& patterns, std::int64_t limit,
                     double rate, bool keepCurve) {
  TProgress progress(limit);
  TEpochWatch watch(progress, keepCurve, rate);
  network.OnEpoch = [&watch](const TEpochReport& report) { return watch.Hear(report); };
  const double start = ProcessSeconds();
  TTrainingResult trained;
  try {
    trained = network.TrainBounded(&patterns, limit);
  } catch (...) {
    network.OnEpoch = nullptr;
    progress.Finish();
    throw;
  }
  const double seconds = ProcessSeconds() - start;
  network.OnEpoch = nullptr;
  progress.Finish();
  TResult result;
  result.TrainingSeconds = seconds - watch.Seconds;
  result.Converged = trained.Converged();
  result.Epochs = trained.Epochs;
  result.Curve = std::move(watch.Curve);
  return result;
}

TResult TrainBackpropagation(const TTrainOptions& options, const TDataset& data,
                             TNeuroPatterns& patterns) {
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
  TResult result = TrainWatched(network, patterns, limit, rate, !options.Curve.empty());
  result.Network = NetworkBytes(network);
  return result;
}

TResult TrainAdaline(const TTrainOptions& options, TNeuroPatterns& patterns) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  const double rate = options.Rate.value_or(0.1);
  TAdalineNetwork network(inputs, rate);
  const std::int64_t limit = options.MaxEpochs > 0 ? options.MaxEpochs : 10000;
  TResult result = TrainWatched(network, patterns, limit, rate, !options.Curve.empty());
  result.Network = NetworkBytes(network);
  return result;
}

// Each map node's majority label among the rows it wins ("" for a node
// that wins none), row by row, for run and map.
std::vector<std::string> NodeLabels(const TSelfOrganizingNetwork& map, const TSideFile& side,
                                    const TDataset& data, const TNeuroPatterns& patterns) {
  const std::size_t nodes = static_cast<std::size_t>(map.Rows) * static_cast<std::size_t>(map.Columns);
  std::vector<std::vector<int>> votes(nodes, std::vector<int>(side.LabelValues.size(), 0));
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TMapWinner winner = map.FindWinner(patterns.Pattern(p)->InputValues());
    const std::size_t node = static_cast<std::size_t>(winner.Row) * static_cast<std::size_t>(map.Columns) +
                             static_cast<std::size_t>(winner.Column);
    const int label = LabelIndex(side.LabelValues, data.Labels[static_cast<std::size_t>(p)]);
    ++votes[node][static_cast<std::size_t>(label)];
  }
  std::vector<std::string> labels(nodes);
  for (std::size_t node = 0; node < nodes; ++node) {
    int best = 0;
    for (std::size_t v = 0; v < votes[node].size(); ++v) {
      if (votes[node][v] > best) {
        best = votes[node][v];
        labels[node] = side.LabelValues[v];
      }
    }
  }
  return labels;
}

TResult TrainMap(const TTrainOptions& options, TSideFile& side, const TDataset& data,
                 TNeuroPatterns& patterns) {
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
  // The map runs its schedule's EpochCount epochs, on its flat path.
  TResult result = TrainWatched(map, patterns, epochs, rate, !options.Curve.empty());
  if (data.HasLabel()) side.NodeLabels = NodeLabels(map, side, data, patterns);
  result.Network = NetworkBytes(map);
  return result;
}

TResult TrainBam(TNeuroPatterns& patterns) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  const auto outputs = patterns.Pattern(0)->OutputCount();
  TBidirectionalAssociativeMemorySystem system(inputs, outputs);
  const double start = ProcessSeconds();
  system.Train(&patterns);
  const double seconds = ProcessSeconds() - start;
  // A pair counts when recalling its input gives its output whole.
  std::int32_t exact = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    exact += RecallVector(system, pattern.InputValues()).Outputs == pattern.OutputValues() ? 1 : 0;
  }
  std::printf("stored %d pairs in %d networks; %d of them are recalled exactly\n", patterns.Count(),
              system.NetworkCount, exact);
  TResult result;
  result.Network = NetworkBytes(system);
  result.TrainingSeconds = seconds;
  result.Converged = true;
  result.Epochs = 1;
  return result;
}

}  // namespace

int Train(const TTrainOptions& options) {
  if (!options.Curve.empty() && options.Kind == TKind::Bam) {
    throw TUserError("--curve: a BAM stores its pairs in one pass; there is no curve");
  }
  // Every output checked before any work: a training is never lost to a
  // name that could not be written.
  TFilePlan files;
  files.Input(options.Data, "data");
  files.Output(options.Output, "network file");
  files.Output(SideFileName(options.Output), "side file");
  if (!options.Curve.empty()) files.Output(options.Curve, "curve file");
  files.Check();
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
      result = TrainBackpropagation(options, data, *patterns);
      break;
    case TKind::Adaline: result = TrainAdaline(options, *patterns); break;
    case TKind::Map: result = TrainMap(options, side, data, *patterns); break;
    case TKind::Bam: result = TrainBam(*patterns); break;
  }
  // Everything that can fail is done before the first file is written; the
  // side file goes first and the network last, and the side file names the
  // network's bytes, so that a network is never read with another's side file.
  side.NetworkBytes = result.Network.size();
  side.NetworkChecksum = ChecksumText(result.Network);
  const std::string sideText = SideFileText(options.Output, side);
  if (!options.Curve.empty()) WriteOutput(options.Curve, CurveText(result.Curve));
  WriteOutput(SideFileName(options.Output), sideText);
  WriteOutput(options.Output, result.Network);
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

// Training.cpp: `lumivex train KIND`: builds the pattern sets (training and
// held-out), trains epoch by epoch through the library's TrainBounded with
// progress and the curve, and writes the curve, the side file with the
// record of the training, and the network, in that order.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <span>

#include "Training.h"

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Kinds.h"
#include "Maps.h"
#include "ModelPair.h"
#include "Outputs.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroGridMap.h"
#include "NeuroSON.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "Progress.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

std::string NumberOrEmpty(double value) { return std::isnan(value) ? std::string() : FormatNumber(value); }

// Which of the curve's columns after its first three it has.
struct TCurveColumns {
  bool HeldOut = false;   // heldout_error, heldout_recognised
  bool Accuracy = false;  // heldout_accuracy: held-out rows with a label (bp)
  bool R2 = false;        // heldout_r2: held-out rows with targets (bp)
};

// The held-out columns appear only when there are held-out rows, so a
// curve without them keeps its three columns; the accuracy and R2 come
// last, so that every curve's first columns stay where they were.
std::string CurveText(const std::vector<TCurvePoint>& points, const TCurveColumns& columns) {
  const bool heldOut = columns.HeldOut;
  std::string text = heldOut ? "epoch,error,recognised,heldout_error,heldout_recognised"
                             : "epoch,error,recognised";
  if (columns.Accuracy) text += ",heldout_accuracy";
  if (columns.R2) text += ",heldout_r2";
  text += '\n';
  for (const TCurvePoint& p : points) {
    // Appended piece by piece: GCC 12 warns falsely about a chain of + here.
    text += std::to_string(p.Epoch);
    text += ',';
    text += FormatNumber(p.Error);
    text += ',';
    text += NumberOrEmpty(p.Share);
    if (heldOut) {
      text += ',';
      text += NumberOrEmpty(p.HeldError);
      text += ',';
      text += NumberOrEmpty(p.HeldShare);
    }
    if (columns.Accuracy) {
      text += ',';
      text += NumberOrEmpty(p.CurveAccuracy);
    }
    if (columns.R2) {
      text += ',';
      text += NumberOrEmpty(p.CurveR2);
    }
    text += '\n';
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

}  // namespace

std::string ShareWords(TNetworkKind kind, bool heldOut) {
  return heldOut ? NetworkKindOperations(kind).HeldShareWords : NetworkKindOperations(kind).ShareWords;
}

std::string ShareText(double share, const std::string& words) {
  if (std::isnan(share)) return "";
  // To a tenth of a percent, but never 100 % before every row passes.
  double tenths = std::round(share * 1000.0);
  if (tenths == 1000.0 && share < 1.0) tenths = 999.0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, std::fmod(tenths, 10.0) == 0.0 ? "%.0f %%" : "%.1f %%", tenths / 10.0);
  return buffer + (" " + words);
}

const char* FitEndName(TFitEnd end) {
  switch (end) {
    case TFitEnd::Converged: return "converged";
    case TFitEnd::Limit: return "epoch-limit";
    case TFitEnd::Patience: return "patience";
    case TFitEnd::TargetError: return "target-error";
    case TFitEnd::Schedule: return "schedule";
    case TFitEnd::OnePass: return "one-pass";
  }
  return "?";
}

const char* WatchedWords(const TStopRules& rules) { return rules.HeldClasses.empty() ? "error" : "accuracy"; }

bool KeptAmongTheFirst(std::int64_t keptEpoch, std::int64_t epochs) {
  return keptEpoch <= 3 || keptEpoch * 20 <= epochs;
}

double ChanceAccuracy(const std::vector<std::int32_t>& classes) {
  std::map<std::int32_t, std::size_t> counts;
  std::size_t most = 0;
  for (const std::int32_t c : classes) most = std::max(most, ++counts[c]);
  return classes.empty() ? 0.0 : static_cast<double>(most) / static_cast<double>(classes.size());
}

std::vector<std::string> PatienceWarnings(const TFit& fit, const TStopRules& rules) {
  std::vector<std::string> warnings;
  if (rules.Patience <= 0) return warnings;
  if (fit.KeptEpoch < fit.Epochs && KeptAmongTheFirst(fit.KeptEpoch, fit.Epochs)) {
    warnings.push_back("warning: kept the network of epoch " + std::to_string(fit.KeptEpoch) + " of " +
                       std::to_string(fit.Epochs) + ", one of the first: the held-out " + WatchedWords(rules) +
                       " never improved on it, so the network may have learned little (try a larger --patience, "
                       "a smaller --rate or more held-out rows)");
  }
  if (!rules.HeldClasses.empty()) {
    const double chance = ChanceAccuracy(rules.HeldClasses);
    if (fit.HeldAccuracy <= chance) {
      warnings.push_back("warning: the kept network's held-out accuracy " + FormatShort(fit.HeldAccuracy) +
                         " is no better than naming the most common class for every row (" + FormatShort(chance) +
                         ")");
    }
  }
  return warnings;
}

TScore ScoreHeldOut(TNetworkKind kind, const TCustomNeuroNetwork& network, const TNeuroPatterns& held) {
  const auto score = NetworkKindOperations(kind).Score;
  return held.Count() == 0 || score == nullptr ? TScore{} : score(network, held);
}

namespace {

// Hears each epoch's numbers: shows the progress, keeps the curve, and
// times itself, so that the time shown for training leaves out what
// progress and the curve cost.
class TEpochWatch {
 public:
  // progress may be null (a fold of cross-validation trains quietly).
  // rate: the rate the progress shows when the report has none (all but
  // the map keep theirs fixed).
  TEpochWatch(TProgress* progress, bool keepCurve, double rate)
      : Progress(progress), KeepCurve(keepCurve), Rate(rate) {}

  void Hear(const TEpochReport& report, const TScore& held, bool last) {
    const double start = ProcessSeconds();
    if (KeepCurve) {
      Curve.push_back({report.Epoch, report.MeanAbsError, report.ShareCorrect, held.Error, held.Share, HeldAccuracy});
      if (Score) Score(Curve.back());
    }
    if (Progress != nullptr) {
      Progress->Report(report.Epoch, report.MeanAbsError, report.ShareCorrect,
                       std::isnan(report.LearningRate) ? Rate : report.LearningRate, held.Error, held.Share, last);
    }
    Seconds += ProcessSeconds() - start;
  }

  std::vector<TCurvePoint> Curve;
  double Seconds = 0.0;  // processor time spent in Hear
  double HeldAccuracy = std::numeric_limits<double>::quiet_NaN();  // of the epoch heard next
  std::function<void(TCurvePoint&)> Score;  // scores each curve point further (none: empty)

 private:
  TProgress* Progress;
  bool KeepCurve;
  double Rate;
};

// The Adaline's files from the command have always held the last held-out
// row and the answer to it in their nodes, where scoring the rows through
// the nodes left them; scoring only reads now, so the row is presented to
// the nodes here, before the network's bytes are taken, for the same bytes.
void PresentLastRow(TAdalineNetwork& network, const TNeuroPatterns& held) {
  network.SetInputs(held.Pattern(held.Count() - 1));
  network.LastOutputNode()->Compute();
}

}  // namespace

namespace {

// The map's schedule spans its one call; its objects are up to date inside
// the observer, so the held-out rows are scored there.
void FitWholeSchedule(TNetworkKind kind, TCustomNeuroNetwork& network, TNeuroPatterns& training,
                      const TNeuroPatterns* held, const TStopRules& rules, TEpochWatch& watch, TFit& fit) {
  const auto observer = [&](const TEpochReport& report) {
    const TScore score = held != nullptr ? ScoreHeldOut(kind, network, *held) : TScore{};
    fit.Training = {report.MeanAbsError, report.ShareCorrect};
    fit.Held = score;
    watch.Hear(report, score, report.Epoch >= rules.Limit);
    return false;
  };
  // The grid map draws its shuffled orders from the training's generator.
  auto* grid = dynamic_cast<TGridMapNetwork*>(&network);
  const TTrainingResult result = grid != nullptr
                                     ? grid->TrainBounded(&training, rules.Limit, observer, rules.Draws)
                                     : static_cast<TAdalineNetwork&>(network).TrainBounded(&training, rules.Limit, observer);
  fit.Epochs = result.Epochs;
  fit.KeptEpoch = result.Epochs;
  fit.End = TFitEnd::Schedule;
}

// The held-out score of an epoch: with classes the accuracy too, from the
// same pass as the error and share.
TScore ScoreEpoch(TNetworkKind kind, const TCustomNeuroNetwork& network, const TNeuroPatterns& held,
                  const TStopRules& rules, bool watchClasses, double& accuracy) {
  accuracy = std::numeric_limits<double>::quiet_NaN();
  if (!watchClasses) return ScoreHeldOut(kind, network, held);
  const TClassOutputs classes{rules.HeldClassFirst, rules.HeldClasses};
  const TEvaluation evaluation = static_cast<const TBackpropagationNetwork&>(network).Evaluate(held, classes);
  accuracy = evaluation.ClassAccuracy();
  return {evaluation.MeanAbsError, evaluation.ShareCorrect};
}

// The patience's memory: the best epoch so far (its network's bytes and
// numbers) and the last that improved by the least improvement. The watched
// values, higher is better: the accuracy, then the error negated (alone
// without classes).
class TPatience {
 public:
  TPatience(const TStopRules& rules, bool watchClasses) : Rules(rules), WatchClasses(watchClasses) {}

  // Hears the epoch fit describes; true when the patience has run out.
  bool Hear(TCustomNeuroNetwork& network, const TFit& fit) {
    // Strictly better only: a plateau counts against the patience. The
    // best epoch is kept even when it beat the one before by less than
    // the least improvement, which alone resets the count.
    // With classes, an epoch of the same accuracy is better for a lower
    // error: on a plateau of the accuracy (a class not yet told apart
    // from another) the outputs still move towards their targets.
    const double first = WatchClasses ? fit.HeldAccuracy : -fit.Held.Error;
    const double second = WatchClasses ? -fit.Held.Error : -std::numeric_limits<double>::infinity();
    const bool higher = first > BestFirst, level = first == BestFirst;
    if (higher || (level && second > BestSecond)) {
      if ((higher && first - BestFirst >= Rules.MinDelta) || (level && second - BestSecond >= Rules.MinDelta)) {
        LastImproved = fit.Epochs;
      }
      BestFirst = first;
      BestSecond = second;
      BestBytes = NetworkBytes(network);
      Best = fit;
    }
    return fit.Epochs - LastImproved >= Rules.Patience;
  }

  // Puts the best epoch's network back, with its numbers, when a later one
  // ended the training.
  void KeepBest(TCustomNeuroNetwork& network, TFit& fit) const {
    if (BestBytes.empty() || Best.KeptEpoch == fit.Epochs) return;
    TMemoryStream stream(BestBytes);
    network.LoadFromStream(stream);
    fit.KeptEpoch = Best.KeptEpoch;
    fit.Training = Best.Training;
    fit.Held = Best.Held;
    fit.HeldAccuracy = Best.HeldAccuracy;
  }

 private:
  const TStopRules& Rules;
  bool WatchClasses;
  double BestFirst = -std::numeric_limits<double>::infinity(), BestSecond = BestFirst;
  std::int64_t LastImproved = 0;
  std::string BestBytes;
  TFit Best;
};

// One epoch per call: the same bits as one call over them all (each call
// reads the objects its predecessor committed), and between two calls the
// links hold the epoch's weights for the held-out score.
void FitByEpochs(TNetworkKind kind, TCustomNeuroNetwork& whole, TNeuroPatterns& training, const TNeuroPatterns* held,
                 const TStopRules& rules, TEpochWatch& watch, TFit& fit, const TCurveScorer& curveScorer) {
  // Trained epoch by epoch: the Adaline and the backpropagation network.
  auto& network = static_cast<TAdalineNetwork&>(whole);
  if (curveScorer) watch.Score = [&](TCurvePoint& point) { curveScorer(network, point); };
  TEpochReport last;
  const TEpochObserver observer = [&](const TEpochReport& report) {
    last = report;
    return false;
  };
  const bool watchClasses = !rules.HeldClasses.empty() && held != nullptr;
  TPatience patience(rules, watchClasses);
  for (std::int64_t epoch = 1;; ++epoch) {
    const TTrainingResult step = network.TrainBounded(&training, 1, observer);
    if (step.Epochs == 0) break;
    last.Epoch = epoch;
    double accuracy = std::numeric_limits<double>::quiet_NaN();
    const TScore score = held != nullptr ? ScoreEpoch(kind, network, *held, rules, watchClasses, accuracy) : TScore{};
    if (NetworkKindOperations(kind).OneSignOutput && held != nullptr) PresentLastRow(network, *held);
    fit.Epochs = epoch;
    fit.KeptEpoch = epoch;
    fit.Training = {last.MeanAbsError, last.ShareCorrect};
    fit.Held = score;
    fit.HeldAccuracy = accuracy;
    std::optional<TFitEnd> end;
    if (step.Converged()) {
      end = TFitEnd::Converged;
    } else if (rules.TargetError && last.MeanAbsError <= *rules.TargetError) {
      end = TFitEnd::TargetError;
    }
    if (rules.Patience > 0 && patience.Hear(network, fit) && !end) end = TFitEnd::Patience;
    if (!end && epoch >= rules.Limit) end = TFitEnd::Limit;
    watch.HeldAccuracy = accuracy;
    watch.Hear(last, score, end.has_value());
    if (end) {
      fit.End = *end;
      break;
    }
  }
  if (rules.Patience > 0) patience.KeepBest(network, fit);
}

}  // namespace

TFit FitNetwork(TNetworkKind kind, TCustomNeuroNetwork& network, TNeuroPatterns& training, const TNeuroPatterns* held,
                const TStopRules& rules, TProgress* progress, bool keepCurve, const TCurveScorer& curveScorer) {
  TEpochWatch watch(progress, keepCurve, rules.Rate);
  // A held-out set without rows is none.
  const TNeuroPatterns* scored = held != nullptr && held->Count() > 0 ? held : nullptr;
  TFit fit;
  const double start = ProcessSeconds();
  if (NetworkKindOperations(kind).WholeSchedule) {
    FitWholeSchedule(kind, network, training, scored, rules, watch, fit);
  } else {
    FitByEpochs(kind, network, training, scored, rules, watch, fit, scored != nullptr ? curveScorer : TCurveScorer());
  }
  fit.TrainingSeconds = ProcessSeconds() - start - watch.Seconds;
  fit.Curve = std::move(watch.Curve);
  fit.Network = NetworkBytes(network);
  return fit;
}

namespace {

// Each map node's majority label among the rows it wins ("" for a node
// that wins none), row by row, for run and map.
std::vector<std::string> NodeLabels(const TMapView& map, const TSideFile& side,
                                    const TDataset& data, const TNeuroPatterns& patterns) {
  std::vector<std::int32_t> classes(static_cast<std::size_t>(patterns.Count()));
  for (std::size_t p = 0; p < classes.size(); ++p) classes[p] = LabelIndex(side.LabelValues, data.Labels[p]);
  std::vector<std::string> labels;
  for (const std::int32_t c : map.NodeClasses(patterns, classes)) {
    labels.push_back(c >= 0 ? side.LabelValues[static_cast<std::size_t>(c)] : std::string());
  }
  return labels;
}

TFit FitBam(TNeuroPatterns& patterns, TRandomGenerator& random, std::string& summary) {
  const auto inputs = patterns.Pattern(0)->InputCount();
  const auto outputs = patterns.Pattern(0)->OutputCount();
  TBidirectionalAssociativeMemorySystem system(inputs, outputs);
  // The pairs are stored in ten calls of a tenth each, with progress between
  // them: the system stores pair after pair, so the calls leave it as one
  // call over every pair would.
  const std::int32_t count = patterns.Count();
  const std::int32_t chunk = std::max<std::int32_t>(1, (count + 9) / 10);
  TProgress progress(count, "pair");
  double seconds = 0.0;
  for (std::int32_t first = 0; first < count; first += chunk) {
    const std::int32_t size = std::min(chunk, count - first);
    TNeuroPatterns part(size, inputs, outputs);
    for (std::int32_t p = 0; p < size; ++p) {
      const TNeuroPattern& from = *patterns.Pattern(first + p);
      for (std::int32_t i = 0; i < inputs; ++i) part.Pattern(p)->SetInput(i, from.InputValues()[static_cast<std::size_t>(i)]);
      for (std::int32_t o = 0; o < outputs; ++o) part.Pattern(p)->SetOutput(o, from.OutputValues()[static_cast<std::size_t>(o)]);
    }
    const double start = ProcessSeconds();
    system.Train(&part, random);
    seconds += ProcessSeconds() - start;
    progress.Report(first + size, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::quiet_NaN(), first + size == count);
  }
  progress.Finish();
  TFit fit;
  fit.TrainingSeconds = seconds;
  // A pair counts when recalling its input gives its output whole.
  std::int32_t exact = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    exact += RecallVector(system, pattern.InputValues()).Outputs == pattern.OutputValues() ? 1 : 0;
  }
  summary = "stored " + std::to_string(patterns.Count()) + " pairs in " + std::to_string(system.NetworkCount) +
            " networks; " + std::to_string(exact) + " of them are recalled exactly\n";
  fit.End = TFitEnd::OnePass;
  fit.Epochs = fit.KeptEpoch = 1;
  fit.Training.Share = static_cast<double>(exact) / static_cast<double>(patterns.Count());
  fit.Network = NetworkBytes(system);
  return fit;
}

}  // namespace

std::vector<bool> HeldOutRows(const TDataset& data, double share, std::uint64_t seed) {
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < data.RowCount(); ++r) groups[data.HasLabel() ? data.Labels[r] : ""].push_back(r);
  TSplitMix random(seed ^ 0x9e3779b97f4a7c15ull);
  std::vector<bool> held(data.RowCount(), false);
  std::size_t count = 0;
  for (auto& [label, rows] : groups) {
    random.Shuffle(rows);
    const auto take = static_cast<std::size_t>(std::llround(share * static_cast<double>(rows.size())));
    for (std::size_t i = 0; i < take && i < rows.size(); ++i) held[rows[i]] = true;
    count += std::min(take, rows.size());
  }
  if (count == 0) held[groups.begin()->second.front()] = true;
  if (count == data.RowCount()) held[groups.begin()->second.front()] = false;
  return held;
}

namespace {

// The options as the record keeps them: every value the training used, by
// the names of the command's options, so that the record reads as the
// command that repeats the training.
nlohmann::ordered_json OptionsRecord(const TTrainOptions& options, std::int32_t inputs, std::int32_t outputs) {
  nlohmann::ordered_json json;
  json["kind"] = NetworkKindName(options.Kind);
  json["data"] = options.Data;
  if (!options.Roles.Targets.empty()) json["target"] = options.Roles.Targets;
  if (!options.Roles.Label.empty()) json["label"] = options.Roles.Label;
  const TNetworkKindOperations& kind = NetworkKindOperations(options.Kind);
  if (!options.Roles.Texts.empty()) json["text"] = options.Roles.Texts;
  if (options.Roles.Missing != "error") json["missing"] = options.Roles.Missing;
  if (kind.TrainsByEpochs) json["scale"] = options.Scale ? options.ScaleMethod : "none";
  if (kind.RecordOptions != nullptr) kind.RecordOptions(options, inputs, outputs, json);
  if (!options.Test.empty()) json["test"] = options.Test;
  if (options.ValidationSplit) json["validation-split"] = *options.ValidationSplit;
  if (options.Patience > 0) json["patience"] = options.Patience;
  if (options.MinDelta > 0.0) json["min-delta"] = options.MinDelta;
  if (options.TargetError) json["target-error"] = *options.TargetError;
  return json;
}

void PutNumber(nlohmann::ordered_json& json, const char* key, double value) {
  if (!std::isnan(value)) json[key] = value;
}

// What stopped the training, in the words the command prints.
std::string StopText(TNetworkKind kind, const TFit& fit, const TStopRules& rules) {
  const std::string epochs = std::to_string(fit.Epochs);
  switch (fit.End) {
    case TFitEnd::Converged:
      return "converged after " + epochs + " epochs (" + NetworkKindOperations(kind).ConvergedWords + ")";
    case TFitEnd::Limit: return "stopped at the limit of " + epochs + " epochs";
    case TFitEnd::Patience: {
      const std::string watched = WatchedWords(rules);
      return "stopped after " + epochs + " epochs: the held-out " + watched + " has not improved" +
             (rules.MinDelta > 0.0 ? " by at least " + FormatShort(rules.MinDelta) : std::string()) + " for " +
             std::to_string(rules.Patience) + " epochs; kept the network of epoch " +
             std::to_string(fit.KeptEpoch) + " (held-out " + watched + " " +
             FormatShort(rules.HeldClasses.empty() ? fit.Held.Error : fit.HeldAccuracy) + ")";
    }
    case TFitEnd::TargetError:
      return "stopped after " + epochs + " epochs: the training error " + FormatShort(fit.Training.Error) +
             " reached the target " + FormatShort(*rules.TargetError);
    case TFitEnd::Schedule: return "trained for " + epochs + " epochs";
    case TFitEnd::OnePass: return "stored every pair in one pass";
  }
  return "";
}

}  // namespace

std::int64_t EpochLimit(const TTrainOptions& options) {
  return options.MaxEpochs > 0 ? options.MaxEpochs : NetworkKindOperations(options.Kind).DefaultEpochs;
}

TStopRules StopRules(const TTrainOptions& options, const TSideFile& side, const TDataset& held) {
  const TNetworkKindOperations& kind = NetworkKindOperations(options.Kind);
  TStopRules rules;
  rules.Limit = EpochLimit(options);
  rules.Patience = options.Patience;
  rules.MinDelta = options.MinDelta;
  rules.TargetError = options.TargetError;
  rules.Rate = options.Rate.value_or(kind.DefaultRate);
  // A class's rows are told by the largest of its outputs, not by their
  // distance from 0 and 1: the error of twenty one-hot outputs falls
  // fastest by answering 0 everywhere, which names no class at all.
  if (options.Patience > 0 && kind.Classes && held.HasLabel()) {
    rules.HeldClassFirst = static_cast<std::int32_t>(side.Targets.size());
    for (const std::string& label : held.Labels) rules.HeldClasses.push_back(LabelIndex(side.LabelValues, label));
  }
  return rules;
}

std::unique_ptr<TCustomNeuroNetwork> BuildAnyNetwork(const TTrainOptions& options, std::int32_t inputs,
                                                     std::int32_t outputs, TRandomGenerator& random) {
  const auto build = NetworkKindOperations(options.Kind).Build;
  if (build == nullptr) throw TUserError("a BAM is not trained by epochs");
  return build(options, inputs, outputs, random);
}

std::unique_ptr<TAdalineNetwork> BuildNetwork(const TTrainOptions& options, std::int32_t inputs,
                                              std::int32_t outputs, TRandomGenerator& random) {
  std::unique_ptr<TCustomNeuroNetwork> network = BuildAnyNetwork(options, inputs, outputs, random);
  if (dynamic_cast<TAdalineNetwork*>(network.get()) == nullptr) throw TUserError("a grid map is trained by train som");
  return std::unique_ptr<TAdalineNetwork>(static_cast<TAdalineNetwork*>(network.release()));
}

namespace {

// Every output checked before any work: a training is never lost to a name
// that could not be written.
void CheckTrainFiles(const TTrainOptions& options) {
  TFilePlan files;
  files.Input(options.Data, "data");
  if (!options.Test.empty()) files.Input(options.Test, "test data");
  files.Output(options.Output, "network file");
  files.Output(SideFileName(options.Output), "side file");
  if (!options.Curve.empty()) files.Output(options.Curve, "curve file");
  files.Check();
}

// The rows a training learns from and is held out on, their tables learned
// from the training rows alone, and their patterns.
struct TTrainData {
  TSideFile Side;
  TDataset All, Training, Held;
  std::unique_ptr<TNeuroPatterns> TrainingPatterns, HeldPatterns;  // no held-out patterns without rows
};

TTrainData ReadTrainData(const TTrainOptions& options, std::uint64_t seed) {
  TTrainData data;
  data.All = ReadTrainingData(options, data.Side);
  if (!NetworkKindOperations(options.Kind).LearnsOutputs) {
    // The map is trained on the inputs alone; targets play no part.
    data.Side.Targets.clear();
    data.All.TargetNames.clear();
    for (auto& row : data.All.Targets) row.clear();
  }
  data.Training = data.All;
  if (options.ValidationSplit) {
    if (data.All.RowCount() < 2) throw TUserError("--validation-split: the data has only one row");
    const std::vector<bool> held = HeldOutRows(data.All, *options.ValidationSplit, seed);
    data.Training = SubsetRows(data.All, held, false);
    data.Held = SubsetRows(data.All, held, true);
  } else if (!options.Test.empty()) {
    data.Held = ReadHeldOutData(options.Test, data.All, options.Roles, data.Side.LabelValues);
  }
  // Categories, filled values and scaling are learned from the training
  // rows alone; the held-out rows are seen through them, as new data will be.
  PrepareTables(options, data.Side, data.Training, data.Held);
  if (data.All.DroppedRows > 0 || data.Held.DroppedRows > 0) {
    std::fprintf(stderr, "left out %zu rows with a missing value\n", data.All.DroppedRows + data.Held.DroppedRows);
  }
  data.TrainingPatterns = BuildPatterns(options.Kind, data.Side, data.Training);
  if (data.Held.RowCount() > 0) data.HeldPatterns = BuildPatterns(options.Kind, data.Side, data.Held);
  return data;
}

// The curve's held-out columns for the training's data.
TCurveColumns CurveColumnsOf(const TTrainOptions& options, const TTrainData& data) {
  TCurveColumns columns;
  columns.HeldOut = data.HeldPatterns != nullptr;
  columns.Accuracy = columns.HeldOut && NetworkKindOperations(options.Kind).Classes && data.Held.HasLabel();
  columns.R2 = columns.HeldOut && options.Kind == TNetworkKind::Backpropagation && data.Held.HasTargets();
  return columns;
}

// Scores the held-out rows for the curve's accuracy and R2 columns, as
// the held-out line scores the kept network; none without those columns.
TCurveScorer CurveScorer(const TTrainOptions& options, const TTrainData& data) {
  const TCurveColumns columns = CurveColumnsOf(options, data);
  if (options.Curve.empty() || (!columns.Accuracy && !columns.R2)) return {};
  return [&options, &data, columns](const TAdalineNetwork& network, TCurvePoint& point) {
    if (columns.Accuracy) {
      // The patience's own accuracy when it watched one: the same pass.
      point.CurveAccuracy = !std::isnan(point.HeldAccuracy)
                                ? point.HeldAccuracy
                                : ClassAccuracy(options, network, data.Side, data.Held, *data.HeldPatterns);
    }
    if (columns.R2) {
      point.CurveR2 = NetworkRegression(options.Kind, network, data.Side, data.Held, *data.HeldPatterns).R2;
    }
  };
}

// What a training ends with beside its network's bytes: the texts it
// prints and the scores its record keeps.
struct TTrained {
  TFit Fit;
  std::string Summary, StopText;
  std::vector<std::string> Warnings;
  double TrainingAccuracy = std::numeric_limits<double>::quiet_NaN();
  double HeldAccuracy = std::numeric_limits<double>::quiet_NaN();
  TRegressionScore TrainingRegression, HeldRegression;
};

}  // namespace

// A grid map's starting weights from the data (--init sample or pca),
// drawn from a generator of the seed's own, as each call of the Python
// estimator takes the seed afresh (the same map from the same seed).
void StartGridMap(const TTrainOptions& options, TCustomNeuroNetwork& network, const TNeuroPatterns& patterns,
                  std::uint64_t seed) {
  auto* grid = dynamic_cast<TGridMapNetwork*>(&network);
  if (grid == nullptr || options.MapInit.empty() || options.MapInit == "random") return;
  TRandomGenerator random(seed);
  try {
    grid->Initialise(patterns, options.MapInit == "pca" ? TMapInitialisation::Pca : TMapInitialisation::Sample,
                     random);
  } catch (const ENeuroException& error) {
    throw TUserError(options.Data + ": " + error.what());
  }
}

namespace {

// Builds and trains the network (or stores the BAM's pairs), showing the
// seed before the first epoch so that even a training cut short can be
// repeated, then scores what was kept.
TTrained FitTrainData(const TTrainOptions& options, TTrainData& data, std::uint64_t seed,
                      TRandomGenerator& random) {
  const TNetworkKindOperations& kind = NetworkKindOperations(options.Kind);
  const auto showSeed = [seed] { std::fprintf(stderr, "seed: %llu\n", static_cast<unsigned long long>(seed)); };
  TTrained trained;
  if (!kind.TrainsByEpochs) {
    showSeed();
    trained.Fit = FitBam(*data.TrainingPatterns, random, trained.Summary);
    return trained;
  }
  const std::int32_t inputs = data.TrainingPatterns->Pattern(0)->InputCount();
  const std::int32_t outputs = data.TrainingPatterns->Pattern(0)->OutputCount();
  std::unique_ptr<TCustomNeuroNetwork> network = BuildAnyNetwork(options, inputs, outputs, random);
  StartGridMap(options, *network, *data.TrainingPatterns, seed);
  showSeed();
  TStopRules rules = StopRules(options, data.Side, data.Held);
  // A grid map's shuffled orders: from a generator of the seed's own too.
  TRandomGenerator shuffling(seed);
  rules.Draws = TRandomSource(shuffling);
  if (const auto* grid = dynamic_cast<const TGridMapNetwork*>(network.get());
      grid != nullptr && grid->Settings().Mode == TMapTrainingMode::Batch) {
    rules.Rate = std::numeric_limits<double>::quiet_NaN();
  }
  TProgress progress(rules.Limit, "epoch", ShareWords(options.Kind, false), ShareWords(options.Kind, true));
  try {
    trained.Fit = FitNetwork(options.Kind, *network, *data.TrainingPatterns, data.HeldPatterns.get(), rules,
                             &progress, !options.Curve.empty(), CurveScorer(options, data));
  } catch (...) {
    progress.Finish();
    throw;
  }
  progress.Finish();
  trained.StopText = StopText(options.Kind, trained.Fit, rules);
  std::fprintf(stderr, "%s\n", trained.StopText.c_str());
  trained.Warnings = PatienceWarnings(trained.Fit, rules);
  for (const std::string& warning : trained.Warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (!kind.LearnsOutputs && data.Training.HasLabel()) {
    data.Side.NodeLabels =
        NodeLabels(*ViewMap(*network), data.Side, data.Training, *data.TrainingPatterns);
  }
  trained.TrainingAccuracy = ClassAccuracy(options, *network, data.Side, data.Training, *data.TrainingPatterns);
  trained.TrainingRegression =
      NetworkRegression(options.Kind, *network, data.Side, data.Training, *data.TrainingPatterns);
  if (data.HeldPatterns) {
    trained.HeldAccuracy = ClassAccuracy(options, *network, data.Side, data.Held, *data.HeldPatterns);
    trained.HeldRegression = NetworkRegression(options.Kind, *network, data.Side, data.Held, *data.HeldPatterns);
  }
  // Without a patience nothing has watched the held-out rows: a network no
  // better than chance on them is still worth a word.
  if (rules.Patience <= 0 && !std::isnan(trained.HeldAccuracy) && data.Held.HasLabel()) {
    std::vector<std::int32_t> classes;
    for (const std::string& label : data.Held.Labels) classes.push_back(LabelIndex(data.Side.LabelValues, label));
    const double chance = ChanceAccuracy(classes);
    if (trained.HeldAccuracy <= chance) {
      trained.Warnings.push_back("warning: the network's held-out accuracy " + FormatShort(trained.HeldAccuracy) +
                                 " is no better than naming the most common class for every row (" +
                                 FormatShort(chance) + ")");
      std::fprintf(stderr, "%s\n", trained.Warnings.back().c_str());
    }
  }
  return trained;
}

// The record of the training, kept in the side file.
nlohmann::ordered_json TrainingRecord(const TTrainOptions& options, const TTrainData& data, const TTrained& trained,
                                      std::uint64_t seed) {
  const TFit& fit = trained.Fit;
  nlohmann::ordered_json record;
  // As text: a JSON number above 2^53 is rounded by many readers.
  record["seed"] = std::to_string(seed);
  record["options"] = OptionsRecord(options, data.TrainingPatterns->Pattern(0)->InputCount(),
                                    data.TrainingPatterns->Pattern(0)->OutputCount());
  record["epochs"] = fit.Epochs;
  if (fit.KeptEpoch != fit.Epochs) record["keptEpoch"] = fit.KeptEpoch;
  record["stopReason"] = FitEndName(fit.End);
  record["trainingRows"] = data.Training.RowCount();
  PutNumber(record, "trainingError", fit.Training.Error);
  PutNumber(record, "trainingRecognised", fit.Training.Share);
  PutNumber(record, "trainingAccuracy", trained.TrainingAccuracy);
  if (data.All.DroppedRows > 0) record["droppedRows"] = data.All.DroppedRows;
  PutNumber(record, "trainingR2", trained.TrainingRegression.R2);
  PutNumber(record, "trainingRMSE", trained.TrainingRegression.Rmse);
  PutNumber(record, "trainingMAE", trained.TrainingRegression.Mae);
  if (data.HeldPatterns) {
    record["heldOutRows"] = data.Held.RowCount();
    PutNumber(record, "heldOutError", fit.Held.Error);
    PutNumber(record, "heldOutRecognised", fit.Held.Share);
    PutNumber(record, "heldOutAccuracy", trained.HeldAccuracy);
    if (data.Held.DroppedRows > 0) record["heldOutDroppedRows"] = data.Held.DroppedRows;
    PutNumber(record, "heldOutR2", trained.HeldRegression.R2);
    PutNumber(record, "heldOutRMSE", trained.HeldRegression.Rmse);
    PutNumber(record, "heldOutMAE", trained.HeldRegression.Mae);
  }
  record["library"] = LUMIVEX_VERSION;
  return record;
}

// "held-out rows: N, error E, accuracy A" (or the share), and a numeric
// target's figures.
std::string HeldOutLine(const TTrainOptions& options, const TTrainData& data, const TTrained& trained) {
  std::string line = "held-out rows: " + std::to_string(data.Held.RowCount()) + ", error " +
                     FormatShort(trained.Fit.Held.Error);
  if (!std::isnan(trained.HeldAccuracy)) {
    line += ", accuracy " + FormatShort(trained.HeldAccuracy);
  } else if (!std::isnan(trained.Fit.Held.Share)) {
    line += ", " + ShareText(trained.Fit.Held.Share, ShareWords(options.Kind, true));
  }
  if (trained.HeldRegression.Scored()) line += ", " + RegressionText(trained.HeldRegression);
  return line;
}

// The record as the side file keeps it, with the seed as text and what the
// text summary adds.
std::string TrainJson(const TTrainOptions& options, const nlohmann::ordered_json& record, const TTrained& trained,
                      std::uint64_t seed) {
  nlohmann::ordered_json json;
  json["seed"] = std::to_string(seed);
  for (const auto& [key, value] : record.items()) {
    if (key != "seed") json[key] = value;
  }
  if (!trained.StopText.empty()) json["stopText"] = trained.StopText;
  if (!trained.Summary.empty()) json["summary"] = trained.Summary.substr(0, trained.Summary.size() - 1);
  json["warnings"] = trained.Warnings;
  json["trainingSeconds"] = trained.Fit.TrainingSeconds;
  json["network"] = options.Output;
  json["sideFile"] = SideFileName(options.Output);
  if (!options.Curve.empty()) json["curve"] = options.Curve;
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

int Train(const TTrainOptions& options) {
  CheckTrainFiles(options);
  // One run at a time trains into a pair: two runs saving one output could
  // otherwise leave one's network beside the other's side file.
  const TOutputLock lock(options.Output);
  const std::uint64_t seed = ChooseSeed(options.Seed);
  // The training's own generator: the weights the seed gives, whatever
  // else in the process draws.
  TRandomGenerator random(seed);
  TTrainData data = ReadTrainData(options, seed);
  const TTrained trained = FitTrainData(options, data, seed, random);
  const nlohmann::ordered_json record = TrainingRecord(options, data, trained, seed);
  data.Side.Training = record;

  // Everything that can fail is done before the first file is written; the
  // side file names the network's bytes, so that a network is never read
  // with another's side file, and the pair is saved as one (ModelPair.h).
  data.Side.NetworkBytes = trained.Fit.Network.size();
  data.Side.NetworkChecksum = ChecksumText(trained.Fit.Network);
  const std::string sideText = SideFileText(options.Output, data.Side);
  if (!options.Curve.empty()) WriteOutput(options.Curve, CurveText(trained.Fit.Curve, CurveColumnsOf(options, data)));
  SaveModelPair(options.Output, trained.Fit.Network, sideText);

  std::fprintf(stderr, "training: %.3f s of processor time, the whole run %.3f s\n", trained.Fit.TrainingSeconds,
               ProcessSeconds());
  if (data.HeldPatterns) std::fprintf(stderr, "%s\n", HeldOutLine(options, data, trained).c_str());
  if (options.Json) {
    WriteOutput("-", TrainJson(options, record, trained, seed));
    return 0;
  }
  std::fputs(trained.Summary.c_str(), stdout);
  std::printf("wrote %s and %s\n", options.Output.c_str(), SideFileName(options.Output).c_str());
  return 0;
}

void PrepareTables(const TTrainOptions& options, TSideFile& side, TDataset& training, TDataset& held) {
  side.Missing = options.Roles.Missing;
  LearnEncoding(training, options.Roles.MaxClasses, side);
  EncodeInputs(training, side, true);
  // A held-out category the training rows lack is none of them, as
  // run --unknown ignore codes it.
  if (held.RowCount() > 0) EncodeInputs(held, side, true);
  LearnInputScaling(training, options.Scale ? options.ScaleMethod : std::string("none"), side);
  LearnTargetScaling(options.Kind, training, side);
}

TRegressionScore RegressionScore(const std::vector<std::vector<double>>& actual,
                                 const std::vector<std::vector<double>>& predicted) {
  TRegressionScore score;
  if (actual.empty() || actual[0].empty()) return score;
  const std::size_t columns = actual[0].size();
  const auto rows = static_cast<double>(actual.size());
  double absolute = 0.0, squares = 0.0, r2 = 0.0;
  for (std::size_t k = 0; k < columns; ++k) {
    double sum = 0.0;
    for (const auto& row : actual) sum += row[k];
    const double mean = sum / rows;
    double residual = 0.0, total = 0.0;
    for (std::size_t r = 0; r < actual.size(); ++r) {
      const double error = actual[r][k] - predicted[r][k];
      residual += error * error;
      total += (actual[r][k] - mean) * (actual[r][k] - mean);
      absolute += std::fabs(error);
    }
    squares += residual;
    // A constant column: perfect only when every answer is exact.
    r2 += total > 0.0 ? 1.0 - residual / total : (residual == 0.0 ? 1.0 : 0.0);
  }
  const double values = rows * static_cast<double>(columns);
  score.R2 = r2 / static_cast<double>(columns);
  score.Rmse = std::sqrt(squares / values);
  score.Mae = absolute / values;
  return score;
}

TRegressionScore NetworkRegression(TNetworkKind kind, const TCustomNeuroNetwork& network, const TSideFile& side,
                                   const TDataset& data, const TNeuroPatterns& patterns) {
  if (kind != TNetworkKind::Backpropagation || !data.HasTargets() || patterns.Count() == 0) return {};
  const auto& bp = static_cast<const TBackpropagationNetwork&>(network);
  const std::size_t targets = data.TargetNames.size();
  std::vector<std::vector<double>> predicted;
  predicted.reserve(data.RowCount());
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const std::vector<double> out = bp.Forward(patterns.Pattern(p)->InputValues());
    std::vector<double> row(targets);
    for (std::size_t k = 0; k < targets; ++k) row[k] = UnscaledTarget(side, k, out[k]);
    predicted.push_back(std::move(row));
  }
  return RegressionScore(data.Targets, predicted);
}

std::string RegressionText(const TRegressionScore& score) {
  return "R2 " + FormatShort(score.R2) + ", RMSE " + FormatShort(score.Rmse) + ", MAE " + FormatShort(score.Mae);
}

// Refuses data without the desired outputs the kind learns.
TDataset ReadTrainingData(const TTrainOptions& options, TSideFile& side) {
  TDataset all = IsPatternFile(options.Data) ? ReadPatternDataset(options.Data)
                                             : ReadCsvDataset(options.Data, options.Roles, {}, true);
  side.Kind = NetworkKindName(options.Kind);
  side.Inputs = all.InputNames;
  side.Targets = all.TargetNames;
  side.Label = all.LabelName;
  side.LabelValues = DistinctLabels(all, options.Roles.MaxClasses);
  CheckDesiredOutputs(options, all, side);
  return all;
}

void CheckDesiredOutputs(const TTrainOptions& options, const TDataset& data, const TSideFile& side) {
  const auto check = NetworkKindOperations(options.Kind).CheckOutputs;
  if (check != nullptr) check(options, data, side);
}

// The seed of this training: --seed, else LUMIVEX_SEED, else drawn from the
// clock; always shown, so that any training can be repeated.
std::uint64_t ChooseSeed(const std::optional<std::uint64_t>& given) {
  if (given) return *given;
  if (const char* text = std::getenv("LUMIVEX_SEED"); text != nullptr && *text != '\0') {
    const std::optional<std::uint64_t> seed = ParseSeed(text);
    if (!seed) {
      throw TUserError(std::string("LUMIVEX_SEED: \"") + text +
                       "\" is not a whole number from 0 to 18446744073709551615");
    }
    return *seed;
  }
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The share of rows whose largest label output names their label, for a
// backpropagation network trained with a label; NaN otherwise.
double ClassAccuracy(const TTrainOptions& options, const TCustomNeuroNetwork& network, const TSideFile& side,
                     const TDataset& data, const TNeuroPatterns& patterns) {
  if (!NetworkKindOperations(options.Kind).Classes || !data.HasLabel() || patterns.Count() == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The label's outputs follow the targets'; a label the side file does not
  // know (-1) is never answered right.
  std::vector<std::int32_t> classes(static_cast<std::size_t>(patterns.Count()));
  for (std::size_t p = 0; p < classes.size(); ++p) classes[p] = LabelIndex(side.LabelValues, data.Labels[p]);
  const TClassOutputs labels{static_cast<std::int32_t>(side.Targets.size()), classes};
  return static_cast<const TBackpropagationNetwork&>(network).Evaluate(patterns, labels).ClassAccuracy();
}

}  // namespace lumivex::cli

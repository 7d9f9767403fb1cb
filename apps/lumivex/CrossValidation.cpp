// CrossValidation.cpp: `lumivex cv KIND`: stratified folds from the seed,
// each fold a network of its own trained on the other folds' rows and
// scored on its own, up to --jobs folds at once on threads of their own.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Kinds.h"
#include "Maps.h"
#include "Outputs.h"
#include "NeuroBP.h"
#include "PlatformRandom.h"
#include "Text.h"
#include "Training.h"

namespace lumivex::cli {

namespace {

// The fold of each row: each label's rows (all rows when there is no label)
// shuffled by the seed and dealt in turn, so that every fold holds each
// label's share and the folds differ in size by one row at most.
std::vector<int> Folds(const TDataset& data, int folds, std::uint64_t seed) {
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < data.RowCount(); ++r) groups[data.HasLabel() ? data.Labels[r] : ""].push_back(r);
  TSplitMix random(seed ^ 0xc2b2ae3d27d4eb4full);
  std::vector<int> fold(data.RowCount(), 0);
  std::size_t dealt = 0;
  for (auto& [label, rows] : groups) {
    random.Shuffle(rows);
    for (const std::size_t r : rows) fold[r] = static_cast<int>(dealt++ % static_cast<std::size_t>(folds));
  }
  return fold;
}

// What stays of one fold from start to end: which rows it holds out, its
// tables (learned from its training rows), its network and stopping rules,
// built on the main thread (the starting weights come from the generator in
// fold order, so that the results do not hang on the threads' timing), and
// what its training and scoring found. With a patience, a share of the
// fold's training rows (WatchRows) is held out of its training for the
// patience to watch; the fold's own rows are never seen before the kept
// network is scored on them.
struct TFold {
  std::vector<bool> HeldRows;   // of all the rows
  std::vector<bool> WatchRows;  // of the fold's training rows; empty without a patience
  TSideFile Side;
  std::unique_ptr<TCustomNeuroNetwork> Network;
  std::unique_ptr<TRandomGenerator> Shuffling;  // a grid map's orders, from the seed as train draws them
  TStopRules Rules;
  TFit Fit;
  TScore Score;  // the kept network's on the fold's own rows
  double Accuracy = 0.0;  // the class named, else the share that passes
  TRegressionScore Regression;
  std::size_t HeldCount = 0, WatchCount = 0;
  std::exception_ptr Error;
};

// A fold's rows and patterns: made when the fold is built and again when it
// trains, and dropped in between, so that the memory a run takes grows with
// its jobs, not its folds.
struct TFoldData {
  TDataset Training, Held, Watch;
  std::unique_ptr<TNeuroPatterns> TrainingPatterns, HeldPatterns, WatchPatterns;
};

// The fold's rows from all, its tables learned into side (a copy of the
// data's own; the same every time from the same rows), and its patterns.
TFoldData MakeFoldData(const TTrainOptions& options, const TDataset& all, const TFold& fold, TSideFile& side) {
  TFoldData data;
  data.Training = SubsetRows(all, fold.HeldRows, false);
  data.Held = SubsetRows(all, fold.HeldRows, true);
  if (!fold.WatchRows.empty()) {
    data.Watch = SubsetRows(data.Training, fold.WatchRows, true);
    data.Training = SubsetRows(data.Training, fold.WatchRows, false);
  }
  // Each fold's categories, filled values and scaling from its own
  // training rows, as train would learn them.
  PrepareTables(options, side, data.Training, data.Held);
  if (data.Watch.RowCount() > 0) EncodeInputs(data.Watch, side, true);
  data.TrainingPatterns = BuildPatterns(options.Kind, side, data.Training);
  data.HeldPatterns = BuildPatterns(options.Kind, side, data.Held);
  if (!fold.WatchRows.empty()) data.WatchPatterns = BuildPatterns(options.Kind, side, data.Watch);
  return data;
}

// A map's held-out accuracy: each node named by the label of most of the
// training rows it wins, the share of held-out rows whose winner names
// their label (a node that won no training row names none).
double MapAccuracy(const TCustomNeuroNetwork& network, const TSideFile& side,
                   const std::vector<std::int32_t>& trainingClasses, const TNeuroPatterns& training,
                   const TDataset& held, const TNeuroPatterns& heldPatterns) {
  const std::unique_ptr<TMapView> map = ViewMap(network);
  const std::vector<std::int32_t> nodes = map->NodeClasses(training, trainingClasses);
  const auto columns = static_cast<std::size_t>(map->Shape().Columns);
  std::size_t right = 0;
  for (std::int32_t p = 0; p < heldPatterns.Count(); ++p) {
    const TMapWinner winner = map->FindWinner(heldPatterns.Pattern(p)->InputValues());
    const std::int32_t named = nodes[static_cast<std::size_t>(winner.Row) * columns + static_cast<std::size_t>(winner.Column)];
    right += named >= 0 && named == LabelIndex(side.LabelValues, held.Labels[static_cast<std::size_t>(p)]) ? 1 : 0;
  }
  return static_cast<double>(right) / static_cast<double>(heldPatterns.Count());
}

// The share of each fold's training rows the patience watches when
// --validation-split does not say (scikit-learn's validation_fraction).
constexpr double DefaultWatchShare = 0.1;

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// The sample standard deviation (n - 1), 0 for one value.
double StandardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  const double mean = Mean(values);
  double sum = 0.0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// The folds, each with its rows, tables, rules and network, built in fold
// order on this thread.
std::vector<TFold> MakeFolds(const TTrainOptions& options, const TDataset& all, const TSideFile& base, int count,
                             std::uint64_t seed, TRandomGenerator& random) {
  const std::vector<int> foldOf = Folds(all, count, seed);
  std::vector<TFold> folds(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    TFold& fold = folds[static_cast<std::size_t>(k)];
    fold.HeldRows.resize(all.RowCount());
    for (std::size_t r = 0; r < all.RowCount(); ++r) fold.HeldRows[r] = foldOf[r] == k;
    if (options.Patience > 0) {
      const TDataset training = SubsetRows(all, fold.HeldRows, false);
      if (training.RowCount() < 2) {
        throw TUserError("--patience: fold " + std::to_string(k + 1) +
                         " has one training row, none to hold out for the patience");
      }
      // A seed of each fold's own, so that the folds hold out different rows.
      fold.WatchRows = HeldOutRows(training, options.ValidationSplit.value_or(DefaultWatchShare),
                                   seed + static_cast<std::uint64_t>(k) + 1);
    }
    fold.Side = base;
    const TFoldData data = MakeFoldData(options, all, fold, fold.Side);
    fold.Rules = StopRules(options, fold.Side, data.Watch);
    fold.Network = BuildAnyNetwork(options, data.TrainingPatterns->Pattern(0)->InputCount(),
                                   data.TrainingPatterns->Pattern(0)->OutputCount(), random);
    StartGridMap(options, *fold.Network, *data.TrainingPatterns, seed);
    fold.Shuffling = std::make_unique<TRandomGenerator>(seed);
    fold.Rules.Draws = TRandomSource(*fold.Shuffling);
  }
  return folds;
}

// Trains the fold on its rows, made afresh, and scores the kept network on
// the fold's own rows; the rows go when it returns.
void TrainFold(const TTrainOptions& options, const TDataset& all, const TSideFile& base, bool classes, TFold& fold) {
  TSideFile side = base;
  TFoldData data = MakeFoldData(options, all, fold, side);
  // A map names its nodes by the training rows' labels.
  std::vector<std::int32_t> trainingClasses;
  for (const std::string& label : data.Training.Labels) trainingClasses.push_back(LabelIndex(side.LabelValues, label));
  // Training needs only the patterns; the fold's own rows are kept for its score.
  data.Training = TDataset();
  const std::size_t watchCount = data.Watch.RowCount();
  data.Watch = TDataset();
  if (data.WatchPatterns) {
    fold.Fit = FitNetwork(options.Kind, *fold.Network, *data.TrainingPatterns, data.WatchPatterns.get(), fold.Rules,
                          nullptr, false);
    fold.Score = ScoreHeldOut(options.Kind, *fold.Network, *data.HeldPatterns);
  } else {
    fold.Fit = FitNetwork(options.Kind, *fold.Network, *data.TrainingPatterns, data.HeldPatterns.get(), fold.Rules,
                          nullptr, false);
    fold.Score = fold.Fit.Held;
  }
  fold.Accuracy = !classes ? fold.Score.Share
                  : NetworkKindOperations(options.Kind).Classes
                      ? ClassAccuracy(options, *fold.Network, fold.Side, data.Held, *data.HeldPatterns)
                      : MapAccuracy(*fold.Network, side, trainingClasses, *data.TrainingPatterns, data.Held,
                                    *data.HeldPatterns);
  // Numeric targets are scored in their own units too.
  fold.Regression = NetworkRegression(options.Kind, *fold.Network, fold.Side, data.Held, *data.HeldPatterns);
  fold.HeldCount = data.Held.RowCount();
  fold.WatchCount = watchCount;
}

// Trains every fold, up to jobs at once; the first fold's error (in fold
// order) is raised once all have ended.
void TrainFolds(const TTrainOptions& options, const TDataset& all, const TSideFile& base, bool classes,
                std::vector<TFold>& folds, int jobs) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < folds.size();) {
      try {
        TrainFold(options, all, base, classes, folds[k]);
      } catch (...) {
        folds[k].Error = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const int helpers = std::min(jobs, static_cast<int>(folds.size())) - 1;
    for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
  }
  for (const TFold& fold : folds) {
    if (fold.Error) std::rethrow_exception(fold.Error);
  }
}

// What cv reports of the folds: each fold's line and JSON, and the series
// whose means and deviations close the report.
struct TFoldReport {
  std::string Score;  // "accuracy" or "share within 0.2", ...
  bool Classes = false;
  std::vector<double> Scores, Errors, R2s, Rmses, Maes;
  std::string Lines;
  nlohmann::ordered_json PerFold = nlohmann::ordered_json::array();
};

// Adds fold k to the report; its patience warnings go to standard error at
// once.
void ReportFold(const TTrainOptions& options, const TFold& fold, std::size_t k, TFoldReport& report) {
  const double accuracy = fold.Accuracy;
  const TRegressionScore& regression = fold.Regression;
  report.Scores.push_back(accuracy);
  report.Errors.push_back(fold.Score.Error);
  if (regression.Scored()) {
    report.R2s.push_back(regression.R2);
    report.Rmses.push_back(regression.Rmse);
    report.Maes.push_back(regression.Mae);
  }
  const std::string fit = regression.Scored() ? ", " + RegressionText(regression) : std::string();
  // The kept epoch is told only under a patience, so the lines without one read as they always have.
  const std::string kept = options.Patience > 0 ? ", kept epoch " + std::to_string(fold.Fit.KeptEpoch) : std::string();
  char line[256];
  std::snprintf(line, sizeof line, "fold %zu: %s %s, error %s%s (%zu rows; %lld epochs, %s%s)\n", k + 1,
                report.Score.c_str(), FormatShort(accuracy).c_str(), FormatShort(fold.Score.Error).c_str(),
                fit.c_str(), fold.HeldCount, static_cast<long long>(fold.Fit.Epochs), FitEndName(fold.Fit.End),
                kept.c_str());
  report.Lines += line;
  const std::vector<std::string> warnings = PatienceWarnings(fold.Fit, fold.Rules);
  for (const std::string& warning : warnings) std::fprintf(stderr, "fold %zu: %s\n", k + 1, warning.c_str());

  nlohmann::ordered_json one;
  one["fold"] = k + 1;
  one["rows"] = fold.HeldCount;
  one[report.Classes ? "accuracy" : "share"] = accuracy;
  one["error"] = fold.Score.Error;
  if (regression.Scored()) {
    one["r2"] = regression.R2;
    one["rmse"] = regression.Rmse;
    one["mae"] = regression.Mae;
  }
  one["epochs"] = fold.Fit.Epochs;
  if (options.Patience > 0) {
    one["keptEpoch"] = fold.Fit.KeptEpoch;
    one["patienceRows"] = fold.WatchCount;
  }
  one["stopReason"] = FitEndName(fold.Fit.End);
  if (options.Patience > 0) one["warnings"] = warnings;
  report.PerFold.push_back(std::move(one));
}

// A series the report closes with: its JSON key, its name in the text and
// the folds' values.
struct TSeries {
  const char* Key;
  std::string Name;
  const std::vector<double>* Values;
};

// The series in the order printed: the score, the error, then a numeric
// target's figures.
std::vector<TSeries> Series(const TFoldReport& report) {
  std::vector<TSeries> series = {{report.Classes ? "accuracy" : "share", report.Score, &report.Scores},
                                 {"error", "error", &report.Errors}};
  if (!report.R2s.empty()) {
    series.insert(series.end(), {{"r2", "R2", &report.R2s}, {"rmse", "RMSE", &report.Rmses}, {"mae", "MAE", &report.Maes}});
  }
  return series;
}

void PrintJson(const TCvOptions& cv, std::uint64_t seed, std::size_t rows, TFoldReport& report) {
  nlohmann::ordered_json json;
  json["kind"] = NetworkKindName(cv.Train.Kind);
  json["data"] = cv.Train.Data;
  json["seed"] = std::to_string(seed);
  json["folds"] = cv.Folds;
  json["rows"] = rows;
  json["score"] = report.Score;
  json["perFold"] = std::move(report.PerFold);
  for (const TSeries& series : Series(report)) {
    json[series.Key]["mean"] = Mean(*series.Values);
    json[series.Key]["standardDeviation"] = StandardDeviation(*series.Values);
  }
  WriteOutput("-", json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void PrintText(const TFoldReport& report) {
  std::fputs(report.Lines.c_str(), stdout);
  for (const TSeries& series : Series(report)) {
    std::printf("%s: mean %s, standard deviation %s\n", series.Name.c_str(), FormatShort(Mean(*series.Values)).c_str(),
                FormatShort(StandardDeviation(*series.Values)).c_str());
  }
}

}  // namespace

int CrossValidate(const TCvOptions& cv) {
  const TTrainOptions& options = cv.Train;
  const std::uint64_t seed = ChooseSeed(options.Seed);
  // One generator for the folds' weights, drawn fold after fold as one
  // seeded run draws them.
  TRandomGenerator random(seed);
  TSideFile base;
  TDataset all = ReadTrainingData(options, base);
  if (all.RowCount() < static_cast<std::size_t>(cv.Folds)) {
    throw TUserError("--folds: " + std::to_string(cv.Folds) + " folds of " + std::to_string(all.RowCount()) +
                     " rows; at most one fold per row");
  }
  if (all.DroppedRows > 0) std::fprintf(stderr, "left out %zu rows with a missing value\n", all.DroppedRows);
  std::vector<TFold> folds = MakeFolds(options, all, base, cv.Folds, seed, random);
  std::fprintf(stderr, "seed: %llu\n", static_cast<unsigned long long>(seed));
  // Labelled data is scored by the class named, anything else by the
  // held-out error and the kind's own rule for a row that passes.
  TFoldReport report;
  const bool map = NetworkKindOperations(options.Kind).WholeSchedule;
  if (map && !all.HasLabel()) {
    throw TUserError(options.Data + ": cv som needs a --label column: each held-out row is scored by the label "
                     "of the node it wins");
  }
  report.Classes = (NetworkKindOperations(options.Kind).Classes || map) && all.HasLabel();
  report.Score = report.Classes ? "accuracy" : "share " + ShareWords(options.Kind, true);
  TrainFolds(options, all, base, report.Classes, folds, cv.Jobs);
  for (std::size_t k = 0; k < folds.size(); ++k) ReportFold(options, folds[k], k, report);
  if (cv.Json) {
    PrintJson(cv, seed, all.RowCount(), report);
  } else {
    PrintText(report);
  }
  return 0;
}

}  // namespace lumivex::cli

// CrossValidation.cpp: `lumivex cv KIND`: stratified folds from the seed,
// each fold a network of its own trained on the other folds' rows and
// scored on its own, up to --jobs folds at once on threads of their own.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>

#include "Commands.h"
#include "Kinds.h"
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

// Everything one fold needs, built on the main thread (the starting
// weights come from the library's generator, in fold order, so that the
// results do not hang on the threads' timing); trained on one thread.
struct TFold {
  TSideFile Side;
  TDataset Training, Held;
  std::unique_ptr<TNeuroPatterns> TrainingPatterns, HeldPatterns;
  std::unique_ptr<TAdalineNetwork> Network;
  TFit Fit;
  std::exception_ptr Error;
};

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

  const std::vector<int> foldOf = Folds(all, cv.Folds, seed);
  std::vector<TFold> folds(static_cast<std::size_t>(cv.Folds));
  for (int k = 0; k < cv.Folds; ++k) {
    TFold& fold = folds[static_cast<std::size_t>(k)];
    std::vector<bool> held(all.RowCount());
    for (std::size_t r = 0; r < all.RowCount(); ++r) held[r] = foldOf[r] == k;
    fold.Side = base;
    fold.Training = SubsetRows(all, held, false);
    fold.Held = SubsetRows(all, held, true);
    // Each fold's categories, filled values and scaling from its own
    // training rows, as train would learn them.
    PrepareTables(options, fold.Side, fold.Training, fold.Held);
    fold.TrainingPatterns = BuildPatterns(options.Kind, fold.Side, fold.Training);
    fold.HeldPatterns = BuildPatterns(options.Kind, fold.Side, fold.Held);
    fold.Network = BuildNetwork(options, fold.TrainingPatterns->Pattern(0)->InputCount(),
                                fold.TrainingPatterns->Pattern(0)->OutputCount(), random);
  }
  std::fprintf(stderr, "seed: %llu\n", static_cast<unsigned long long>(seed));

  TStopRules rules;
  rules.Limit = EpochLimit(options);
  rules.TargetError = options.TargetError;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < folds.size();) {
      TFold& fold = folds[k];
      try {
        fold.Fit = FitNetwork(options.Kind, *fold.Network, *fold.TrainingPatterns, fold.HeldPatterns.get(), rules,
                              nullptr, false);
      } catch (...) {
        fold.Error = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const int helpers = std::min(cv.Jobs, cv.Folds) - 1;
    for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
  }
  for (const TFold& fold : folds) {
    if (fold.Error) std::rethrow_exception(fold.Error);
  }

  // Labelled data is scored by the class named, anything else by the
  // held-out error and the kind's own rule for a row that passes.
  const bool classes = NetworkKindOperations(options.Kind).Classes && all.HasLabel();
  const std::string score = classes ? "accuracy" : "share " + ShareWords(options.Kind, true);
  std::vector<double> scores, errors, r2s, rmses, maes;
  for (std::size_t k = 0; k < folds.size(); ++k) {
    TFold& fold = folds[k];
    const double accuracy = classes ? ClassAccuracy(options, *fold.Network, fold.Side, fold.Held, *fold.HeldPatterns)
                                    : fold.Fit.Held.Share;
    scores.push_back(accuracy);
    errors.push_back(fold.Fit.Held.Error);
    // Numeric targets are scored in their own units too.
    const TRegressionScore regression =
        NetworkRegression(options.Kind, *fold.Network, fold.Side, fold.Held, *fold.HeldPatterns);
    const std::string fit = regression.Scored() ? ", " + RegressionText(regression) : std::string();
    if (regression.Scored()) {
      r2s.push_back(regression.R2);
      rmses.push_back(regression.Rmse);
      maes.push_back(regression.Mae);
    }
    std::printf("fold %zu: %s %s, error %s%s (%zu rows; %lld epochs, %s)\n", k + 1, score.c_str(),
                FormatShort(accuracy).c_str(), FormatShort(fold.Fit.Held.Error).c_str(), fit.c_str(),
                fold.Held.RowCount(), static_cast<long long>(fold.Fit.Epochs), FitEndName(fold.Fit.End));
  }
  std::printf("%s: mean %s, standard deviation %s\n", score.c_str(), FormatShort(Mean(scores)).c_str(),
              FormatShort(StandardDeviation(scores)).c_str());
  std::printf("error: mean %s, standard deviation %s\n", FormatShort(Mean(errors)).c_str(),
              FormatShort(StandardDeviation(errors)).c_str());
  if (!r2s.empty()) {
    for (const auto& [name, values] : {std::pair<const char*, const std::vector<double>*>{"R2", &r2s},
                                       {"RMSE", &rmses},
                                       {"MAE", &maes}}) {
      std::printf("%s: mean %s, standard deviation %s\n", name, FormatShort(Mean(*values)).c_str(),
                  FormatShort(StandardDeviation(*values)).c_str());
    }
  }
  return 0;
}

}  // namespace lumivex::cli

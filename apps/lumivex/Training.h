// Training.h: one network trained on a pattern set by the library's
// TrainBounded, with held-out rows scored after each epoch and the
// command's stopping rules beside the kind's own; shared by train and cv.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "NeuroAdaline.h"
#include "NeuroPattern.h"

namespace lumivex::cli {

class TProgress;

// Why a fit ended: the library's TTrainingEnd (Converged, Limit) and the
// command's own rules, which stop the library's training from outside.
enum class TFitEnd { Converged, Limit, Patience, TargetError, Schedule, OnePass };
// "converged", "epoch-limit", "patience", "target-error", "schedule", "one-pass".
const char* FitEndName(TFitEnd end);

// A mean absolute error and the share of rows that pass (the kind's own
// rule: every output within 0.2 of its target, or the right sign); NaN
// where it does not apply.
struct TScore {
  double Error = std::numeric_limits<double>::quiet_NaN();
  double Share = std::numeric_limits<double>::quiet_NaN();
};

// What the share of rows that pass means for the kind, in the words that
// follow the percentage: "within 0.2" (backpropagation: every output within
// the tolerance of its target), "right in a row" (an Adaline's sweep: the
// rows answered right before its first miss), "with the right sign" (an
// Adaline's held-out rows).
std::string ShareWords(TNetworkKind kind, bool heldOut);
// The share as a percentage and its words, "77.3 % within 0.2"; 100 %
// only when every row passes. Empty for NaN.
std::string ShareText(double share, const std::string& words);

// One row of the training curve.
struct TCurvePoint {
  std::int64_t Epoch;
  double Error;
  double Share;
  double HeldError = std::numeric_limits<double>::quiet_NaN();
  double HeldShare = std::numeric_limits<double>::quiet_NaN();
  // Not in the curve's file: the held-out accuracy the patience watched.
  double HeldAccuracy = std::numeric_limits<double>::quiet_NaN();
  // The curve's held-out accuracy (classes) and R2 (targets, in the data's
  // units), when its file has those columns.
  double CurveAccuracy = std::numeric_limits<double>::quiet_NaN();
  double CurveR2 = std::numeric_limits<double>::quiet_NaN();
};

// Fills a curve point's CurveAccuracy and CurveR2 from the network as the
// epoch left it (reads the network only).
using TCurveScorer = std::function<void(const TAdalineNetwork& network, TCurvePoint& point)>;

struct TStopRules {
  std::int64_t Limit = 1;  // epochs, at least 1
  std::int64_t Patience = 0;
  // An epoch counts against the patience unless it beats the best so far
  // by at least this much (and by something, when it is 0).
  double MinDelta = 0.0;
  // With a class for every held-out row (in their order; -1 a class the
  // network does not know), the patience watches the held-out accuracy of
  // the class outputs from HeldClassFirst on; else the held-out error.
  std::vector<std::int32_t> HeldClasses;
  std::int32_t HeldClassFirst = 0;
  std::optional<double> TargetError;
  double Rate = 0.0;  // shown by the progress
  TRandomSource Draws;  // what a grid map's shuffled order is drawn from
};

struct TFit {
  TFitEnd End = TFitEnd::Limit;
  std::int64_t Epochs = 0;      // epochs run
  std::int64_t KeptEpoch = 0;   // the epoch whose network was kept
  TScore Training, Held;        // of the kept epoch
  // The held-out accuracy of the kept epoch, when the patience watched it.
  double HeldAccuracy = std::numeric_limits<double>::quiet_NaN();
  double TrainingSeconds = 0.0;
  std::vector<TCurvePoint> Curve;
  std::string Network;          // the kept network's file bytes
};

// splitmix64: a small generator of the command's own for choosing rows,
// apart from the library's, whose sequence gives the starting weights. It
// stays the command's: the library's generator (xoshiro256**) draws other
// numbers, and a seed must keep holding out and folding the rows it always
// has.
class TSplitMix {
 public:
  explicit TSplitMix(std::uint64_t seed) : State(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Fisher and Yates' shuffle.
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Next() % i]);
  }

 private:
  std::uint64_t State;
};

// The rows to hold out: a share of each label's rows (of all rows when there
// is no label), drawn by a generator of the seed's own, so that the split
// leaves the network's starting weights as they would be without it. At
// least one row is held out and one kept (data has two rows or more).
std::vector<bool> HeldOutRows(const TDataset& data, double share, std::uint64_t seed);

// The seed of a training: the given one, else LUMIVEX_SEED (TUserError when
// it is not a seed), else drawn from the clock.
std::uint64_t ChooseSeed(const std::optional<std::uint64_t>& given);
// Reads the training data (a pattern file or a CSV file) and lays out the
// side file it gives: kind, columns and label values (from every row, so
// that the one-hot layout does not hang on a split). Raises TUserError when
// the data lacks the desired outputs the kind learns.
TDataset ReadTrainingData(const TTrainOptions& options, TSideFile& side);
// Raises TUserError when data lacks the desired outputs the kind learns.
void CheckDesiredOutputs(const TTrainOptions& options, const TDataset& data, const TSideFile& side);
// The share of rows whose largest label output names their label, for a
// backpropagation network trained with a label; NaN otherwise.
double ClassAccuracy(const TTrainOptions& options, const TCustomNeuroNetwork& network, const TSideFile& side,
                     const TDataset& data, const TNeuroPatterns& patterns);

// How well a network's target outputs, scaled back to the data's units,
// fit the targets: R2 (the mean over the target columns of 1 - residual
// / total sum of squares), the root mean squared and the mean absolute
// error over every target value. NaN where there are no targets.
struct TRegressionScore {
  double R2 = std::numeric_limits<double>::quiet_NaN();
  double Rmse = std::numeric_limits<double>::quiet_NaN();
  double Mae = std::numeric_limits<double>::quiet_NaN();
  bool Scored() const { return !std::isnan(Mae); }
};
// From the actual and predicted rows, one value per target column each.
TRegressionScore RegressionScore(const std::vector<std::vector<double>>& actual,
                                 const std::vector<std::vector<double>>& predicted);
// A backpropagation network's on data with targets (patterns: data's,
// as BuildPatterns made them); not scored for other kinds.
TRegressionScore NetworkRegression(TNetworkKind kind, const TCustomNeuroNetwork& network, const TSideFile& side,
                                   const TDataset& data, const TNeuroPatterns& patterns);
// "R2 0.4632, RMSE 53.21, MAE 43.05".
std::string RegressionText(const TRegressionScore& score);

// Learns from the training rows what turns rows into the network's columns
// (text categories, the values filled into missing inputs, the inputs'
// and the targets' scaling) into side, and codes the training and the
// held-out rows with it.
void PrepareTables(const TTrainOptions& options, TSideFile& side, TDataset& training, TDataset& held);

// The held-out rows' score for a network of kind (not BAM): the network's
// Evaluate (a map's QuantizationError). Reads the network only.
TScore ScoreHeldOut(TNetworkKind kind, const TCustomNeuroNetwork& network, const TNeuroPatterns& held);

// The share of rows in the most common of classes (each row's class
// index, -1 for none, which counts as a class of its own): what naming that
// class for every row scores. 0 for no rows.
double ChanceAccuracy(const std::vector<std::int32_t>& classes);

// What the patience watches, in the words of the messages: "accuracy"
// (rules.HeldClasses given) or "error".
const char* WatchedWords(const TStopRules& rules);
// Whether a kept epoch is one of the first of the epochs run: within the
// first 3, or the first 5 % of them. A patience that keeps such a network
// most likely saw a training that never learned, and says so.
bool KeptAmongTheFirst(std::int64_t keptEpoch, std::int64_t epochs);
// The warnings of a fit under a patience, each one line without its end:
// the kept network is from the first epochs (KeptAmongTheFirst, when the
// patience kept an earlier one than the last), or, watching classes, its
// held-out accuracy is no better than naming the most common class.
std::vector<std::string> PatienceWarnings(const TFit& fit, const TStopRules& rules);

// Trains network (of kind: Adaline, backpropagation or map) until the
// kind's rule, the limit, the patience or the target error stops it. With
// a patience the network of the best held-out epoch is the one left in
// network and returned. progress may be null. With keepCurve and a
// curveScorer (epoch by epoch training only), each curve point is scored
// by it too, outside the training time. Touches nothing outside the
// network and its patterns, so folds may train on several threads.
TFit FitNetwork(TNetworkKind kind, TCustomNeuroNetwork& network, TNeuroPatterns& training, const TNeuroPatterns* held,
                const TStopRules& rules, TProgress* progress, bool keepCurve,
                const TCurveScorer& curveScorer = {});

// The network the options ask for, with weights drawn from random (a
// generator seeded with the training's seed); raises TUserError for sizes
// the data or the command refuse.
std::unique_ptr<TAdalineNetwork> BuildNetwork(const TTrainOptions& options, std::int32_t inputs,
                                              std::int32_t outputs, TRandomGenerator& random);
// BuildNetwork for any kind's network, the grid map among them (which is
// not an Adaline).
std::unique_ptr<TCustomNeuroNetwork> BuildAnyNetwork(const TTrainOptions& options, std::int32_t inputs,
                                                     std::int32_t outputs, TRandomGenerator& random);
// A grid map's starting weights from the patterns when --init asks for
// them (sample, pca), drawn from a generator of the seed's own; nothing for
// another network. TUserError for patterns the map refuses.
void StartGridMap(const TTrainOptions& options, TCustomNeuroNetwork& network, const TNeuroPatterns& patterns,
                  std::uint64_t seed);
// The stopping rules of the options for a network of side, with held the
// held-out rows' data: with a patience and a label (bp), the patience
// watches the held-out accuracy.
TStopRules StopRules(const TTrainOptions& options, const TSideFile& side, const TDataset& held);
// The options' epoch limit for the kind (its default when none is given).
std::int64_t EpochLimit(const TTrainOptions& options);

}  // namespace lumivex::cli

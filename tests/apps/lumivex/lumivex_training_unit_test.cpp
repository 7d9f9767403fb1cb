// Unit tests of the command's training (Training.cpp): the held-out score
// of each kind on hand-set networks, the share as printed, and the fitting
// loop's stopping rules, each checked against an unbounded run of the same
// seed's network.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "NeuroBP.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"
#include "Training.h"

namespace lumivex::cli {
namespace {

using lumivex::testing::LinkWeights;
using lumivex::testing::SavedBytes;

// Patterns from rows of inputs and rows of desired outputs.
std::unique_ptr<TNeuroPatterns> Patterns(const std::vector<std::vector<double>>& inputs,
                                         const std::vector<std::vector<double>>& outputs) {
  auto set = std::make_unique<TNeuroPatterns>(static_cast<std::int32_t>(inputs.size()),
                                              static_cast<std::int32_t>(inputs[0].size()),
                                              static_cast<std::int32_t>(outputs.empty() ? 0 : outputs[0].size()));
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    TNeuroPattern* pattern = set->Pattern(static_cast<std::int32_t>(p));
    for (std::size_t i = 0; i < inputs[p].size(); ++i) pattern->SetInput(static_cast<std::int32_t>(i), inputs[p][i]);
    if (outputs.empty()) continue;
    for (std::size_t o = 0; o < outputs[p].size(); ++o) pattern->SetOutput(static_cast<std::int32_t>(o), outputs[p][o]);
  }
  return set;
}

void SetWeights(TCustomNeuroNetwork& network, const std::vector<double>& weights) {
  ASSERT_EQ(network.Links.size(), weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k) network.Links[k]->Weight = weights[k];
}

TEST(ScoreHeldOut, EachKindScoresHandSetNetworks) {
  // Adaline, links x0, x1, bias: weights 1, -1, 0.5. Sums 2.5 (+1, right),
  // -1.5 (-1 for +1: off by 2), -0.5 (-1, right): error 2/3, share 2/3.
  TAdalineNetwork adaline(2, 0.1);
  SetWeights(adaline, {1, -1, 0.5});
  const TScore a = ScoreHeldOut(TNetworkKind::Adaline, adaline, *Patterns({{2, 0}, {0, 2}, {0, 1}}, {{1}, {1}, {-1}}));
  EXPECT_DOUBLE_EQ(a.Error, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(a.Share, 2.0 / 3.0);

  // Backpropagation 1-1, every weight 0: the output is 1 / (1 + e^0) = 0.5.
  // Targets 0.5, 0.65, 1: off by 0, 0.15 (within 0.2), 0.5: error 0.65 / 3.
  auto backpropagation = std::make_unique<TBackpropagationNetwork>(2, 0.1, 0.0, std::vector<std::int32_t>{1, 1});
  for (auto& link : backpropagation->Links) link->Weight = 0.0;
  const TScore b =
      ScoreHeldOut(TNetworkKind::Backpropagation, *backpropagation, *Patterns({{3}, {-1}, {7}}, {{0.5}, {0.65}, {1}}));
  EXPECT_DOUBLE_EQ(b.Error, 0.65 / 3.0);
  EXPECT_DOUBLE_EQ(b.Share, 2.0 / 3.0);

  // A 1x2 map of one input with nodes at 0 and 1: distances to the nearer
  // node 0.25, 0.1, 2; the map has no rule for a row that passes.
  TSelfOrganizingNetwork map(1, 1, 2, 0.5, 0.1, 1, 1, 10);
  SetWeights(map, {0.0, 1.0});
  const TScore m = ScoreHeldOut(TNetworkKind::Map, map, *Patterns({{0.25}, {0.9}, {3}}, {}));
  EXPECT_DOUBLE_EQ(m.Error, 2.35 / 3.0);
  EXPECT_TRUE(std::isnan(m.Share));

  // No held-out rows: nothing to score.
  const TNeuroPatterns none;
  for (const TNetworkKind kind : {TNetworkKind::Adaline, TNetworkKind::Backpropagation, TNetworkKind::Map}) {
    const TCustomNeuroNetwork& network = kind == TNetworkKind::Adaline ? static_cast<TCustomNeuroNetwork&>(adaline)
                                         : kind == TNetworkKind::Map   ? static_cast<TCustomNeuroNetwork&>(map)
                                                                       : *backpropagation;
    const TScore empty = ScoreHeldOut(kind, network, none);
    EXPECT_TRUE(std::isnan(empty.Error) && std::isnan(empty.Share)) << NetworkKindName(kind);
  }
}

TEST(ShareText, RoundsToATenthButNeverToAWholeBeforeEveryRowPasses) {
  const struct {
    double Share;
    const char* Text;
  } cases[] = {
      {1.0, "100 % w"},    {0.9996, "99.9 % w"}, {0.9994, "99.9 % w"}, {0.773, "77.3 % w"},
      {0.5, "50 % w"},     {0.12345, "12.3 % w"}, {0.0, "0 % w"},     {std::nan(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShareText(c.Share, "w"), c.Text) << c.Share;
}

// A fixture with a seed, the options that build each kind's network, and
// the data each rule needs.
class FitNetworkTest : public ::testing::Test {
 protected:
  // The network the options build, from the same draws every time.
  std::unique_ptr<TAdalineNetwork> Build(TNetworkKind kind, std::int32_t inputs, std::int32_t outputs) {
    TRandomGenerator random(20240611);
    TTrainOptions options;
    options.Kind = kind;
    options.Layers = {inputs, 3, outputs};
    options.Rate = kind == TNetworkKind::Map ? 0.5 : 0.3;
    options.Rows = 2;
    options.Columns = 2;
    options.MaxEpochs = 12;
    return BuildNetwork(options, inputs, outputs, random);
  }
  static TStopRules Rules(std::int64_t limit) {
    TStopRules rules;
    rules.Limit = limit;
    return rules;
  }
  // XOR: no one-layer rule answers it, so no bound ends it early.
  std::unique_ptr<TNeuroPatterns> Xor = Patterns({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{0}, {1}, {1}, {0}});
  // The same rows with every answer turned round: learning XOR unlearns these.
  std::unique_ptr<TNeuroPatterns> Anti = Patterns({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{1}, {0}, {0}, {1}});
  // The first input copied: learned a little in every epoch.
  std::unique_ptr<TNeuroPatterns> Copy = Patterns({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{0}, {0}, {1}, {1}});
};

TEST_F(FitNetworkTest, TheLimitStopsAndEveryEpochIsOnTheCurve) {
  auto network = Build(TNetworkKind::Backpropagation, 2, 1);
  const TFit fit = FitNetwork(TNetworkKind::Backpropagation, *network, *Xor, nullptr, Rules(3), nullptr, true);
  EXPECT_EQ(fit.End, TFitEnd::Limit);
  EXPECT_EQ(fit.Epochs, 3);
  EXPECT_EQ(fit.KeptEpoch, 3);
  ASSERT_EQ(fit.Curve.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) EXPECT_EQ(fit.Curve[e].Epoch, static_cast<std::int64_t>(e + 1));
  EXPECT_TRUE(std::isnan(fit.Curve[2].HeldError));
  EXPECT_EQ(fit.Training.Error, fit.Curve[2].Error);
  EXPECT_EQ(fit.Network, SavedBytes(*network));
  EXPECT_FALSE(network->OnEpoch);  // the observer is the call's alone
}

TEST_F(FitNetworkTest, AnAdalineStopsAtTheSweepThatGivesEveryRowTheRightSign) {
  auto network = Build(TNetworkKind::Adaline, 2, 1);
  const auto separable = Patterns({{1, 0.2}, {0.1, 1}, {0.9, 0.1}, {0.2, 0.8}}, {{1}, {-1}, {1}, {-1}});
  const TFit fit = FitNetwork(TNetworkKind::Adaline, *network, *separable, nullptr, Rules(1000), nullptr, true);
  EXPECT_EQ(fit.End, TFitEnd::Converged);
  EXPECT_LT(fit.Epochs, 1000);
  EXPECT_EQ(fit.Training.Share, 1.0);
  for (std::size_t e = 0; e + 1 < fit.Curve.size(); ++e) EXPECT_LT(fit.Curve[e].Share, 1.0) << "epoch " << e + 1;
}

TEST_F(FitNetworkTest, TheTargetErrorStopsAtTheFirstEpochThatReachesIt) {
  auto free = Build(TNetworkKind::Backpropagation, 2, 1);
  const TFit unbounded = FitNetwork(TNetworkKind::Backpropagation, *free, *Copy, nullptr, Rules(40), nullptr, true);
  ASSERT_EQ(unbounded.End, TFitEnd::Limit);
  // A target between the errors of the run: the first epoch at or below it stops.
  double target = unbounded.Curve[0].Error;
  for (const TCurvePoint& point : unbounded.Curve) target = std::min(target, point.Error);
  target = (target + unbounded.Curve[0].Error) / 2;
  std::int64_t first = 0;
  while (unbounded.Curve[static_cast<std::size_t>(first)].Error > target) ++first;
  ASSERT_GT(first, 0);

  auto network = Build(TNetworkKind::Backpropagation, 2, 1);
  TStopRules rules = Rules(40);
  rules.TargetError = target;
  const TFit fit = FitNetwork(TNetworkKind::Backpropagation, *network, *Copy, nullptr, rules, nullptr, true);
  EXPECT_EQ(fit.End, TFitEnd::TargetError);
  EXPECT_EQ(fit.Epochs, first + 1);
  EXPECT_LE(fit.Training.Error, target);
}

TEST_F(FitNetworkTest, PatienceKeepsTheNetworkOfTheBestHeldOutEpoch) {
  auto network = Build(TNetworkKind::Backpropagation, 2, 1);
  TStopRules rules = Rules(400);
  rules.Patience = 3;
  const TFit fit = FitNetwork(TNetworkKind::Backpropagation, *network, *Xor, Anti.get(), rules, nullptr, true);
  ASSERT_EQ(fit.End, TFitEnd::Patience);
  // The kept epoch is the first with the lowest held-out error (a later tie
  // does not replace it), and the patience ran out 3 epochs after it.
  std::size_t best = 0;
  for (std::size_t e = 1; e < fit.Curve.size(); ++e) {
    if (fit.Curve[e].HeldError < fit.Curve[best].HeldError) best = e;
  }
  EXPECT_EQ(fit.KeptEpoch, static_cast<std::int64_t>(best + 1));
  EXPECT_EQ(fit.Epochs, fit.KeptEpoch + 3);
  EXPECT_EQ(fit.Held.Error, fit.Curve[best].HeldError);
  EXPECT_EQ(fit.Training.Error, fit.Curve[best].Error);

  // The network left and returned is the one the kept epoch trained (its
  // identifiers aside, which the process counts on).
  auto again = Build(TNetworkKind::Backpropagation, 2, 1);
  FitNetwork(TNetworkKind::Backpropagation, *again, *Xor, nullptr, Rules(fit.KeptEpoch), nullptr, false);
  EXPECT_EQ(LinkWeights(*network), LinkWeights(*again));
  EXPECT_EQ(fit.Network, SavedBytes(*network));
}

// With classes the patience watches the held-out accuracy, a lower error
// breaking a tie: replayed over the curve, the rule gives the kept epoch and
// the stop; the least improvement resets the count only when it is reached.
TEST_F(FitNetworkTest, PatienceOnClassesWatchesTheAccuracyThenTheError) {
  // The class is the first input, as two one-hot outputs; held out: rows
  // nearer the border too, and two against the rule, so the accuracy climbs
  // in steps with plateaus between them.
  const auto rows = Patterns({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.5, 0.5}, {0.5, 0.5}},
                             {{1, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {0, 1}});
  const auto held = Patterns({{0, 0.5}, {0.3, 0.2}, {0.45, 0.9}, {0.55, 0.1}, {0.7, 0.6}, {1, 0.5}, {0.2, 0.7},
                              {0.9, 0.3}},
                             {{1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 0}});
  // 0: the error falls on every plateau, so the limit stops it; 0.1: each
  // step of the accuracy counts; 0.2: none does, but the best epoch is kept.
  for (const double minDelta : {0.0, 0.1, 0.2}) {
    auto network = Build(TNetworkKind::Backpropagation, 2, 2);
    TStopRules rules = Rules(300);
    rules.Patience = 40;
    rules.MinDelta = minDelta;
    rules.HeldClasses = {0, 0, 0, 1, 1, 1, 1, 0};
    const TFit fit = FitNetwork(TNetworkKind::Backpropagation, *network, *rows, held.get(), rules, nullptr, true);
    double bestAccuracy = -1, bestError = 1e9;
    std::int64_t kept = 0, counted = 0, stop = 0;
    for (const TCurvePoint& p : fit.Curve) {
      ASSERT_FALSE(std::isnan(p.HeldAccuracy));
      const bool higher = p.HeldAccuracy > bestAccuracy, level = p.HeldAccuracy == bestAccuracy;
      if (higher || (level && p.HeldError < bestError)) {
        if ((higher && p.HeldAccuracy - bestAccuracy >= minDelta) || (level && bestError - p.HeldError >= minDelta)) {
          counted = p.Epoch;
        }
        bestAccuracy = p.HeldAccuracy;
        bestError = p.HeldError;
        kept = p.Epoch;
      }
      if (p.Epoch - counted >= rules.Patience) {
        stop = p.Epoch;
        break;
      }
    }
    EXPECT_EQ(fit.End, stop > 0 ? TFitEnd::Patience : TFitEnd::Limit) << minDelta;
    EXPECT_EQ(fit.Epochs, stop > 0 ? stop : 300) << minDelta;
    EXPECT_EQ(minDelta == 0.0, stop == 0) << minDelta;
    EXPECT_EQ(fit.KeptEpoch, kept) << minDelta;
    EXPECT_EQ(fit.HeldAccuracy, bestAccuracy);
    EXPECT_EQ(fit.Held.Error, bestError);
    // The kept accuracy is the best of the run.
    for (const TCurvePoint& p : fit.Curve) EXPECT_LE(p.HeldAccuracy, fit.HeldAccuracy) << p.Epoch;
    auto again = Build(TNetworkKind::Backpropagation, 2, 2);
    FitNetwork(TNetworkKind::Backpropagation, *again, *rows, nullptr, Rules(fit.KeptEpoch), nullptr, false);
    EXPECT_EQ(LinkWeights(*network), LinkWeights(*again));
  }
}

TEST(PatienceWarnings, TellANetworkOfTheFirstEpochsAndOneOfChanceAccuracy) {
  // The first 3 epochs or the first 5 %; a network kept from the last epoch
  // gives no warning, early or not.
  const struct {
    std::int64_t Kept, Epochs;
    bool Among, Warns;
  } cases[] = {{1, 21, true, true},  {3, 100, true, true},   {4, 24, false, false}, {5, 100, true, true},
               {6, 100, false, false}, {50, 50, false, false}, {2, 2, true, false}};
  TStopRules rules;
  rules.Patience = 20;
  for (const auto& c : cases) {
    TFit fit;
    fit.KeptEpoch = c.Kept;
    fit.Epochs = c.Epochs;
    const auto warnings = PatienceWarnings(fit, rules);
    EXPECT_EQ(warnings.size(), c.Warns ? 1u : 0u) << c.Kept << " of " << c.Epochs;
    EXPECT_EQ(KeptAmongTheFirst(c.Kept, c.Epochs), c.Among) << c.Kept << " of " << c.Epochs;
  }
  TFit fit;
  fit.KeptEpoch = fit.Epochs = 30;
  EXPECT_EQ(PatienceWarnings(fit, rules), std::vector<std::string>{});
  rules.Patience = 0;
  fit.KeptEpoch = 1;
  EXPECT_EQ(PatienceWarnings(fit, rules), std::vector<std::string>{}) << "no patience, no warning";

  // Three rows of class 2 in five: naming it everywhere gives 0.6.
  rules.Patience = 20;
  rules.HeldClasses = {2, 0, 2, 1, 2};
  fit.KeptEpoch = fit.Epochs = 40;
  fit.HeldAccuracy = 0.6;
  EXPECT_EQ(PatienceWarnings(fit, rules),
            std::vector<std::string>{"warning: the kept network's held-out accuracy 0.6 is no better than naming "
                                     "the most common class for every row (0.6)"});
  fit.HeldAccuracy = 0.8;
  EXPECT_TRUE(PatienceWarnings(fit, rules).empty());
  fit.KeptEpoch = 1;
  EXPECT_EQ(PatienceWarnings(fit, rules),
            std::vector<std::string>{"warning: kept the network of epoch 1 of 40, one of the first: the held-out "
                                     "accuracy never improved on it, so the network may have learned little (try "
                                     "a larger --patience, a smaller --rate or more held-out rows)"});
}

TEST_F(FitNetworkTest, AMapRunsItsWholeScheduleAndScoresTheHeldOutRowsEachEpoch) {
  auto network = Build(TNetworkKind::Map, 2, 0);
  const auto rows = Patterns({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.5, 0.5}}, {});
  const auto held = Patterns({{0.1, 0.9}, {0.8, 0.2}}, {});
  const TFit fit = FitNetwork(TNetworkKind::Map, *network, *rows, held.get(), Rules(12), nullptr, true);
  EXPECT_EQ(fit.End, TFitEnd::Schedule);
  EXPECT_EQ(fit.Epochs, 12);
  ASSERT_EQ(fit.Curve.size(), 12u);
  for (const TCurvePoint& point : fit.Curve) EXPECT_FALSE(std::isnan(point.HeldError)) << point.Epoch;
  EXPECT_EQ(fit.Held.Error, ScoreHeldOut(TNetworkKind::Map, *network, *held).Error);
  EXPECT_EQ(fit.Network, SavedBytes(*network));
}

TEST_F(FitNetworkTest, AFailedTrainingLeavesNoObserverBehind) {
  auto network = Build(TNetworkKind::Adaline, 2, 1);
  const auto broken = Patterns({{0, std::nan("")}}, {{1}});  // the Adaline refuses a NaN input
  EXPECT_ANY_THROW(FitNetwork(TNetworkKind::Adaline, *network, *broken, nullptr, Rules(5), nullptr, false));
  EXPECT_FALSE(network->OnEpoch);
}

// R2 averages the columns' 1 - residual / total; RMSE and MAE run over
// every value; a constant column is 1 when answered exactly, else 0.
TEST(RegressionScoreTest, KnownValues) {
  const TRegressionScore score = RegressionScore({{1, 5}, {2, 5}, {3, 5}}, {{1, 5}, {2, 5}, {5, 4}});
  EXPECT_DOUBLE_EQ(score.R2, (1.0 - 4.0 / 2.0 + 0.0) / 2.0);
  EXPECT_DOUBLE_EQ(score.Rmse, std::sqrt(5.0 / 6.0));
  EXPECT_DOUBLE_EQ(score.Mae, 3.0 / 6.0);
  EXPECT_EQ(RegressionScore({{7}, {7}}, {{7}, {7}}).R2, 1.0);
  EXPECT_FALSE(RegressionScore({}, {}).Scored());
  EXPECT_EQ(RegressionText(RegressionScore({{0}, {2}}, {{0}, {2}})), "R2 1, RMSE 0, MAE 0");
}

}  // namespace
}  // namespace lumivex::cli

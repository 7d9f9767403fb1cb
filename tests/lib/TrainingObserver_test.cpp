// The observer a training call reports to after every epoch: its reports,
// its power to stop training, and that training without one (or with one
// that does nothing) gives the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "GeneralPath.h"
#include "GeneralPathSON.h"
#include "NeuroAdaline.h"
#include "NeuroBP.h"
#include "NeuroBPTrainer.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

// A report's values as bits, so that reports compare exactly (NaN included).
std::vector<std::uint64_t> Bits(const std::vector<TEpochReport>& reports) {
  std::vector<std::uint64_t> bits;
  for (const TEpochReport& r : reports) {
    bits.push_back(static_cast<std::uint64_t>(r.Epoch));
    for (const double x : {r.MeanAbsError, r.ShareCorrect, r.LearningRate, r.Radius}) {
      bits.push_back(std::bit_cast<std::uint64_t>(x));
    }
  }
  return bits;
}

// Records every report; asks to stop after epoch `stopAfter` (0: never).
TEpochObserver Recorder(std::vector<TEpochReport>& reports, std::int64_t stopAfter = 0) {
  return [&reports, stopAfter](const TEpochReport& report) {
    reports.push_back(report);
    return stopAfter > 0 && report.Epoch >= stopAfter;
  };
}

std::unique_ptr<TNeuroPatterns> RandomSet(std::int32_t count, std::int32_t inputs,
                                          std::int32_t outputs) {
  auto set = std::make_unique<TNeuroPatterns>(count, inputs, outputs);
  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t i = 0; i < inputs; ++i) set->Pattern(p)->SetInput(i, RandomDouble());
    for (std::int32_t k = 0; k < outputs; ++k) set->Pattern(p)->SetOutput(k, RandomDouble());
  }
  return set;
}

std::unique_ptr<TBackpropagationNetwork> Network(std::initializer_list<std::int32_t> shape,
                                                 bool general) {
  RandSeed(31);
  auto net = std::make_unique<TBackpropagationNetwork>(static_cast<std::int32_t>(shape.size()),
                                                       0.5, 0.5, shape);
  if (general) testing::ForceGeneralPath(*net);
  return net;
}

// The first epoch's error is that of the untrained network's outputs.
TEST(TrainingObserver, BackpropagationReportsTheEpochsErrorAndShare) {
  RandSeed(3);
  const auto set = RandomSet(1, 3, 2);
  auto net = Network({3, 4, 2}, false);
  for (std::int32_t i = 0; i < 3; ++i) net->Nodes[i]->SetValue(set->Pattern(0)->GetInput(i));
  net->Compute();
  double error = 0.0;
  bool within = true;
  for (std::int32_t k = 0; k < 2; ++k) {
    const double difference = set->Pattern(0)->GetOutput(k) - net->OutputNode(k)->Value;
    error += std::fabs(difference);
    within = within && std::fabs(difference) < 0.2;
  }
  std::vector<TEpochReport> reports;
  net->OnEpoch = Recorder(reports);
  net->TrainBounded(set.get(), 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Epoch, 1);
  EXPECT_EQ(reports[0].MeanAbsError, error / 2);
  EXPECT_EQ(reports[0].ShareCorrect, within ? 1.0 : 0.0);
  EXPECT_TRUE(std::isnan(reports[0].LearningRate));
  EXPECT_TRUE(std::isnan(reports[0].Radius));
}

// Fast and general paths report the same bits; the observer stops training
// after the epoch it asks to, a bound gives Limit, and a set learned gives
// Converged with a last report of every pattern within tolerance.
TEST(TrainingObserver, BackpropagationStopsWhenAskedAndSaysWhy) {
  RandSeed(4);
  const auto set = RandomSet(6, 4, 3);
  struct TCase {
    std::int64_t StopAfter, Bound;
    TTrainingResult Expected;
  };
  for (const TCase& c : {TCase{3, 10, {TTrainingEnd::Stopped, 3}},
                         TCase{0, 5, {TTrainingEnd::Limit, 5}},
                         TCase{7, 7, {TTrainingEnd::Stopped, 7}}}) {
    std::vector<TEpochReport> reports[2];
    std::string fields[2];
    for (const bool general : {false, true}) {
      auto net = Network({4, 6, 3}, general);
      net->OnEpoch = Recorder(reports[general], c.StopAfter);
      EXPECT_EQ(net->TrainBounded(set.get(), c.Bound), c.Expected);
      fields[general] = testing::FieldBits(*net);
    }
    EXPECT_EQ(reports[0].size(), static_cast<std::size_t>(c.Expected.Epochs));
    EXPECT_EQ(Bits(reports[0]), Bits(reports[1]));
    EXPECT_EQ(fields[0], fields[1]);
    for (std::size_t e = 0; e < reports[0].size(); ++e) EXPECT_EQ(reports[0][e].Epoch, e + 1);
  }

  TNeuroPatterns one(1, 1, 1);
  one.Pattern(0)->SetInput(0, 1.0);
  one.Pattern(0)->SetOutput(0, 0.5);
  auto net = Network({1, 1}, false);
  std::vector<TEpochReport> reports;
  net->OnEpoch = Recorder(reports, 1);  // a stop asked in the converging epoch
  const TTrainingResult result = net->TrainBounded(&one, 0);
  EXPECT_TRUE(result.Converged());
  EXPECT_EQ(reports.back().ShareCorrect, 1.0);
}

// An observer that does nothing changes nothing; one that saves the
// network and writes a weight by name sees the epoch's weights and its
// write counts in the next epoch, on both paths alike.
TEST(TrainingObserver, AnObserverMayLookAtAndChangeTheNetwork) {
  RandSeed(5);
  const auto set = RandomSet(5, 5, 4);
  std::string plain;
  for (const bool observed : {false, true}) {
    auto net = Network({5, 7, 4}, false);
    if (observed) net->OnEpoch = [](const TEpochReport&) { return false; };
    net->TrainBounded(set.get(), 6);
    const std::string bytes = testing::FieldBits(*net);
    if (!observed) plain = bytes;
    EXPECT_EQ(bytes, plain);
  }
  std::vector<std::string> seen[2];
  for (const bool general : {false, true}) {
    auto net = Network({5, 7, 4}, general);
    TBackpropagationNetwork* raw = net.get();
    net->OnEpoch = [raw, &seen, general](const TEpochReport& report) {
      testing::SavedBytes(*raw);  // a network operation brings the links up to date
      seen[general].push_back(testing::FieldBits(*raw));
      raw->Links[static_cast<std::size_t>(report.Epoch)]->Weight = 0.0625 * report.Epoch;
      return false;
    };
    net->TrainBounded(set.get(), 6);
    seen[general].push_back(testing::FieldBits(*net));
  }
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(TrainingObserver, AdalineReportsEachSweep) {
  TNeuroPatterns orSet(4, 2, 1);
  const double rows[4][3] = {{0, 0, -1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
  for (std::int32_t i = 0; i < 4; ++i) {
    orSet.Pattern(i)->SetInput(0, rows[i][0]);
    orSet.Pattern(i)->SetInput(1, rows[i][1]);
    orSet.Pattern(i)->SetOutput(0, rows[i][2]);
  }
  RandSeed(6);
  TAdalineNetwork plain(2, 0.7);
  const TTrainingResult expected = plain.TrainBounded(&orSet, 0);
  ASSERT_TRUE(expected.Converged());
  ASSERT_GT(expected.Epochs, 2);

  RandSeed(6);
  TAdalineNetwork net(2, 0.7);
  std::vector<TEpochReport> reports;
  net.OnEpoch = Recorder(reports);
  EXPECT_EQ(net.TrainBounded(&orSet, 0), expected);
  EXPECT_EQ(testing::FieldBits(net), testing::FieldBits(plain));
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(expected.Epochs));
  // A sweep ends at its first wrong answer: the last one answers all four.
  EXPECT_EQ(reports.back().ShareCorrect, 1.0);
  EXPECT_EQ(reports.back().MeanAbsError, 0.0);
  EXPECT_LT(reports.front().ShareCorrect, 1.0);
  EXPECT_GT(reports.front().MeanAbsError, 0.0);

  RandSeed(6);
  TAdalineNetwork stopped(2, 0.7);
  stopped.OnEpoch = [](const TEpochReport&) { return true; };
  EXPECT_EQ(stopped.TrainBounded(&orSet, 0), (TTrainingResult{TTrainingEnd::Stopped, 1}));
}

// The map reports the rate and radius each epoch used, and its winners'
// mean distance, the same on the flat path and through the objects.
TEST(TrainingObserver, MapReportsRateRadiusAndDistance) {
  RandSeed(7);
  const auto set = RandomSet(9, 3, 0);
  std::vector<TEpochReport> reports[2];
  std::string fields[2];
  for (const bool general : {false, true}) {
    RandSeed(8);
    TSelfOrganizingNetwork map(3, 4, 4, 0.5, 0.1, 2, 2, 5);
    if (general) testing::ForceGeneralPath(map);
    map.OnEpoch = Recorder(reports[general], 4);
    EXPECT_EQ(map.TrainBounded(set.get(), 0), (TTrainingResult{TTrainingEnd::Stopped, 4}));
    EXPECT_EQ(map.Epoch, 4);
    fields[general] = testing::FieldBits(map);
  }
  EXPECT_EQ(Bits(reports[0]), Bits(reports[1]));
  EXPECT_EQ(fields[0], fields[1]);
  ASSERT_EQ(reports[0].size(), 4u);
  EXPECT_EQ(reports[0][0].LearningRate, 0.5);
  EXPECT_EQ(reports[0][1].LearningRate, TSelfOrganizingNetwork::ScheduledLearningRate(0.5, 0.1, 1, 5));
  EXPECT_EQ(reports[0][0].Radius, 2.0);
  EXPECT_EQ(reports[0][1].Radius, 1.0);  // shrinks every second epoch, looking one ahead
  EXPECT_GT(reports[0][0].MeanAbsError, 0.0);
  EXPECT_TRUE(std::isnan(reports[0][0].ShareCorrect));

  // Not stopped: every epoch of the schedule runs.
  RandSeed(8);
  TSelfOrganizingNetwork whole(3, 4, 4, 0.5, 0.1, 2, 2, 5);
  EXPECT_EQ(whole.TrainBounded(set.get(), 0), (TTrainingResult{TTrainingEnd::Converged, 5}));
  RandSeed(8);
  TSelfOrganizingNetwork bounded(3, 4, 4, 0.5, 0.1, 2, 2, 5);
  EXPECT_EQ(bounded.TrainBounded(set.get(), 2), (TTrainingResult{TTrainingEnd::Limit, 2}));
}

// An observer passed to the call hears that call alone, in place of OnEpoch:
// the field's observer hears nothing, and is back when the call returns and
// when the call's observer raises. The same stop, the same bits.
TEST(TrainingObserver, AnObserverPassedToTheCallStandsInForOnEpochForThatCall) {
  RandSeed(7);
  const auto bpSet = RandomSet(5, 3, 2);
  const auto mapSet = RandomSet(9, 3, 0);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TAdalineNetwork>()> Build;
    TNeuroPatterns* Set;
  };
  const std::vector<TCase> cases = {
      {"backpropagation", [] { return Network({3, 4, 2}, false); }, bpSet.get()},
      {"backpropagation, general path", [] { return Network({3, 4, 2}, true); }, bpSet.get()},
      {"map", [] { RandSeed(8); return std::make_unique<TSelfOrganizingNetwork>(3, 4, 4, 0.5, 0.1, 2, 2, 5); },
       mapSet.get()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TEpochReport> byField;
    auto viaField = c.Build();
    viaField->OnEpoch = Recorder(byField, 3);
    const TTrainingResult expected = viaField->TrainBounded(c.Set, 0);

    std::vector<TEpochReport> kept, byCall;
    auto net = c.Build();
    net->OnEpoch = Recorder(kept);
    EXPECT_EQ(net->TrainBounded(c.Set, 0, Recorder(byCall, 3)), expected);
    EXPECT_EQ(Bits(byCall), Bits(byField));
    EXPECT_EQ(testing::FieldBits(*net), testing::FieldBits(*viaField));
    EXPECT_TRUE(kept.empty());
    net->TrainBounded(c.Set, 1);  // the field's observer is back
    EXPECT_EQ(kept.size(), 1u);

    const auto raise = [](const TEpochReport&) -> bool { throw ENeuroException("observer"); };
    EXPECT_THROW(net->TrainBounded(c.Set, 0, raise), ENeuroException);
    net->TrainBounded(c.Set, 1);
    EXPECT_EQ(kept.size(), 2u);
  }
}

// The trainer's TrainEpochs takes one the same way.
TEST(TrainingObserver, TheTrainersCallTakesAnObserverForThatCall) {
  RandSeed(7);
  const auto set = RandomSet(5, 3, 2);
  auto net = Network({3, 4, 2}, false);
  std::vector<TEpochReport> kept, byCall;
  net->OnEpoch = Recorder(kept);
  TBackpropagationTrainer trainer(*net);
  EXPECT_EQ(trainer.TrainEpochs(set.get(), 0, Recorder(byCall, 2)), (TTrainingResult{TTrainingEnd::Stopped, 2}));
  EXPECT_EQ(byCall.size(), 2u);
  EXPECT_TRUE(kept.empty());
  trainer.TrainEpochs(set.get(), 1);
  EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
}  // namespace lumivex

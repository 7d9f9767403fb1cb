// The step record of the step-by-step view: what it reads must be what the
// library's trainer left in the nodes and links.
#include "BackpropStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "NeuroBPTrainer.h"
#include "PlatformRandom.h"

namespace lumivex {
namespace {

std::unique_ptr<TNeuroPattern> Pattern(const std::vector<double>& inputs,
                                       const std::vector<double>& outputs) {
  auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(inputs.size()),
                                                 static_cast<std::int32_t>(outputs.size()));
  for (std::size_t i = 0; i < inputs.size(); ++i) pattern->SetInput(static_cast<std::int32_t>(i), inputs[i]);
  for (std::size_t k = 0; k < outputs.size(); ++k) pattern->SetOutput(static_cast<std::int32_t>(k), outputs[k]);
  return pattern;
}

// Input 1 into a middle node and on to an output, both weights 0, rate 0.5,
// momentum 0.6, desired output 1. The output's value is logistic(0) = 0.5,
// its error 0.5 and its error term 0.5 x 0.5 x 0.5 = 0.125; its in-link
// moves by 0.5 x 0.125 x 0.5 (the middle value) = 0.03125. The middle node's
// term uses that adjusted weight: 0.03125 x 0.125 x 0.25 = 0.0009765625, and
// its in-link moves by 0.5 x 0.0009765625 x 1 = 0.00048828125.
TEST(BackpropStep, ReadsAHandWorkedStep) {
  TOCRNetwork network(3, 0.5, 0.6, {1, 1, 1});
  network.SetLayerWeights(1, std::vector<double>{0.0});
  network.SetLayerWeights(2, std::vector<double>{0.0});
  const std::unique_ptr<TNeuroPattern> owned = Pattern({1.0}, {1.0});
  const TNeuroPattern& pattern = *owned;
  const TBackpropStep step = StepOnePattern(network, pattern, 7, 0);
  EXPECT_EQ(step.Pattern, 7);
  EXPECT_EQ(step.Inputs, std::vector<double>{1.0});
  ASSERT_EQ(step.Values.size(), 2u);
  EXPECT_EQ(step.Values[0], std::vector<double>{0.5});
  EXPECT_EQ(step.Values[1], std::vector<double>{0.5});
  EXPECT_EQ(step.Desired, std::vector<double>{1.0});
  EXPECT_EQ(step.OutputErrors, std::vector<double>{0.5});
  EXPECT_EQ(step.ErrorTerms[1], std::vector<double>{0.125});
  EXPECT_EQ(step.ErrorTerms[0], std::vector<double>{0.0009765625});
  ASSERT_EQ(step.WeightChanges.size(), 2u);
  EXPECT_EQ(step.WeightChanges[1], std::vector<double>{0.03125});
  EXPECT_EQ(step.WeightChanges[0], std::vector<double>{0.00048828125});
  EXPECT_EQ(step.OwnDeltas, step.WeightChanges);  // no momentum yet
  EXPECT_EQ(step.Winner, 0);
  EXPECT_TRUE(step.Recognized);

  // The second step adds the momentum term: 0.6 x the last delta.
  const double before = network.LayerWeights(2)[0];
  const TBackpropStep second = StepOnePattern(network, pattern, 7, 0);
  const double term = second.ErrorTerms[1][0];
  const double value = second.Values[0][0];
  EXPECT_DOUBLE_EQ(second.WeightChanges[1][0], 0.5 * term * value + 0.6 * 0.03125);
  EXPECT_EQ(second.WeightChanges[1][0], network.LayerWeights(2)[0] - before);
  EXPECT_EQ(second.OwnDeltas[1][0], 0.5 * term * value);
}

// Two networks with the same weights: one stepped through StepOnePattern,
// the other by the library's trainer directly. Every value, error term and
// weight change the step reads equals the trainer's fields, step after step
// (the second step has momentum).
TEST(BackpropStep, EqualsTheTrainersFields) {
  RandSeed(11);
  TOCRNetwork stepped(3, 0.3, 0.7, {6, 4, 3});
  TOCRNetwork trained(3, 0.3, 0.7, {6, 4, 3});
  for (std::int32_t l = 1; l < 3; ++l) trained.SetLayerWeights(l, stepped.LayerWeights(l));
  const std::unique_ptr<TNeuroPattern> patterns[] = {Pattern({1, 0, 1, 1, 0, 0}, {0, 1, 0}),
                                                     Pattern({0, 1, 1, 0, 1, 0}, {1, 0, 0})};
  TBackpropagationTrainer trainer(trained, TBackpropagationTrainer::TLinkSync::EveryStep);
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t p = 0; p < 2; ++p) {
      const std::vector<std::vector<double>> before = AllLayerWeights(trained);
      const TBackpropStep step = StepOnePattern(stepped, *patterns[p], p, 0);
      trainer.TrainPattern(*patterns[p]);
      trainer.Commit();
      std::int32_t node = trained.FirstMiddleIndex;
      for (std::int32_t l = 1; l < 3; ++l) {
        const std::vector<double> after = trained.LayerWeights(l);
        for (std::int32_t i = 0; i < trained.LayerSize(l); ++i, ++node) {
          EXPECT_EQ(step.Values[l - 1][i], trained.Nodes[node]->GetValue());
          EXPECT_EQ(step.ErrorTerms[l - 1][i], trained.Nodes[node]->GetError());
        }
        for (std::size_t w = 0; w < after.size(); ++w) {
          EXPECT_EQ(step.WeightChanges[l - 1][w], after[w] - before[l - 1][w]);
        }
        // Links: for each node of layer l, its in-links in order.
        const std::int32_t firstLink = l == 1 ? 0 : trained.LayerSize(0) * trained.LayerSize(1);
        for (std::size_t w = 0; w < after.size(); ++w) {
          const auto* link = static_cast<TBackpropagationLink*>(trained.Links[firstLink + w].get());
          EXPECT_EQ(step.OwnDeltas[l - 1][w], link->LastDelta);
        }
      }
      for (std::int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(step.OutputErrors[k], patterns[p]->GetOutput(k) - trained.OutputNode(k)->GetValue());
      }
    }
  }
}

TEST(BackpropStep, RefusesAShortPatternAndChangesNothing) {
  TOCRNetwork network(3, 0.3, 0.7, {4, 2, 2});
  const std::vector<double> weights = network.LayerWeights(1);
  EXPECT_THROW(StepOnePattern(network, *Pattern({1, 0}, {1, 0}), 0, 0), ENeuroException);
  EXPECT_THROW(StepOnePattern(network, *Pattern({1, 0, 1, 0}, {1}), 0, 0), ENeuroException);
  EXPECT_EQ(network.LayerWeights(1), weights);
}

TEST(BackpropStep, WithoutTheWeightsBeforeThereAreNoChanges) {
  TOCRNetwork network(3, 0.3, 0.7, {2, 2, 2});
  const TBackpropStep step = ReadStep(network, *Pattern({1, 0}, {1, 0}), 0, 0, {});
  EXPECT_TRUE(step.WeightChanges.empty());
  EXPECT_TRUE(LargestWeightChanges(step, 5).empty());
}

TEST(BackpropStep, LargestChangesByMagnitudeThenLayerThenIndex) {
  TBackpropStep step;
  step.WeightChanges = {{0.1, -0.3, 0.2}, {0.3, -0.05, std::nan("")}};
  const std::vector<TWeightChangeAt> largest = LargestWeightChanges(step, 3);
  ASSERT_EQ(largest.size(), 3u);
  const std::pair<std::int32_t, std::int32_t> expected[] = {{1, 1}, {2, 0}, {1, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(largest[i].Layer, expected[i].first) << i;
    EXPECT_EQ(largest[i].Index, expected[i].second) << i;
  }
  EXPECT_EQ(LargestWeightChanges(step, 10).size(), 5u);  // the NaN is left out
}

}  // namespace
}  // namespace lumivex

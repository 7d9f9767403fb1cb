// Unit tests of run's rows (Running.cpp): when a backpropagation network's
// row without classes counts as right.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NetworkFiles.h"
#include "NeuroBP.h"
#include "Running.h"

namespace lumivex::cli {
namespace {

// A row without classes is right when every output is within the network's
// Tolerance of its target, the rule training and Evaluate count by.
TEST(BackpropagationRow, WithoutClassesARowPassesByTheNetworksTolerance) {
  // 1-1, every weight 0: the output is 1 / (1 + e^0) = 0.5 for any input.
  TBackpropagationNetwork network(2, 0.1, 0.0, std::vector<std::int32_t>{1, 1});
  for (auto& link : network.Links) link->Weight = 0.0;
  const TSideFile side;
  const TDataset data;
  const TRunContext run{network, FileClass(TNetworkClass::Backpropagation), TNetworkKind::Backpropagation,
                        side, data, {}};
  const struct {
    double Tolerance;
    double Desired;
    bool Right;
  } cases[] = {
      {0.2, 0.65, true},   // off by 0.15
      {0.2, 0.75, false},  // off by 0.25
      {0.2, 1.0, false},   // off by 0.5
      {0.6, 1.0, true},    // a wider tolerance passes it
      {0.05, 0.6, false},  // a narrower one refuses 0.1
  };
  for (const auto& c : cases) {
    network.Tolerance = c.Tolerance;
    TRowResult result;
    BackpropagationRow(run, {3.0}, {c.Desired}, result);
    EXPECT_TRUE(result.Scored);
    EXPECT_EQ(result.Right, c.Right) << "tolerance " << c.Tolerance << ", desired " << c.Desired;
  }
}

// --proba's shares: the class outputs from the first one named, each over
// their sum, others left out; outputs that all fell to 0 share alike.
TEST(ClassShares, DivideTheClassOutputsByTheirSum) {
  const struct {
    std::vector<double> Out;
    std::size_t First, Count;
    std::vector<double> Shares;
  } cases[] = {
      {{0.2, 0.6}, 0, 2, {0.25, 0.75}},
      {{0.9, 0.1, 0.3, 0.1}, 1, 3, {0.2, 0.6, 0.2}},  // the first output is a target's
      {{0.5}, 0, 1, {1.0}},
      {{0.0, 0.0, 0.0, 0.0}, 0, 4, {0.25, 0.25, 0.25, 0.25}},
  };
  for (const auto& c : cases) {
    const std::vector<double> shares = ClassShares(c.Out, c.First, c.Count);
    ASSERT_EQ(shares.size(), c.Shares.size());
    for (std::size_t k = 0; k < shares.size(); ++k) EXPECT_DOUBLE_EQ(shares[k], c.Shares[k]) << k;
  }
}

}  // namespace
}  // namespace lumivex::cli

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

}  // namespace
}  // namespace lumivex::cli

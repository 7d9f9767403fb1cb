// The many-row queries (ForwardRows, FindWinners) against their one-row
// forms: the same bits on every kernel, the same refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "NeuroBP.h"
#include "NeuroBPKernel.h"
#include "NeuroSON.h"
#include "PlatformErrors.h"
#include "PlatformRandom.h"

namespace lumivex {
namespace {

// Rows spread wide enough that some sums saturate the logistic and some sit
// near 0, with a weight scale that makes the layers' sums large.
std::vector<double> Rows(std::size_t rows, std::size_t columns, std::uint64_t seed) {
  // (u - 0.5) x 8 spreads values over [-4, 4), stored row after row, rows x columns of them, so
  // the same seed always gives the same rows.
  TRandomGenerator random(seed);
  std::vector<double> values(rows * columns);
  for (double& v : values) v = (random.NextDouble() - 0.5) * 8;
  return values;
}

// Compares sizes first so memcmp never reads past the shorter vector; bytes rather than ==, so a
// -0.0 against 0.0 counts as a difference.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class ForwardRowsTest : public ::testing::Test {
 protected:
  // Clears the forced kernel after each test so a kernel forced in a loop does not carry into
  // later tests.
  void TearDown() override { bpkernel::ForceKernel(nullptr); }
};

TEST_F(ForwardRowsTest, GivesForwardsBitsRowByRowOnEveryKernel) {
  // Covers one layer of links (3, 1), a single input (1, 40, 1), a wide net (64, 100, 10) and four
  // layers.
  const std::vector<std::vector<std::int32_t>> shapes = {{3, 1}, {5, 7, 2}, {64, 100, 10}, {2, 17, 9, 3}, {1, 40, 1}};
  for (const auto& shape : shapes) {
    // Reseeded for each shape, so each network's weights depend only on its shape.
    TRandomGenerator generator(7);
    auto net = CreateBackpropagationNetwork(static_cast<std::int32_t>(shape.size()), 0.1, 0.6, shape,
                                            TWeightInit::Classic, generator);
    // Tripling the weights from layer 1 on makes the sums large enough to saturate.
    for (std::int32_t layer = 1; layer < net->LayerCount; ++layer) {
      std::vector<double> w = net->LayerWeights(layer);
      for (double& v : w) v *= 3;
      net->SetLayerWeights(layer, w);
    }
    const std::size_t inputs = static_cast<std::size_t>(shape.front());
    const std::size_t outputs = static_cast<std::size_t>(shape.back());
    const std::size_t rows = 37;
    // The seed differs per shape, for example 3 x 100 + 64 = 364 for (64, 100, 10).
    const std::vector<double> x = Rows(rows, inputs, shape.size() * 100 + inputs);
    std::vector<double> expected(rows * outputs);
    // The reference is one Forward call per row, with the row's inputs at r x inputs and its
    // outputs at r x outputs.
    for (std::size_t r = 0; r < rows; ++r)
      net->Forward(std::span<const double>(x.data() + r * inputs, inputs),
                   std::span<double>(expected.data() + r * outputs, outputs));
    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      bpkernel::ForceKernel(kernel);
      // Filled with -1 so any row left unwritten shows up as a mismatch.
      std::vector<double> got(rows * outputs, -1.0);
      net->ForwardRows(x, got);
      EXPECT_TRUE(SameBits(got, expected)) << kernel->Name << ", layers " << shape.size() << ", inputs " << inputs;
    }
  }
}

TEST_F(ForwardRowsTest, RefusesPartRowsAndWrongOutputsTouchingNothing) {
  TRandomGenerator generator(1);
  const std::vector<std::int32_t> shape = {2, 3, 1};
  auto net = CreateBackpropagationNetwork(3, 0.1, 0.6, shape, TWeightInit::Scaled, generator);
  std::vector<double> out(2, -1.0);
  // Five values over two inputs make 2.5 rows; six make three rows, which need three outputs where
  // only two are given.
  EXPECT_THROW(net->ForwardRows(std::vector<double>(5, 0.0), out), ENeuroException);  // 2.5 rows
  EXPECT_THROW(net->ForwardRows(std::vector<double>(6, 0.0), out), ENeuroException);  // 3 rows, 2 outputs
  // The output still holding -1 shows that both refusals came before anything was written.
  EXPECT_EQ(out, std::vector<double>(2, -1.0));
  std::vector<double> none;
  // Empty input with empty output is accepted and does not throw.
  net->ForwardRows({}, none);  // no rows: nothing to do
}

// Every node's value for many rows: for each row the bits Compute leaves in
// the nodes, on every kernel; a wrong size of values is refused untouched.
TEST_F(ForwardRowsTest, NodeRowsGiveComputesNodeValuesOnEveryKernel) {
  const std::vector<std::vector<std::int32_t>> shapes = {{3, 1}, {2, 17, 9, 3}, {64, 100, 10}};
  for (const auto& shape : shapes) {
    TRandomGenerator generator(5);
    auto net = CreateBackpropagationNetwork(static_cast<std::int32_t>(shape.size()), 0.1, 0.6, shape,
                                            TWeightInit::Scaled, generator);
    for (std::int32_t layer = 1; layer < net->LayerCount; ++layer) {
      std::vector<double> w = net->LayerWeights(layer);
      for (double& v : w) v *= 3;
      net->SetLayerWeights(layer, w);
    }
    const std::size_t inputs = static_cast<std::size_t>(shape.front());
    // NodeCount counts every node in every layer, so each row of got holds a whole node block.
    const auto nodes = static_cast<std::size_t>(net->NodeCount);
    const std::size_t rows = 9;
    const std::vector<double> x = Rows(rows, inputs, 31 + inputs);
    std::vector<double> expected;
    for (std::size_t r = 0; r < rows; ++r) {
      // The reference sets the inputs, runs Compute, then reads every node in array order, one row
      // after another.
      for (std::size_t i = 0; i < inputs; ++i)
        net->InputNode(static_cast<std::int32_t>(i))->SetValue(x[r * inputs + i]);
      net->Compute();
      for (std::size_t n = 0; n < nodes; ++n) expected.push_back(net->Nodes[static_cast<std::int32_t>(n)]->GetValue());
    }
    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      bpkernel::ForceKernel(kernel);
      std::vector<double> got(rows * nodes, -1.0);
      net->ForwardNodeRows(x, got);
      EXPECT_TRUE(SameBits(got, expected)) << kernel->Name << ", layers " << shape.size();
      std::vector<double> outputs(rows * static_cast<std::size_t>(shape.back()));
      net->ForwardRows(x, outputs);
      // Each row's last shape.back() node values, ending at (r + 1) x nodes, must equal that row's
      // ForwardRows outputs.
      for (std::size_t r = 0; r < rows; ++r)
        EXPECT_EQ(std::memcmp(&outputs[r * shape.back()], &got[(r + 1) * nodes - shape.back()],
                              shape.back() * sizeof(double)), 0);
    }
    // One value short of rows x nodes must be refused, with the buffer left untouched.
    std::vector<double> short_(rows * nodes - 1, -1.0);
    EXPECT_THROW(net->ForwardNodeRows(x, short_), ENeuroException);
    EXPECT_EQ(short_, std::vector<double>(rows * nodes - 1, -1.0));
  }
}

TEST(FindWinnersTest, GivesFindWinnersAnswerRowByRowAndItsRefusals) {
  TRandomGenerator generator(3);
  TSelfOrganizingNetwork map(4, 5, 6, 0.7, 0.01, 2, 10, 20, TRandomSource(generator));
  const std::size_t rows = 50;
  // Four values per row, matching the four columns the map's rows are read with below.
  const std::vector<double> x = Rows(rows, 4, 11);
  std::vector<TMapWinner> winners(rows);
  map.FindWinners(x, winners);
  for (std::size_t r = 0; r < rows; ++r) {
    const TMapWinner one = map.FindWinner(std::span<const double>(x.data() + 4 * r, 4));
    EXPECT_EQ(winners[r].Row, one.Row);
    EXPECT_EQ(winners[r].Column, one.Column);
    // Distances compared bit for bit, not within a tolerance.
    EXPECT_EQ(std::memcmp(&winners[r].Distance, &one.Distance, sizeof(double)), 0);
  }
  std::vector<double> bad = x;
  // Index 9 is row 2, column 1 (9 = 2 x 4 + 1); one NaN anywhere refuses the whole batch.
  bad[9] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(map.FindWinners(bad, winners), ENeuroException);
  // Seven values make 1.75 rows of four, so this batch is refused as well.
  EXPECT_THROW(map.FindWinners(std::span<const double>(x.data(), 7), std::span<TMapWinner>(winners.data(), 2)),
               ENeuroException);
}

}  // namespace
}  // namespace lumivex

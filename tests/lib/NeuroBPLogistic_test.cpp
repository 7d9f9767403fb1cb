// The logistic: exact values at chosen points, the fast evaluation against
// the careful one, and every kernel's lanes against the one-value function.
// The full check against an independent high-precision evaluation is
// tests/reference/.
#include "NeuroBPLogistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "NeuroBPKernel.h"

using namespace lumivex;

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Expected values: 1 / (1 + e^-x) at 600 bits (mpmath), rounded to the
// nearest double (at the subnormal grid below 2^-1022).
struct TPoint {
  double X;
  double Expected;
};
const TPoint Points[] = {
    {0.0, 0.5},
    {-0.0, 0.5},
    {0x0.0000000000001p-1022, 0.5},                  // the least subnormal
    {-0x1.0000000000000p-1, 0x1.829a0565978dfp-2},   // 1 / (e^0.5 + 1) rounds three times to ...454
    {0x1.0000000000000p+0, 0x1.764d4f5d5a2bdp-1},
    {0x1.2800000000000p+5, 0x1.fffffffffffffp-1},    // 37: still below 1.0
    {0x1.2b70a3d70a3d7p+5, 1.0},                     // 37.43: 1.0 from here on
    {0x1.8000040000000p-30, 0x1.0000000300000p-1},   // 1/2 + x/4 on a double; x^3/48 decides
    {0x1.0000020000000p-27, 0x1.0000001000002p-1},   // 1/2 + x/4 a midpoint, x^3/48 below it
    {-0x1.0000020000000p-27, 0x1.ffffffdfffffcp-2},
    {-0x1.4000000000000p+4, 0x1.1b4865556b5d5p-29},  // -20
    {-0x1.6200000000000p+9, 0x1.7c8ab2288c9abp-1022},  // -708: the least normals
    {-0x1.62328f5c28f5cp+9, 0x1.005d07e8f743fp-1022},  // -708.395
    {-0x1.6800000000000p+9, 0x0.0000993b4dc95p-1022},  // -720: subnormal
    {-0x1.7480000000000p+9, 0x0.0000000000001p-1022},  // -745: the least subnormal
    {-0x1.7490a3d70a3d7p+9, 0x0.0000000000001p-1022},  // -745.13
    {-0x1.7491eb851eb85p+9, 0.0},                      // -745.14: below half of it
    {std::numeric_limits<double>::infinity(), 1.0},
    {-std::numeric_limits<double>::infinity(), 0.0},
    {std::numeric_limits<double>::max(), 1.0},
    {-std::numeric_limits<double>::max(), 0.0},
};

TEST(Logistic, ExactAtChosenPoints) {
  for (const TPoint& p : Points) {
    SCOPED_TRACE(p.X);
    EXPECT_EQ(Bits(Logistic(p.X)), Bits(p.Expected));
    EXPECT_EQ(Bits(logistic::Careful(p.X)), Bits(p.Expected));
  }
  EXPECT_TRUE(std::isnan(Logistic(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(logistic::Careful(std::numeric_limits<double>::quiet_NaN())));
}

// The values near 0 of the form odd x 2^-52 put 1/2 + x/4 on a midpoint,
// so only the tiny x^3/48 term decides: the fast evaluation must leave
// them open, never round them wrongly.
std::vector<double> SampleInputs() {
  std::mt19937_64 random(2027);
  // Results within about 2^-60 of a midpoint, where an evaluation whose
  // error is larger than its bound rounds the wrong way.
  std::vector<double> xs = {0x1.44183ce680d34p+0, -0x1.8081e6db35fa4p+1, -0x1.88c1bb38a261ep+0,
                            0x1.b689d17e11fedp+0, -0x1.1f2f6bbc80c91p+2};
  std::uniform_real_distribution<double> training(-8.0, 8.0);
  std::uniform_real_distribution<double> wide(-746.0, 746.0);
  for (int i = 0; i < 3000; ++i) {
    xs.push_back(training(random));
    xs.push_back(wide(random));
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    xs.push_back(any);
  }
  for (int magnitude = 20; magnitude <= 50; ++magnitude) {
    for (int i = 0; i < 20; ++i) {
      const double odd = static_cast<double>((random() >> (11 + magnitude)) | 1);
      xs.push_back(std::ldexp(odd, -52));
      xs.push_back(-std::ldexp(odd, -52));
    }
  }
  return xs;
}

TEST(Logistic, FastEvaluationIsTheCarefulOne) {
  std::int32_t open = 0;
  for (const double x : SampleInputs()) {
    SCOPED_TRACE(x);
    const double careful = logistic::Careful(x);
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(Logistic(x)));
      continue;
    }
    EXPECT_EQ(Bits(Logistic(x)), Bits(careful));
    if (std::fabs(x) <= logistic::MainRange) {
      const auto e = logistic::Evaluate<logistic::TDefaultMultiply>(x);
      if (e.Settled) {
        EXPECT_EQ(Bits(e.Value), Bits(careful));
      } else {
        ++open;
      }
    }
  }
  // The midpoint family is left open; random values almost never are.
  EXPECT_GT(open, 200);
  EXPECT_LT(open, 1240);
}

class LogisticKernels : public ::testing::Test {
 protected:
  void TearDown() override { bpkernel::ForceKernel(nullptr); }
};

// A 1-N layer with input 1.0 and weight w into node b has sum w: each
// kernel's Forward must give Logistic(w) in every lane, whether the lane is
// settled by the vector evaluation, left open, or outside its range.
TEST_F(LogisticKernels, EveryLaneIsTheOneValueFunction) {
  std::vector<double> sums;
  for (const TPoint& p : Points) sums.push_back(p.X);
  sums.push_back(std::numeric_limits<double>::quiet_NaN());
  for (const double x : SampleInputs()) {
    if (sums.size() >= 1000) break;
    sums.push_back(x);
  }
  const auto size = static_cast<std::int32_t>(sums.size());
  const std::int32_t padded = bpkernel::Padded(size);
  for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
    SCOPED_TRACE(kernel->Name);
    std::vector<double> in(8 * 6, 0.0), out(static_cast<std::size_t>(padded) * 6, 0.0);
    std::vector<double> weight(static_cast<std::size_t>(padded) * 8, 0.0);
    std::copy(sums.begin(), sums.end(), weight.begin());
    in[0] = 1.0;
    bpkernel::TLayer layers[2];
    layers[0].Size = 1;
    layers[1].Size = size;
    double* arrays[2] = {in.data(), out.data()};
    const std::int32_t widths[2] = {8, padded};
    for (int l = 0; l < 2; ++l) {
      double* a = arrays[l];
      const std::int32_t w = widths[l];
      layers[l].Value = a;
      layers[l].Error = a + w;
      layers[l].Rate = a + 2 * w;
      layers[l].Momentum = a + 3 * w;
      layers[l].Work = a + 4 * w;
      layers[l].LastValue = a + 5 * w;
      layers[l].LastRateError = a + 5 * w;
    }
    bpkernel::TWeights weights{weight.data(), nullptr, padded};
    bpkernel::TState state;
    state.LayerCount = 2;
    state.Layers = layers;
    state.Weights = &weights;
    kernel->Forward(state);
    for (std::int32_t b = 0; b < size; ++b) {
      const double expected = Logistic(sums[static_cast<std::size_t>(b)]);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(layers[1].Value[b])) << "lane " << b;
      } else {
        EXPECT_EQ(Bits(layers[1].Value[b]), Bits(expected)) << "lane " << b << " sum " << sums[static_cast<std::size_t>(b)];
      }
    }
    // Lanes past the layer keep what they held.
    for (std::int32_t b = size; b < padded; ++b) EXPECT_EQ(layers[1].Value[b], 0.0);
  }
}

}  // namespace

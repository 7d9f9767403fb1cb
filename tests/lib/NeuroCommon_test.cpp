#include "NeuroCommon.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "PlatformErrors.h"
#include "PlatformRandom.h"

namespace lumivex {
namespace {

TEST(RoundAway, Table) {
  const struct {
    double X;
    std::int32_t Expected;
  } cases[] = {{0.2, 1},   {2.5, 3},     {2.0, 2},       {-0.2, -1}, {-2.5, -3},
               {0.0, 0},   {-0.0, 0},    {1e-9, 1},      {-1e-9, -1}, {-2.0, -2},
               {1e12, INT32_MAX},        {-1e12, INT32_MIN},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundAway(c.X), c.Expected) << c.X;
}

TEST(Random, OneSeedGivesOneSequence) {
  RandSeed(42);
  const double a = RandomDouble();
  const double b = RandomDouble();
  RandSeed(42);
  EXPECT_EQ(RandomDouble(), a);
  EXPECT_EQ(RandomDouble(), b);
  // The sequence of a seed is fixed for every platform and library.
  EXPECT_EQ(a, 0x1.5780b2e0c2ecp-4);
  EXPECT_EQ(b, 0x1.84136619b444ep-2);
  for (int i = 0; i < 10000; ++i) {
    const double u = RandomDouble();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

// A generator of one's own: the process generator's sequence for the same
// seed, copies that go on alike, and nothing drawn from it moves the process
// generator.
TEST(RandomGenerator, OneSeedGivesTheProcessSequenceAndLeavesTheProcessAlone) {
  TRandomGenerator own(42);
  EXPECT_EQ(own.NextDouble(), 0x1.5780b2e0c2ecp-4);
  EXPECT_EQ(own.NextDouble(), 0x1.84136619b444ep-2);
  for (const std::uint64_t seed : {0ULL, 1ULL, 42ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    RandSeed(seed);
    TRandomGenerator mine(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(mine.NextDouble(), RandomDouble()) << seed << " draw " << i;
  }

  RandSeed(5);
  const double processFirst = RandomDouble();
  RandSeed(5);
  TRandomGenerator a(9);
  for (int i = 0; i < 100; ++i) a.NextDouble();
  TRandomGenerator b = a;  // goes on from the same point
  EXPECT_EQ(a, b);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Next(), b.Next());
  b.Seed(9);
  EXPECT_NE(a, b);
  EXPECT_EQ(b, TRandomGenerator(9));
  EXPECT_EQ(RandomDouble(), processFirst);
}

TEST(RandomRange, WholeBoundsInEitherOrder) {
  RandSeed(7);
  double low = 1.0;
  double high = -1.0;
  for (int i = 0; i < 5000; ++i) {
    const double r = RandomRange(1.0, -1.0);
    ASSERT_GE(r, -1.0);
    ASSERT_LT(r, 1.0);
    low = std::fmin(low, r);
    high = std::fmax(high, r);
  }
  EXPECT_LT(low, -0.9);  // the whole range is used
  EXPECT_GT(high, 0.9);
  EXPECT_EQ(RandomRange(0.0, 0.0), 0.0);
  EXPECT_EQ(RandomRange(3.0, 3.0), 3.0);
}

// Whole bounds are one draw scaled onto the range: L + u (H - L), bit for
// bit, whatever the bounds' size and sign (the largest take the rounding
// path, which must agree).
TEST(RandomRange, WholeBoundsAreOneScaledDraw) {
  const struct {
    double A, B;
  } cases[] = {{-1.0, 1.0}, {0.0, 1.0}, {-0.0, 1.0}, {-3.0, 5.0}, {7.0, -2.0},
               {-2147483648.0, 2147483647.0}, {-1e12, 1e12}, {2.0, 2.0}};
  for (const auto& c : cases) {
    const double low = std::fmin(c.A, c.B);
    const double high = std::fmax(c.A, c.B);
    // Bounds beyond the 32-bit range saturate.
    const double l = std::fmax(low, -2147483648.0);
    const double h = std::fmin(high, 2147483647.0);
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
      RandSeed(seed);
      const double u = RandomDouble();
      RandSeed(seed);
      const double r = RandomRange(c.A, c.B);
      ASSERT_EQ(r, l + u * (h - l)) << c.A << " " << c.B << " seed " << seed;
    }
  }
}

// The draw loop written plainly from its rule, for bounds where it ends:
// Low and High in order, L and H rounded away from zero, draws until one
// lands inside [Low, High].
double PlainRandomRange(double a, double b) {
  const double low = a > b ? b : a;
  const double high = a > b ? a : b;
  const double l = RoundAway(low);
  const double h = RoundAway(high);
  for (;;) {
    const double r = l + RandomDouble() * (h - l);
    if (low <= r && r <= high) return r;
  }
}

// RandomRange gives the plain loop's values bit for bit and consumes the
// same draws (the generator ends in the same place), whichever way its
// bounds take: whole, either order, signed zeros, the ends of the 32-bit
// range, fractional bounds that discard some draws.
TEST(RandomRange, SameValuesAndDrawsAsThePlainLoop) {
  const struct {
    double A, B;
  } cases[] = {{-1.0, 1.0},   {1.0, -1.0},   {0.0, 1.0},      {1.0, 0.0},    {-0.0, 1.0},
               {0.0, -0.0},   {-0.0, -0.0},  {-1.0, -0.0},    {0.0, 63.0},   {-5.0, -3.0},
               {2.0, 2.0},    {-7.0, -7.0},  {0.0, 2147483646.0}, {-2147483647.0, 0.0},
               {-2147483648.0, 2147483647.0}, {2147483647.0, 2147483647.0},
               {0.5, 1.5},    {-1.5, -1.0},  {0.25, 3.0},     {-2.5, 2.5},   {1.0, 2.75}};
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      RandSeed(seed);
      std::vector<double> expected;
      for (int i = 0; i < 50; ++i) expected.push_back(PlainRandomRange(c.A, c.B));
      const double expectedNext = RandomDouble();
      RandSeed(seed);
      for (int i = 0; i < 50; ++i) {
        const double r = RandomRange(c.A, c.B);
        ASSERT_EQ(std::memcmp(&r, &expected[static_cast<std::size_t>(i)], sizeof r), 0)
            << c.A << " " << c.B << " seed " << seed << " draw " << i;
      }
      ASSERT_EQ(RandomDouble(), expectedNext) << c.A << " " << c.B << " seed " << seed;
    }
  }
  // Fixed bits for the bounds every new link draws with.
  RandSeed(42);
  EXPECT_EQ(RandomRange(-1.0, 1.0), -0x1.aa1fd347cf45p-1);  // -1 + 2 x 0x1.5780b2e0c2ecp-4
  EXPECT_EQ(RandomRange(-1.0, 1.0), -0x1.efb267992eec8p-3);  // -1 + 2 x 0x1.84136619b444ep-2
}

// Given a generator, RandomRange takes the same draws for the same values
// as from the process generator seeded alike, on the one-draw path and the
// rounding path, and leaves the process generator where it was.
TEST(RandomRange, AGeneratorGivesTheProcessGeneratorsValuesAndDraws) {
  const struct {
    double A, B;
  } cases[] = {{-1.0, 1.0}, {7.0, -2.0}, {0.0, 1.0}, {-1e12, 1e12}, {0.5, 1.5},
               {0.25, 3.0}, {-2.5, 2.5}, {0.0, 1e-300}, {2.0, 2.0}, {0.5, 1.0}};
  RandSeed(777);
  const double processFirst = RandomDouble();
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      RandSeed(seed);
      std::vector<double> expected;
      for (int i = 0; i < 50; ++i) expected.push_back(RandomRange(c.A, c.B));
      const double expectedNext = RandomDouble();
      RandSeed(777);
      TRandomGenerator own(seed);
      for (int i = 0; i < 50; ++i) {
        const double r = RandomRange(c.A, c.B, own);
        ASSERT_EQ(std::memcmp(&r, &expected[static_cast<std::size_t>(i)], sizeof r), 0)
            << c.A << " " << c.B << " seed " << seed << " draw " << i;
      }
      ASSERT_EQ(own.NextDouble(), expectedNext) << c.A << " " << c.B << " seed " << seed;
      ASSERT_EQ(RandomDouble(), processFirst) << c.A << " " << c.B << " seed " << seed;
    }
  }
}

TEST(RandomRange, FractionalBoundsStayInsideAndNeverHang) {
  RandSeed(9);
  const struct {
    double A, B;
  } cases[] = {{0.2, 0.8}, {-0.8, -0.2}, {1.0000001, 1.0000002}, {0.5, 1.5}, {-1.5, -1.0},
               {0.5, 1.0}};
  for (const auto& c : cases) {
    for (int i = 0; i < 200; ++i) {
      const double r = RandomRange(c.A, c.B);
      ASSERT_GE(r, c.A) << c.A << " " << c.B;
      ASSERT_LE(r, c.B) << c.A << " " << c.B;
    }
  }
  EXPECT_EQ(RandomRange(0.5, 1.0), 1.0);  // the rounded range holds only 1
}

// Every pair of bounds returns (or raises) at once: bounds whose rounded
// range keeps almost no draw, equal infinite bounds, NaN.
TEST(RandomRange, ReturnsForEveryPairOfBounds) {
  RandSeed(11);
  ::alarm(20);  // a draw loop that never ends fails the test instead of hanging it
  constexpr double Inf = std::numeric_limits<double>::infinity();
  const struct {
    double A, B;
  } inside[] = {{0.0, 1e-300}, {-1e-300, 0.0}, {1e-300, 1e-300}, {5e-324, 0.0},
                {2.5, 2.5000000001}, {3e9, 4e9}, {-4e9, -3e9}};
  for (const auto& c : inside) {
    for (int i = 0; i < 100; ++i) {
      const double r = RandomRange(c.A, c.B);
      ASSERT_GE(r, std::fmin(c.A, c.B)) << c.A << " " << c.B;
      ASSERT_LE(r, std::fmax(c.A, c.B)) << c.A << " " << c.B;
    }
  }
  EXPECT_EQ(RandomRange(Inf, Inf), Inf);
  EXPECT_EQ(RandomRange(-Inf, -Inf), -Inf);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double A, B;
  } refused[] = {{NaN, 1.0}, {0.0, NaN}, {NaN, NaN}, {-Inf, Inf}, {0.0, Inf}, {-Inf, 1.0}};
  for (const auto& c : refused) {
    EXPECT_THROW(RandomRange(c.A, c.B), ERangeError) << c.A << " " << c.B;
  }
  ::alarm(0);
}

TEST(Arrays, AllocValueArrayZeroesEverything) {
  TNeuroValueArray values{1.0, 2.0};
  AllocValueArray(3, values);
  EXPECT_EQ(values, (TNeuroValueArray{0.0, 0.0, 0.0}));
  AllocValueArray(0, values);
  EXPECT_TRUE(values.empty());
  AllocValueArray(-4, values);
  EXPECT_TRUE(values.empty());
}

struct TCounted {
  explicit TCounted(int& alive) : Alive(alive) { ++Alive; }
  ~TCounted() { --Alive; }
  int& Alive;
};

TEST(Arrays, ObjectArraysFreeWhatTheyHold) {
  int alive = 0;
  TNeuroObjectArray<TCounted> objects;
  AllocObjectArray(3, objects);
  ASSERT_EQ(objects.size(), 3u);
  objects[0] = std::make_unique<TCounted>(alive);
  objects[2] = std::make_unique<TCounted>(alive);  // entry 1 stays null
  EXPECT_EQ(alive, 2);
  AllocObjectArray(2, objects);  // a rebuild frees the old objects
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], nullptr);
  objects[1] = std::make_unique<TCounted>(alive);
  FreeObjectArray(objects);
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(objects.empty());
}

}  // namespace
}  // namespace lumivex

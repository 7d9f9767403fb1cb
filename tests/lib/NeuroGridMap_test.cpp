// The grid map: its geometry worked by hand, one batch epoch worked by hand,
// the flat path against the virtual calls bit for bit (and for any thread
// count), missing values, every refusal, the file's bytes and damage.
#include "NeuroGridMap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroFiles.h"
#include "NeuroGridMapFlat.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Difference;
using testing::SavedBytes;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Settings with only the grid's shape chosen; everything else keeps its default.
TGridMapSettings Grid(std::int32_t rows, std::int32_t columns, TGridTopology topology, bool toroidal = false) {
  TGridMapSettings s;
  s.Rows = rows;
  s.Columns = columns;
  s.Topology = topology;
  s.Toroidal = toroidal;
  return s;
}

// A map node that passes GetLearningRate through: the same arithmetic, but
// the map must train through the virtual calls.
class TPlainGridNode : public TGridMapNode {
 public:
  // Forwarding keeps the arithmetic the same, so differences between the two paths come from the
  // path alone.
  double GetLearningRate() override { return TGridMapNode::GetLearningRate(); }
};

// Replaces the last map node with a TPlainGridNode carrying its ID, value and incoming links. Each
// link's Dest is repointed before the swap, because the move assignment destroys the old node.
// Afterwards FlatPathApplies reports false, as the tests check.
void ForceObjectPath(TGridMapNetwork& map) {
  auto& slot = map.Nodes[map.NodeCount - 1];
  auto plain = std::make_unique<TPlainGridNode>();
  plain->ID = slot->ID;
  plain->Value = slot->Value;
  for (TCustomNeuroLink* link : slot->InLinks) {
    plain->InLinks.Add(link);
    link->Dest = plain.get();
  }
  slot = std::move(plain);
}

// Every field by name, the map nodes' rates too.
std::string State(TGridMapNetwork& map) {
  // Bits rather than printed decimals, so -0 against 0 or a last-place difference shows.
  std::string text = testing::FieldBits(map);
  for (std::int32_t j = 0; j < map.NodeTotal(); ++j) {
    text += std::to_string(std::bit_cast<std::uint64_t>(map.MapNode(j)->LearningRate)) + " ";
  }
  return text;
}

// One pattern per row, with no outputs; rows may differ in length, which the refusal tests use.
TNeuroPatterns Rows(const std::vector<std::vector<double>>& rows) {
  TNeuroPatterns patterns;
  for (const auto& row : rows) {
    auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(row.size()), 0);
    for (std::size_t k = 0; k < row.size(); ++k) pattern->SetInput(static_cast<std::int32_t>(k), row[k]);
    patterns.Add(std::move(pattern));
  }
  return patterns;
}

// Values are 3u - 1 for u from the generator, so they lie in [-1, 2); the seed fixes every value
// and every hole.
TNeuroPatterns RandomRows(std::int32_t count, std::int32_t inputs, std::uint64_t seed, bool holes) {
  TRandomGenerator random(seed);
  std::vector<std::vector<double>> rows;
  for (std::int32_t i = 0; i < count; ++i) {
    std::vector<double> row;
    for (std::int32_t k = 0; k < inputs; ++k) {
      // A few NaN, never a whole row of them.
      const bool hole = holes && k > 0 && random.NextDouble() < 0.1;
      row.push_back(hole ? NaN : 3.0 * random.NextDouble() - 1.0);
    }
    rows.push_back(row);
  }
  return Rows(rows);
}

// Sets node j's weights.
void SetNode(TGridMapNetwork& map, std::int32_t node, const std::vector<double>& weights) {
  // Links run node by node, one per input, so with two inputs node 2's weights are links 4 and 5;
  // weights.size() must equal the map's input count.
  for (std::size_t k = 0; k < weights.size(); ++k) map.Links[node * weights.size() + k]->Weight = weights[k];
}

// Grid steps by breadth-first search over Neighbours.
std::vector<std::int32_t> StepsFrom(const TGridMapNetwork& map, std::int32_t from) {
  // -1 marks nodes not yet reached; the breadth-first order gives each node its fewest steps,
  // which GridDistance must equal.
  std::vector<std::int32_t> steps(static_cast<std::size_t>(map.NodeTotal()), -1);
  std::queue<std::int32_t> queue;
  steps[from] = 0;
  queue.push(from);
  while (!queue.empty()) {
    const std::int32_t node = queue.front();
    queue.pop();
    for (const std::int32_t next : map.Neighbours(node)) {
      if (steps[next] < 0) {
        steps[next] = steps[node] + 1;
        queue.push(next);
      }
    }
  }
  return steps;
}

// --- Geometry ---------------------------------------------------------------

TEST(GridMapGeometry, HandWorkedGrids) {
  struct TCase {
    const char* Name;
    TGridMapSettings Settings;
    // Only the listed nodes are checked; the torus case lists node 0 alone.
    std::vector<std::vector<std::int32_t>> Neighbours;  // node by node
    std::vector<std::int32_t> FromZero;                  // steps from node 0
  };
  // 3 x 3 hexagonal, odd row shifted right:   0 1 2
  //                                            3 4 5
  //                                           6 7 8
  // 3 x 3 rectangular torus: every node is next to every other.
  // 4 x 3 hexagonal torus: node 0 = (0, 0) touches (0, 1), (0, -1 = 2),
  // (1, 0), (1, -1 = 2), (-1 = 3, 0), (3, 2): 1, 2, 3, 5, 9, 11.
  const TCase cases[] = {
      {"3 x 3 hexagonal",
       Grid(3, 3, TGridTopology::Hexagonal),
       {{1, 3}, {0, 2, 3, 4}, {1, 4, 5}, {0, 1, 4, 6, 7}, {1, 2, 3, 5, 7, 8}, {2, 4, 8}, {3, 7}, {3, 4, 6, 8}, {4, 5, 7}},
       {0, 1, 2, 1, 2, 3, 2, 2, 3}},
      {"3 x 3 rectangular torus",
       Grid(3, 3, TGridTopology::Rectangular, true),
       {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 4, 5, 6, 7, 8},
        {0, 1, 2, 3, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 8},
        {0, 1, 2, 3, 4, 5, 6, 7}},
       {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"3 x 3 rectangular",
       Grid(3, 3, TGridTopology::Rectangular),
       {{1, 3, 4}, {0, 2, 3, 4, 5}, {1, 4, 5}, {0, 1, 4, 6, 7}, {0, 1, 2, 3, 5, 6, 7, 8}, {1, 2, 4, 7, 8}, {3, 4, 7},
        {3, 4, 5, 6, 8}, {4, 5, 7}},
       {0, 1, 2, 1, 1, 2, 2, 2, 2}},
      {"4 x 3 hexagonal torus",
       Grid(4, 3, TGridTopology::Hexagonal, true),
       {{1, 2, 3, 5, 9, 11}},
       // Row 2 is two steps away at every column; 4 = (1, 1) two steps.
       {0, 1, 1, 1, 2, 1, 2, 2, 2, 1, 2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A map of one input is enough to fix the grid.
    const TGridMapNetwork map(1, c.Settings);
    for (std::size_t node = 0; node < c.Neighbours.size(); ++node) {
      EXPECT_EQ(map.Neighbours(static_cast<std::int32_t>(node)), c.Neighbours[node]) << "node " << node;
    }
    for (std::int32_t node = 0; node < map.NodeTotal(); ++node) {
      // Steps from node 0 by hand, then every pair against symmetry and the walk.
      EXPECT_EQ(map.GridDistance(0, node), c.FromZero[node]) << "node " << node;
      // Symmetric, and the steps a walk over the neighbours takes.
      const std::vector<std::int32_t> walked = StepsFrom(map, node);
      for (std::int32_t other = 0; other < map.NodeTotal(); ++other) {
        ASSERT_EQ(map.GridDistance(node, other), map.GridDistance(other, node));
        ASSERT_EQ(map.GridDistance(node, other), walked[other]) << node << " to " << other;
      }
    }
  }
}

TEST(GridMapGeometry, LargerGridsAgreeWithAWalkOverTheNeighbours) {
  for (const auto topology : {TGridTopology::Rectangular, TGridTopology::Hexagonal}) {
    for (const bool toroidal : {false, true}) {
      // Six rows are even, which a toroidal hexagonal grid needs.
      const TGridMapNetwork map(1, Grid(6, 7, topology, toroidal));
      // On a torus every node has six hexagonal or eight rectangular neighbours. Edge nodes of a
      // planar grid have fewer, so only tori check the count.
      const std::size_t count = topology == TGridTopology::Hexagonal ? 6 : 8;
      for (std::int32_t node = 0; node < map.NodeTotal(); ++node) {
        if (toroidal) ASSERT_EQ(map.Neighbours(node).size(), count);
        const std::vector<std::int32_t> walked = StepsFrom(map, node);
        for (std::int32_t other = 0; other < map.NodeTotal(); ++other) {
          ASSERT_EQ(map.GridDistance(node, other), walked[other]) << node << " to " << other;
        }
      }
    }
  }
}

TEST(GridMapGeometry, DistancesBetweenCentres) {
  // 3 x 3 hexagonal by centres: 0 to 4 = (1.5, sqrt 3 / 2) is sqrt 3, not
  // 2 steps; 0 to 8 = (2, sqrt 3) is sqrt 7; the neighbours stay.
  TGridMapSettings hex = Grid(3, 3, TGridTopology::Hexagonal);
  // Only the distance measure changes; the grid is the same.
  hex.GridDistance = TMapGridDistance::Centres;
  const TGridMapNetwork small(1, hex);
  EXPECT_EQ(small.GridDistance(0, 4), std::sqrt(3.0));
  EXPECT_EQ(small.GridDistance(0, 8), std::sqrt(7.0));
  // Nodes 4 and 7 are neighbours one unit apart.
  EXPECT_EQ(small.GridDistance(4, 7), 1.0);
  // 4 = (1.5, sqrt 3 / 2) to 6 = (0, sqrt 3): 2.25 + 0.75 under the root gives sqrt 3.
  EXPECT_EQ(small.GridDistance(4, 6), std::sqrt(3.0));
  EXPECT_EQ(small.Neighbours(4), (std::vector<std::int32_t>{1, 2, 3, 5, 7, 8}));
  // Every grid: the shortest Euclidean distance between the drawing
  // positions over the wrapped copies; on a hexagonal grid the same
  // neighbours as by steps, on a rectangular one the 4 beside, not the
  // diagonals.
  for (const auto topology : {TGridTopology::Rectangular, TGridTopology::Hexagonal}) {
    for (const bool toroidal : {false, true}) {
      TGridMapSettings s = Grid(6, 7, topology, toroidal);
      const TGridMapNetwork steps(1, s);
      s.GridDistance = TMapGridDistance::Centres;
      const TGridMapNetwork centres(1, s);
      // The vertical period of the wrapped grid: six rows spaced sqrt 3 / 2 apart when hexagonal,
      // 1 when rectangular; the horizontal period is the 7 columns.
      const double height = topology == TGridTopology::Hexagonal ? 6 * std::sqrt(3.0) / 2.0 : 6.0;
      for (std::int32_t a = 0; a < centres.NodeTotal(); ++a) {
        const auto [ax, ay] = centres.NodeCentre(a);
        for (std::int32_t b = 0; b < centres.NodeTotal(); ++b) {
          const auto [bx, by] = centres.NodeCentre(b);
          double best = std::hypot(bx - ax, by - ay);
          // The nine copies of b shifted by one period either way are searched only on a torus.
          for (const int i : {-1, 0, 1}) {
            for (const int j : {-1, 0, 1}) {
              if (toroidal) best = std::min(best, std::hypot(bx + 7.0 * j - ax, by + height * i - ay));
            }
          }
          ASSERT_NEAR(centres.GridDistance(a, b), best, 1e-12) << a << " to " << b;
          ASSERT_EQ(centres.GridDistance(a, b), centres.GridDistance(b, a));
        }
        std::vector<std::int32_t> expected = steps.Neighbours(a);
        if (topology == TGridTopology::Rectangular) {
          std::erase_if(expected, [&](std::int32_t n) {
            // Drops the nodes in another row and another column, the diagonals.
            return n / 7 != a / 7 && n % 7 != a % 7;  // a diagonal
          });
        }
        ASSERT_EQ(centres.Neighbours(a), expected) << a;
      }
    }
  }
}

TEST(GridMapGeometry, DrawingPositions) {
  const TGridMapNetwork hex(1, Grid(2, 2, TGridTopology::Hexagonal));
  // Columns lie one unit apart along x from 0.
  EXPECT_EQ(hex.NodeCentre(1), std::make_pair(1.0, 0.0));
  // Row 1 is shifted right by half a unit and lies sqrt 3 / 2 lower: node 2 is row 1, column 0.
  EXPECT_EQ(hex.NodeCentre(2), std::make_pair(0.5, std::sqrt(3.0) / 2.0));
  const TGridMapNetwork rect(1, Grid(2, 3, TGridTopology::Rectangular));
  // Node 5 of a 2 x 3 rectangle is row 1, column 2, drawn at x = 2, y = 1.
  EXPECT_EQ(rect.NodeCentre(5), std::make_pair(2.0, 1.0));
  // Index 6 is one past the last of six nodes; the three queries refuse it.
  EXPECT_THROW(rect.NodeCentre(6), ERangeError);
  EXPECT_THROW(rect.GridDistance(-1, 0), ERangeError);
  EXPECT_THROW(rect.Neighbours(6), ERangeError);
}

// --- Arithmetic -------------------------------------------------------------

TEST(GridMapArithmetic, ExpAndLogStayWithinTwoUnitsOfTheLastPlace) {
  // x runs from -700 in steps of 0.37; the allowed error is two units in the last place of
  // std::exp at x.
  for (double x = -700.0; x < 700.0; x += 0.37) {
    const double ours = gridmap::Exp(x);
    ASSERT_LE(std::abs(ours - std::exp(x)), 2.0 * (std::nextafter(std::exp(x), INFINITY) - std::exp(x))) << x;
  }
  // x grows by a factor of 3.7 each step from 1e-300 up to 1e300.
  for (double x = 1e-300; x < 1e300; x *= 3.7) {
    const double ours = gridmap::Log(x);
    ASSERT_LE(std::abs(ours - std::log(x)), 2.0 * std::abs(std::nextafter(std::log(x), INFINITY) - std::log(x)))
        << x;
  }
  EXPECT_EQ(gridmap::Exp(0.0), 1.0);
  EXPECT_EQ(gridmap::Log(1.0), 0.0);
  // Far enough out, results underflow to exactly 0 or overflow to infinity.
  EXPECT_EQ(gridmap::Exp(-800.0), 0.0);
  EXPECT_EQ(gridmap::Exp(800.0), INFINITY);
}

TEST(GridMapArithmetic, SchedulesAndNeighbourhoods) {
  using S = TScheduleShape;
  // epoch 5 of 10: f = 1/2.
  EXPECT_EQ(TGridMapNetwork::ScheduleValue({S::Linear, 0.7, 0.01}, 1000, 1000), 0.01);
  EXPECT_EQ(TGridMapNetwork::ScheduleValue({S::Linear, 4.0, 0.0}, 5, 10), 2.0);
  // Epoch 0 gives the start value.
  EXPECT_EQ(TGridMapNetwork::ScheduleValue({S::Exponential, 4.0, 1.0}, 0, 10), 4.0);
  // 4 times (1/4) to the power 1/2 is 2; checked to within 1e-15 rather than exactly.
  EXPECT_NEAR(TGridMapNetwork::ScheduleValue({S::Exponential, 4.0, 1.0}, 5, 10), 2.0, 1e-15);
  // 4 / (1 + (4 - 1) / 2) = 1.6.
  EXPECT_EQ(TGridMapNetwork::ScheduleValue({S::InverseTime, 4.0, 1.0}, 5, 10), 4.0 / 2.5);
  using N = TMapNeighbourhood;
  // A bubble covers a distance equal to the radius.
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::Bubble, 2.0, 2.0), 1.0);
  // Beyond the radius a bubble gives 0.
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::Bubble, 3.0, 2.5), 0.0);
  // At distance r the Gaussian is exp(-1/2), with the same Exp bits as the library's own.
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::Gaussian, 2.0, 2.0), gridmap::Exp(-0.5));
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::CutGaussian, 2.0, 2.0), gridmap::Exp(-0.5));
  // The cut Gaussian matches the Gaussian inside the radius and is 0 beyond it.
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::CutGaussian, 3.0, 2.0), 0.0);
  // (1 - 4) exp(-2) at twice the radius.
  EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(N::MexicanHat, 2.0, 1.0), -3.0 * gridmap::Exp(-2.0));
  // A radius of 0 keeps the winner alone, whatever the shape.
  for (const N n : {N::Bubble, N::Gaussian, N::CutGaussian, N::MexicanHat}) {
    EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(n, 0.0, 0.0), 1.0);
    EXPECT_EQ(TGridMapNetwork::NeighbourhoodFactor(n, 1.0, 0.0), 0.0);
  }
}

// --- Training ---------------------------------------------------------------

TEST(GridMapTraining, OneBatchEpochByHand) {
  // A 1 x 3 rectangular map of two inputs, bubble of radius 1 (node 1 is
  // next to 0 and 2; 0 and 2 are two apart), weights (0, 0), (5, 5), (10,
  // 10). Rows (1, 0) and (0, 1) go to node 0, (6, 5) to node 1, (9, 10) to
  // node 2. Then each node is the mean of the rows won by it and its
  // neighbours:
  //   node 0: ((1, 0) + (0, 1) + (6, 5)) / 3 = (7 / 3, 2)
  //   node 1: all four rows: (16, 16) / 4 = (4, 4)
  //   node 2: ((6, 5) + (9, 10)) / 2 = (7.5, 7.5)
  // The epoch's mean distance: (1 + 1 + 1 + 1) / 4 = 1.
  TGridMapSettings s = Grid(1, 3, TGridTopology::Rectangular);
  // A radius scheduled from 1 to 1 stays 1 through the single epoch.
  s.Neighbourhood = TMapNeighbourhood::Bubble;
  s.Mode = TMapTrainingMode::Batch;
  s.Radius = {TScheduleShape::Linear, 1.0, 1.0};
  s.EpochCount = 1;
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "virtual calls" : "flat");
    TGridMapNetwork map(2, s);
    SetNode(map, 0, {0, 0});
    SetNode(map, 1, {5, 5});
    SetNode(map, 2, {10, 10});
    if (objects) ForceObjectPath(map);
    // The forced node is what switches the path off.
    EXPECT_EQ(map.FlatPathApplies(), !objects);
    TNeuroPatterns rows = Rows({{1, 0}, {0, 1}, {6, 5}, {9, 10}});
    std::vector<TEpochReport> reports;
    // A bound of 0 leaves the epoch count to the settings; returning false lets training go on.
    map.TrainBounded(&rows, 0, [&](const TEpochReport& r) {
      reports.push_back(r);
      return false;
    });
    // The hand-worked means from the comment above, compared bit for bit.
    const double expected[3][2] = {{7.0 / 3.0, 2.0}, {4.0, 4.0}, {7.5, 7.5}};
    for (std::int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(map.Links[j * 2]->Weight, expected[j][0]);
      EXPECT_EQ(map.Links[j * 2 + 1]->Weight, expected[j][1]);
    }
    ASSERT_EQ(reports.size(), 1u);
    // Every row lies at Euclidean distance 1 from its winner, so the mean is 1.
    EXPECT_EQ(reports[0].MeanAbsError, 1.0);
    EXPECT_EQ(reports[0].Radius, 1.0);
    // The nodes hold the last row's squared distances to the old weights:
    // (9, 10) to (0, 0), (5, 5), (10, 10).
    EXPECT_EQ(map.MapNode(0)->Value, 181.0);
    EXPECT_EQ(map.MapNode(1)->Value, 41.0);
    EXPECT_EQ(map.MapNode(2)->Value, 1.0);
  }
}

TEST(GridMapTraining, MissingValuesAreLeftOutOfDistancesAndUpdates) {
  // One input missing: node 0 = (100, 0) is as near as any on the second
  // input alone, though the first would say otherwise.
  TGridMapSettings s = Grid(1, 2, TGridTopology::Rectangular);
  // A constant rate of 0.5 and a radius of 0 make only the winner move, by half the gap.
  s.Mode = TMapTrainingMode::Online;
  s.Neighbourhood = TMapNeighbourhood::Bubble;
  s.Rate = {TScheduleShape::Linear, 0.5, 0.5};
  s.Radius = {TScheduleShape::Linear, 0.0, 0.0};
  s.EpochCount = 1;
  for (const bool objects : {false, true}) {
    TGridMapNetwork map(2, s);
    SetNode(map, 0, {100, 0});
    // A node the update passes by keeps its bits, a -0 too (w + 0 would not).
    // (Node 1 ties with node 0 at distance 1; the first wins.)
    SetNode(map, 1, {0, -0.0});
    if (objects) ForceObjectPath(map);
    const std::vector<double> row = {NaN, 1.0};
    // Only the flat map is queried here; the refusal tests show the queries refuse a map with a
    // replaced node.
    if (!objects) {
      EXPECT_EQ(map.FindWinner(row).Column, 0);
      // Only the second input counts: (1 - 0) squared is 1.
      EXPECT_EQ(map.FindWinner(row).Distance, 1.0);
    }
    TNeuroPatterns rows = Rows({row});
    map.Train(&rows);
    // Only the second weight of the winner moves: 0 + 0.5 (1 - 0).
    EXPECT_EQ(map.Links[0]->Weight, 100.0);
    EXPECT_EQ(map.Links[1]->Weight, 0.5);
    // Node 1 kept its -0: it reads equal to 0 and its sign bit is still set.
    EXPECT_EQ(map.Links[3]->Weight, 0.0);
    EXPECT_TRUE(std::signbit(map.Links[3]->Weight));
  }
}

// Rows and Columns size the grid, Patterns is how many random rows to train on, and Shape serves
// both the rate and the radius schedules.
struct TTrainCase {
  const char* Name;
  std::int32_t Inputs, Rows, Columns;
  TGridTopology Topology;
  bool Toroidal;
  TMapNeighbourhood Neighbourhood;
  TMapTrainingMode Mode;
  bool Shuffle;
  TScheduleShape Shape;
  std::int32_t Patterns;
};

TEST(GridMapTraining, FlatPathMatchesTheVirtualCallsBitForBit) {
  using T = TGridTopology;
  using N = TMapNeighbourhood;
  using M = TMapTrainingMode;
  using S = TScheduleShape;
  // The cases vary the topology, wrapping, neighbourhood, mode, shuffling and schedule shape, and
  // include a one-node map and a one-input column.
  const TTrainCase cases[] = {
      {"hexagonal Gaussian batch", 3, 5, 6, T::Hexagonal, false, N::Gaussian, M::Batch, false, S::Linear, 60},
      {"hexagonal torus bubble online", 2, 4, 5, T::Hexagonal, true, N::Bubble, M::Online, false, S::Exponential, 40},
      {"rectangular torus cut Gaussian online, shuffled", 4, 3, 7, T::Rectangular, true, N::CutGaussian, M::Online,
       true, S::InverseTime, 50},
      {"rectangular Mexican hat batch", 2, 6, 3, T::Rectangular, false, N::MexicanHat, M::Batch, false, S::Linear, 45},
      {"rectangular Mexican hat online", 5, 2, 9, T::Rectangular, false, N::MexicanHat, M::Online, false, S::Linear, 30},
      {"one node", 3, 1, 1, T::Hexagonal, false, N::Gaussian, M::Batch, false, S::Linear, 10},
      {"17 x 1, one input, a block and a rest", 1, 17, 1, T::Rectangular, false, N::Bubble, M::Online, true,
       S::Linear, 25},
  };
  for (const TTrainCase& c : cases) {
    for (const auto distance : {TMapGridDistance::Steps, TMapGridDistance::Centres}) {
      SCOPED_TRACE(std::string(c.Name) + (distance == TMapGridDistance::Centres ? ", by centres" : ""));
      TGridMapSettings s = Grid(c.Rows, c.Columns, c.Topology, c.Toroidal);
      s.GridDistance = distance;
      s.Neighbourhood = c.Neighbourhood;
      s.Mode = c.Mode;
      s.Shuffle = c.Shuffle;
      s.Rate = {c.Shape, 0.6, 0.02};
      // A linear radius may end at 0, but exponential and inverse-time schedules need values above
      // 0, as the refusal tests show, so these end at 0.4.
      s.Radius = {c.Shape, 3.0, c.Shape == S::Linear ? 0.0 : 0.4};
      s.EpochCount = 7;
      // The same rows with holes for both paths, from seed 99.
      TNeuroPatterns rows = RandomRows(c.Patterns, c.Inputs, 99, true);
      std::string states[2];
      std::vector<double> reports[2];
      for (const bool objects : {false, true}) {
        // A fresh build generator from seed 5 each pass gives both maps the same starting weights;
        // order, from seed 17, gives them the same row order.
        TRandomGenerator build(5);
        TGridMapNetwork map(c.Inputs, s, build);
        if (objects) ForceObjectPath(map);
        ASSERT_EQ(map.FlatPathApplies(), !objects);
        TRandomGenerator order(17);
        // Halfway, an observer that moves a weight: what it changes counts.
        const TTrainingResult result = map.TrainBounded(
            &rows, 0,
            [&](const TEpochReport& r) {
              reports[objects].push_back(r.MeanAbsError);
              reports[objects].push_back(r.LearningRate);
              reports[objects].push_back(r.Radius);
              // Both paths see the same change at the same point, so their results still must
              // agree.
              if (r.Epoch == 3) map.Links[0]->Weight += 0.25;
              return false;
            },
            order);
        // Converged here means all seven epochs ran with no bound and no stop.
        EXPECT_EQ(result, (TTrainingResult{TTrainingEnd::Converged, 7}));
        states[objects] = State(map);
      }
      EXPECT_EQ(Difference(states[0], states[1]), "");
      // memcmp compares the reports' bits, so -0 and 0 count as different.
      EXPECT_EQ(std::memcmp(reports[0].data(), reports[1].data(), reports[0].size() * sizeof(double)), 0);
    }
  }
}

TEST(GridMapTraining, BatchBitsDoNotDependOnTheThreadCount) {
  // Eight rows, even as a hexagonal torus needs.
  TGridMapSettings s = Grid(8, 9, TGridTopology::Hexagonal, true);
  s.EpochCount = 4;
  s.Radius = {TScheduleShape::Linear, 4.0, 0.5};
  TNeuroPatterns rows = RandomRows(301, 5, 3, true);
  for (const auto distance : {TMapGridDistance::Steps, TMapGridDistance::Centres}) {
    s.GridDistance = distance;
    std::string first;
    // One thread runs first and gives the reference; 2, 4 and 3 must match it.
    for (const std::int32_t threads : {1, 2, 4, 3}) {
      TRandomGenerator build(8);
      TGridMapNetwork map(5, s, build);
      map.ThreadCount = threads;
      map.Train(&rows);
      // The winners of the trained map, found from every row laid end to end, join the compared
      // state.
      std::vector<TMapWinner> winners(static_cast<std::size_t>(rows.Count()));
      std::vector<double> values;
      for (std::int32_t p = 0; p < rows.Count(); ++p) {
        const auto& v = rows.Pattern(p)->InputValues();
        values.insert(values.end(), v.begin(), v.end());
      }
      map.FindWinners(values, winners);
      std::string state = State(map);
      // Row times 100 plus column is distinct for each node since there are fewer than 100
      // columns.
      for (const TMapWinner& w : winners) state += std::to_string(w.Row * 100 + w.Column) + " ";
      if (threads == 1) {
        first = state;
      } else {
        EXPECT_EQ(Difference(first, state), "") << threads << " threads";
      }
    }
  }
}

TEST(GridMapTraining, BoundsObserversAndGenerators) {
  TGridMapSettings s = Grid(3, 3, TGridTopology::Hexagonal);
  s.Mode = TMapTrainingMode::Online;
  s.Shuffle = true;
  s.EpochCount = 5;
  TNeuroPatterns rows = RandomRows(20, 2, 1, false);
  TGridMapNetwork map(2, s);
  // A bound of 2 below the five epochs ends early with Limit.
  EXPECT_EQ(map.TrainBounded(&rows, 2), (TTrainingResult{TTrainingEnd::Limit, 2}));
  // An observer returning true after epoch 3 stops training there.
  EXPECT_EQ(map.TrainBounded(&rows, 0, [](const TEpochReport& r) { return r.Epoch == 3; }),
            (TTrainingResult{TTrainingEnd::Stopped, 3}));
  // The observer passed in is not left in OnEpoch.
  EXPECT_FALSE(map.OnEpoch);
  // A null or an empty pattern set trains nothing and returns the default result.
  EXPECT_EQ(map.TrainBounded(nullptr, 0), TTrainingResult{});
  TNeuroPatterns none;
  EXPECT_EQ(map.TrainBounded(&none, 0), TTrainingResult{});
  // A generator of its own: the same seed, the same map; the process
  // generator does not move.
  std::vector<double> weights[2];
  // Two passes from the same build and order seeds must give the same weights.
  for (std::vector<double>& w : weights) {
    TRandomGenerator build(4), order(6);
    TGridMapNetwork m(2, s, build);
    // Reseeding to 1 before training and finding the same next draw afterwards shows training drew
    // nothing from the process generator.
    RandSeed(1);
    const double next = RandomDouble();
    RandSeed(1);
    m.TrainBounded(&rows, 0, order);
    EXPECT_EQ(RandomDouble(), next);
    w = testing::LinkWeights(m);
  }
  EXPECT_EQ(weights[0], weights[1]);
}

TEST(GridMapTraining, RowsDrawnWithReplacementAndTheHalfRadius) {
  // One node, one input, a constant rate a: each presented row x moves the
  // weight to w + a (x - w), so one epoch's end tells the rows drawn.
  TGridMapSettings one = Grid(1, 1, TGridTopology::Rectangular);
  // A 1 x 1 map with a constant rate of 0.5 over one epoch of five draws.
  one.Mode = TMapTrainingMode::Online;
  one.DrawWithReplacement = true;
  one.Rate = {TScheduleShape::Linear, 0.5, 0.5};
  one.EpochCount = 1;
  TNeuroPatterns rows = Rows({{0.0}, {1.0}, {2.0}, {3.0}, {4.0}});
  TGridMapNetwork map(1, one);
  SetNode(map, 0, {10.0});
  TRandomGenerator order(21);
  map.TrainBounded(&rows, 0, order);
  // Replays the draws from the same seed: row index floor(5u), and since each row's value is its
  // index, w += 0.5 (index - w). A first draw of 3 would take w from 10 to 6.5.
  TRandomGenerator again(21);
  double expected = 10.0;
  std::vector<std::int32_t> drawn;
  for (int i = 0; i < 5; ++i) {
    drawn.push_back(static_cast<std::int32_t>(again.NextDouble() * 5));
    expected += 0.5 * (drawn.back() - expected);
  }
  EXPECT_EQ(map.Weight(0, 0), expected);
  std::sort(drawn.begin(), drawn.end());
  // A repeat among the draws shows rows were drawn with replacement, not shuffled.
  EXPECT_NE(std::unique(drawn.begin(), drawn.end()), drawn.end()) << "the seed should draw a row twice";

  // A radius scheduled below 1 is used as 0.5 (the report says so), on
  // both paths with the same bits; drawn rows too.
  TGridMapSettings s = Grid(3, 4, TGridTopology::Hexagonal);
  s.GridDistance = TMapGridDistance::Centres;
  // Linear from 2 toward 0 over five epochs gives 2, 1.6, 1.2, 0.8, 0.4; the last two fall below 1
  // and are reported as 0.5.
  s.Radius = {TScheduleShape::Linear, 2.0, 0.0};
  s.HalfRadiusBelowOne = true;
  s.EpochCount = 5;
  TNeuroPatterns data = RandomRows(30, 3, 4, true);
  for (const auto mode : {TMapTrainingMode::Online, TMapTrainingMode::Batch}) {
    s.Mode = mode;
    // Draws with replacement only in online mode; batch mode keeps it off.
    s.DrawWithReplacement = mode == TMapTrainingMode::Online;
    std::string states[2];
    for (const bool objects : {false, true}) {
      TRandomGenerator build(5), rng(9);
      TGridMapNetwork m(3, s, build);
      if (objects) ForceObjectPath(m);
      std::vector<double> radii;
      // The comma expression records the radius and returns false, so training goes on.
      m.TrainBounded(&data, 0, [&](const TEpochReport& r) { return radii.push_back(r.Radius), false; }, rng);
      EXPECT_EQ(radii, (std::vector<double>{2.0, 1.6, 1.2, 0.5, 0.5}));
      states[objects] = State(m);
    }
    EXPECT_EQ(Difference(states[0], states[1]), "");
    // Without the half radius the last two epochs move the neighbours not
    // at all (radius 0.8 and 0.4 leave exp(-0.78) and exp(-3.1) at 1): the
    // maps differ.
    TRandomGenerator build(5), rng(9);
    TGridMapSettings plain = s;
    plain.HalfRadiusBelowOne = false;
    TGridMapNetwork m(3, plain, build);
    m.TrainBounded(&data, 0, rng);
    EXPECT_NE(State(m), states[0]);
  }
}

TEST(GridMapTraining, StartingWeights) {
  TNeuroPatterns rows = Rows({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}});
  {
    // Random: what a fresh map draws from the same seed.
    TRandomGenerator a(3), b(3), c(9);
    TGridMapNetwork fresh(2, Grid(2, 2, TGridTopology::Rectangular), a);
    TGridMapNetwork map(2, Grid(2, 2, TGridTopology::Rectangular), c);
    // Initialised from seed 3 over a map built from seed 9, the weights must equal a fresh map
    // built from seed 3.
    map.Initialise(rows, TMapInitialisation::Random, b);
    EXPECT_EQ(testing::LinkWeights(map), testing::LinkWeights(fresh));
  }
  {
    // Sample: four different rows of the six.
    TGridMapNetwork map(2, Grid(2, 2, TGridTopology::Rectangular));
    // Each node takes a whole row, whose second value is its first plus 1.
    map.Initialise(rows, TMapInitialisation::Sample);
    std::vector<double> firsts;
    for (std::int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(map.Weight(j, 1), map.Weight(j, 0) + 1.0);
      firsts.push_back(map.Weight(j, 0));
    }
    std::sort(firsts.begin(), firsts.end());
    // After sorting, no two neighbouring first weights are equal, so no row was taken twice.
    EXPECT_EQ(std::adjacent_find(firsts.begin(), firsts.end()), firsts.end());
  }
  {
    // Pca: data on the line y = x + 1 puts every node on it, the corners
    // spread to either side of the mean (6, 7).
    TGridMapNetwork map(2, Grid(3, 4, TGridTopology::Hexagonal));
    // Every row lies on y = x + 1 with mean (6, 7).
    map.Initialise(rows, TMapInitialisation::Pca);
    for (std::int32_t j = 0; j < map.NodeTotal(); ++j) EXPECT_NEAR(map.Weight(j, 1) - map.Weight(j, 0), 1.0, 1e-9);
    // Node 0 is drawn leftmost (a = -1), node 7 = (1, 3) rightmost (a = 1).
    EXPECT_NEAR(map.Weight(0, 0) - 6.0, 6.0 - map.Weight(7, 0), 1e-9);
    // Node 3 is row 0, column 3: it lies more than a unit from node 0 along the line.
    EXPECT_GT(std::abs(map.Weight(0, 0) - map.Weight(3, 0)), 1.0);
  }
}

// --- Queries ------------------------------------------------------------------

TEST(GridMapQueries, OnAHandSetMap) {
  // 1 x 3 rectangular: (0), (10), (20). Rows 1, 2 -> node 0, 19 -> node 2,
  // 9 -> node 1; a row at 4 has its second best... node 1 (6 away) next to
  // node 0: no topographic error; 14 has best node 1, second node 2.
  TGridMapNetwork map(1, Grid(1, 3, TGridTopology::Rectangular));
  SetNode(map, 0, {0});
  SetNode(map, 1, {10});
  SetNode(map, 2, {20});
  TNeuroPatterns rows = Rows({{1}, {2}, {19}, {9}});
  // These are plain distances, not squared: 1, 2, 1 and 1, averaging 1.25.
  EXPECT_EQ(map.QuantizationError(rows), (1.0 + 2.0 + 1.0 + 1.0) / 4.0);
  EXPECT_EQ(map.TopographicError(rows), 0.0);
  // Node 0 wins rows 1 and 2, node 2 wins 19, node 1 wins 9.
  EXPECT_EQ(map.HitCounts(rows), (std::vector<std::int32_t>{2, 1, 1}));
  const std::vector<std::int32_t> classes = {3, 1, 2, -1};
  // Node 0 won one row of class 3 and one of class 1 and reports 1. Node 1's only row has class -1
  // and reports -1.
  EXPECT_EQ(map.NodeClasses(rows, classes), (std::vector<std::int32_t>{1, -1, 2}));
  const std::vector<double> values = {1.0, 4.0, 7.0, NaN};
  // Node 0's mean is (1 + 4) / 2; node 1's only value is NaN, so its mean is NaN.
  const std::vector<double> means = map.NodeMeans(rows, values);
  EXPECT_EQ(means[0], 2.5);
  EXPECT_TRUE(std::isnan(means[1]));
  EXPECT_EQ(means[2], 7.0);
  // Each node's neighbours lie 10 away, so every entry is 10.
  EXPECT_EQ(map.UMatrix(), (std::vector<double>{10.0, 10.0, 10.0}));
  EXPECT_EQ(map.ComponentPlane(0), (std::vector<double>{0.0, 10.0, 20.0}));
  // Distances from 4 to 0, 10 and 20.
  EXPECT_EQ(map.Distances(std::vector<double>{4.0}), (std::vector<double>{4.0, 6.0, 16.0}));
  // Second best two steps away: node 0 = 0, node 1 = 100, node 2 = 9.
  SetNode(map, 1, {100});
  SetNode(map, 2, {9});
  TNeuroPatterns far = Rows({{3}, {60}});
  // Row 3 has best node 0 (3 away) and second node 2 (6 away), two steps apart, which is a
  // topographic error. Row 60 has best node 1 (40 away) and second node 2 (51 away), neighbours.
  // One error in two rows gives 0.5.
  EXPECT_EQ(map.TopographicError(far), 0.5);
  const TMapWinner w = map.FindWinner(std::vector<double>{50.0});
  EXPECT_EQ(w.Column, 2);
  // 50 - 9 = 41, nearer than 100, which is 50 away.
  EXPECT_EQ(w.Distance, 41.0);
}

// --- Refusals -------------------------------------------------------------------

template <typename TError, typename TBody>
void ExpectMessage(const TBody& body, const std::string& message) {
  // Fails when the body raises nothing; an exception of another type passes through to the test.
  try {
    body();
    ADD_FAILURE() << "nothing raised; expected " << message;
  } catch (const TError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(GridMapRefusals, SettingsAndShapes) {
  // Each entry spoils one field of the default settings and names the exact text expected.
  const std::map<std::string, std::function<void(TGridMapSettings&)>> bad = {
      {"Grid map needs Rows and Columns of at least 1.", [](TGridMapSettings& s) { s.Rows = 0; }},
      {"A toroidal hexagonal grid map needs an even number of rows.",
       [](TGridMapSettings& s) { s.Rows = 3, s.Toroidal = true; }},
      {"Grid map setting Topology is out of range.",
       [](TGridMapSettings& s) { s.Topology = static_cast<TGridTopology>(2); }},
      {"Grid map setting GridDistance is out of range.",
       [](TGridMapSettings& s) { s.GridDistance = static_cast<TMapGridDistance>(2); }},
      {"Grid map setting Neighbourhood is out of range.",
       [](TGridMapSettings& s) { s.Neighbourhood = static_cast<TMapNeighbourhood>(4); }},
      {"Grid map setting Mode is out of range.", [](TGridMapSettings& s) { s.Mode = static_cast<TMapTrainingMode>(2); }},
      {"Grid map setting rate schedule shape is out of range.",
       [](TGridMapSettings& s) { s.Rate.Shape = static_cast<TScheduleShape>(3); }},
      {"Grid map rate schedule needs finite values of 0 or more.", [](TGridMapSettings& s) { s.Rate.End = -0.1; }},
      {"Grid map radius schedule needs finite values of 0 or more.",
       [](TGridMapSettings& s) { s.Radius.Start = INFINITY; }},
      {"Grid map radius schedule needs values above 0 to be exponential or inverse-time.",
       [](TGridMapSettings& s) { s.Radius.Shape = TScheduleShape::Exponential; }},
      {"Grid map needs an EpochCount of 0 or more.", [](TGridMapSettings& s) { s.EpochCount = -1; }},
  };
  for (const auto& [message, spoil] : bad) {
    TGridMapSettings s;
    spoil(s);
    // The constructor refuses, then SetSettings refuses the same settings and leaves the saved
    // bytes as they were.
    ExpectMessage<ENeuroException>([&] { TGridMapNetwork map(2, s); }, message);
    TGridMapNetwork map(2, TGridMapSettings{});
    const std::string before = SavedBytes(map);
    ExpectMessage<ENeuroException>([&] { map.SetSettings(s); }, message);
    EXPECT_EQ(SavedBytes(map), before);
  }
  const std::string shape =
      "Grid map shape must hold at least one input and one node, and at most 2147483647 nodes and links.";
  ExpectMessage<ENeuroException>([] { TGridMapNetwork map(0, TGridMapSettings{}); }, shape);
  // 2^20 inputs times 2^20 nodes needs 2^40 links, past the 2147483647 the message names.
  ExpectMessage<ENeuroException>([] { TGridMapNetwork map(1 << 20, Grid(1 << 10, 1 << 10, TGridTopology::Hexagonal)); },
                                 shape);
  TGridMapNetwork map(2, TGridMapSettings{});
  ExpectMessage<ENeuroException>([&] { map.SetSettings(Grid(10, 11, TGridTopology::Hexagonal)); },
                                 "Grid map settings cannot change Rows or Columns.");
  // ThreadCount 0 is accepted when set and refused only when training starts.
  map.ThreadCount = 0;
  TNeuroPatterns rows = RandomRows(3, 2, 1, false);
  ExpectMessage<ENeuroException>([&] { map.Train(&rows); }, "Grid map needs a ThreadCount of at least 1.");
  // A two-input map has no input node 2; OutputNode(0) returns null instead of raising.
  ExpectMessage<ENeuroException>([&] { map.InputNode(2); }, InputNodeOutOfBoundsMessage);
  EXPECT_EQ(map.OutputNode(0), nullptr);
}

TEST(GridMapRefusals, RowsThatCannotBeMeasured) {
  TGridMapNetwork map(2, Grid(2, 2, TGridTopology::Rectangular));
  const std::string before = SavedBytes(map);
  const struct {
    std::vector<std::vector<double>> Rows;
    const char* Message;
  } cases[] = {
      {{{1, 2}, {1, 2, 3}}, "Pattern 1 has 3 input values; the map takes 2."},
      {{{1, 2}, {1, INFINITY}}, "Pattern 1 holds an infinite input value."},
      {{{NaN, NaN}}, "Pattern 0 holds no input value that is a number."},
  };
  for (const auto& c : cases) {
    TNeuroPatterns rows = Rows(c.Rows);
    // Train, QuantizationError and Initialise refuse with the same text and leave the saved bytes
    // as they were.
    ExpectMessage<ENeuroException>([&] { map.Train(&rows); }, c.Message);
    ExpectMessage<ENeuroException>([&] { map.QuantizationError(rows); }, c.Message);
    ExpectMessage<ENeuroException>([&] { map.Initialise(rows, TMapInitialisation::Pca); }, c.Message);
    EXPECT_EQ(SavedBytes(map), before);
  }
  TNeuroPatterns none;
  for (const auto& query : std::vector<std::function<void()>>{
           [&] { map.QuantizationError(none); }, [&] { map.TopographicError(none); },
           [&] { map.HitCounts(none); }, [&] { map.Initialise(none, TMapInitialisation::Sample); }}) {
    // Each query refuses an empty pattern set.
    ExpectMessage<ENeuroException>(query, "The pattern set is empty.");
  }
  ExpectMessage<ENeuroException>([&] { map.FindWinner(std::vector<double>{1.0}); },
                                 "The map takes 2 input values, not 1.");
  ExpectMessage<ENeuroException>([&] { map.Distances(std::vector<double>{1.0, -INFINITY}); },
                                 "The input vector holds an infinite input value.");
  ExpectMessage<ENeuroException>([&] { map.FindWinner(std::vector<double>{NaN, NaN}); },
                                 "The input vector holds no input value that is a number.");
  std::vector<TMapWinner> winners(2);
  // Three values cannot split into two rows of two.
  ExpectMessage<ENeuroException>([&] { map.FindWinners(std::vector<double>{1, 2, 3}, winners); },
                                 "The map takes 2 input values a row, not 3 values for 2 rows.");
  TNeuroPatterns two = RandomRows(2, 2, 1, false);
  ExpectMessage<ENeuroException>([&] { map.NodeClasses(two, std::vector<std::int32_t>{1}); },
                                 "One class per pattern: 2 patterns, 1 classes.");
  ExpectMessage<ENeuroException>([&] { map.NodeClasses(two, std::vector<std::int32_t>{1, -2}); },
                                 "A pattern's class must be -1 or more, not -2.");
  ExpectMessage<ENeuroException>([&] { map.NodeMeans(two, std::vector<double>{1, 2, 3}); },
                                 "One value per pattern: 2 patterns, 3 values.");
  // Plane 2 and node 4 are one past the last of two inputs and four nodes.
  EXPECT_THROW(map.ComponentPlane(2), ERangeError);
  EXPECT_THROW(map.Weight(4, 0), ERangeError);
  // Link 3 is node 1's second weight.
  map.Links[3]->Weight = NaN;
  ExpectMessage<ENeuroException>([&] { map.UMatrix(); }, "The map holds a weight that is not a finite number.");
  // The replaced node makes the queries refuse the map itself.
  ForceObjectPath(map);
  ExpectMessage<ENeuroException>(
      [&] { map.UMatrix(); },
      "The grid map's queries need the library's own map nodes and links, joined as the map builds them.");
}

// --- The file ---------------------------------------------------------------------

std::unique_ptr<TGridMapNetwork> SmallMap() {
  // A 1 x 2 hexagonal map of one input with fixed settings and weights 0.5 and -2.0; the byte
  // offsets below are worked for it.
  TGridMapSettings s = Grid(1, 2, TGridTopology::Hexagonal);
  s.Toroidal = false;
  s.Neighbourhood = TMapNeighbourhood::CutGaussian;
  s.Mode = TMapTrainingMode::Online;
  s.Shuffle = true;
  s.Rate = {TScheduleShape::Exponential, 0.5, 0.25};
  s.Radius = {TScheduleShape::InverseTime, 2.0, 1.0};
  s.EpochCount = 7;
  auto map = std::make_unique<TGridMapNetwork>(1, s);
  SetNode(*map, 0, {0.5});
  SetNode(*map, 1, {-2.0});
  return map;
}

TEST(GridMapFile, ExactBytesOfASmallMap) {
  auto owned = SmallMap();
  TGridMapNetwork& map = *owned;
  const std::string bytes = SavedBytes(map);
  using testing::DoubleAt;
  using testing::Int32At;
  // 55 bytes of settings, a 9-byte base header (kind and two counts), three 20-byte node records
  // and two 20-byte link records: 164 bytes.
  ASSERT_EQ(bytes.size(), 55u + 9u + 3u * 20u + 2u * 20u);
  EXPECT_EQ(bytes[0], 5);             // 0: kind
  EXPECT_EQ(Int32At(bytes, 1), 1);    // 1: rows
  EXPECT_EQ(Int32At(bytes, 5), 2);    // 5: columns
  EXPECT_EQ(bytes.substr(9, 5), std::string("\x01\x00\x02\x00\x01", 5));  // 9: hex, planar, cut, online, shuffled
  EXPECT_EQ(bytes[14], 1);            // 14: rate exponential
  EXPECT_EQ(DoubleAt(bytes, 15), 0.5);
  EXPECT_EQ(DoubleAt(bytes, 23), 0.25);
  EXPECT_EQ(bytes[31], 2);            // 31: radius inverse-time
  EXPECT_EQ(DoubleAt(bytes, 32), 2.0);
  EXPECT_EQ(DoubleAt(bytes, 40), 1.0);
  EXPECT_EQ(Int32At(bytes, 48), 7);   // 48: epochs
  EXPECT_EQ(bytes.substr(52, 3), std::string("\x00\x00\x00", 3));  // 52: steps, shuffled, radius as scheduled
  EXPECT_EQ(bytes[55], 5);            // 55: the base record's kind
  EXPECT_EQ(Int32At(bytes, 56), 3);   // 56: nodes: one input, two map nodes
  EXPECT_EQ(Int32At(bytes, 60), 2);   // 60: links
  // Node records start at 64, 20 bytes each, so the links start at 124.
  EXPECT_EQ(Int32At(bytes, 64), map.Nodes[0]->ID);  // 64: the input node's record
  // 124: the first link: ID, weight, source and destination IDs.
  EXPECT_EQ(Int32At(bytes, 124), map.Links[0]->ID);
  EXPECT_EQ(DoubleAt(bytes, 128), 0.5);
  EXPECT_EQ(Int32At(bytes, 136), map.Nodes[0]->ID);
  EXPECT_EQ(Int32At(bytes, 140), map.Nodes[1]->ID);
  // The second link starts at 144; its weight follows its 4-byte ID.
  EXPECT_EQ(DoubleAt(bytes, 148), -2.0);

  // The round trip: the same bytes, settings and dump.
  TMemoryStream stream(bytes);
  auto loaded = TGridMapNetwork::CreateFromStream(stream);
  EXPECT_EQ(SavedBytes(*loaded), bytes);
  EXPECT_EQ(loaded->Settings().Rate.Start, 0.5);
  EXPECT_EQ(loaded->InputCount(), 1);
  TMemoryStream a, b;
  map.Describe(a);
  loaded->Describe(b);
  EXPECT_EQ(a.DataString(), b.DataString());
  // One block per map node, ending in a blank line: this map's two nodes with weights 0.5 and -2.
  EXPECT_EQ(a.DataString(), "0 0  0.5  \r\n\r\n0 1  -2  \r\n\r\n");
  // Read as any file: the grid map, as its own class.
  auto any = CreateAnyNetworkFromBytes(bytes);
  EXPECT_STREQ(any->ClassName(), "TGridMapNetwork");
  EXPECT_STREQ(NetworkKindText(*any), "grid map");
  std::map<std::string, TFileFactValue> facts;
  // Facts are keyed by name here, so their order does not matter.
  for (const TFileFact& fact : NetworkFacts(*any)) facts[fact.Name] = fact.Value;
  EXPECT_EQ(facts["grid"], TFileFactValue(std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(facts["topology"], TFileFactValue(std::string("hexagonal")));
  EXPECT_EQ(facts["neighbourhood"], TFileFactValue(std::string("cut-gaussian")));
  EXPECT_EQ(facts["mode"], TFileFactValue(std::string("online")));
  EXPECT_EQ(facts["radius"], TFileFactValue(std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(facts["shuffle"], TFileFactValue(true));
  EXPECT_EQ(facts["rateSchedule"], TFileFactValue(std::string("exponential")));
  EXPECT_EQ(facts["radiusSchedule"], TFileFactValue(std::string("inverse-time")));
  EXPECT_EQ(facts["gridDistance"], TFileFactValue(std::string("steps")));
  EXPECT_EQ(facts["drawWithReplacement"], TFileFactValue(false));
  EXPECT_EQ(facts["halfRadiusBelowOne"], TFileFactValue(false));
  EXPECT_EQ(facts["nodes"], TFileFactValue(std::int64_t{3}));
  // A file cut short is named as this kind's.
  EXPECT_EQ(ReadFileContents(bytes.substr(0, 100)).Problem,
            "truncated at byte 100 (a grid map record that needs more bytes than the file holds)");
}

TEST(GridMapFile, CentresDistanceInItsByte) {
  auto map = SmallMap();
  const std::string steps = SavedBytes(*map);
  TGridMapSettings s = map->Settings();
  s.GridDistance = TMapGridDistance::Centres;
  map->SetSettings(s);
  const std::string centres = SavedBytes(*map);
  // Only byte 52 changes: centres (1).
  std::string expected = steps;
  // Byte 52 holds the grid distance: 0 for steps, 1 for centres.
  expected[52] = 1;
  EXPECT_EQ(centres, expected);
  TMemoryStream stream(centres);
  EXPECT_EQ(TGridMapNetwork::CreateFromStream(stream)->Settings().GridDistance, TMapGridDistance::Centres);
  TMemoryStream old(steps);
  EXPECT_EQ(TGridMapNetwork::CreateFromStream(old)->Settings().GridDistance, TMapGridDistance::Steps);
  // Only 0 and 1 are read at byte 52; 2, 0x11 and 0xff are all refused.
  for (const char byte : {'\x02', '\x11', '\xff'}) {
    std::string damaged = steps;
    damaged[52] = byte;
    TMemoryStream bad(damaged);
    EXPECT_THROW(TGridMapNetwork::CreateFromStream(bad), ENeuroException) << int(byte);
  }
}

TEST(GridMapFile, DrawnRowsAndTheHalfRadiusInTheirBytes) {
  auto map = SmallMap();
  const std::string before = SavedBytes(*map);
  TGridMapSettings s = map->Settings();
  s.HalfRadiusBelowOne = true;
  s.DrawWithReplacement = true;
  map->SetSettings(s);
  const std::string after = SavedBytes(*map);
  std::string expected = before;
  expected[53] = 1;  // rows drawn with replacement
  expected[54] = 1;  // a radius below 1 used as 0.5
  EXPECT_EQ(after, expected);
  TMemoryStream stream(after);
  const auto loaded = TGridMapNetwork::CreateFromStream(stream);
  EXPECT_TRUE(loaded->Settings().HalfRadiusBelowOne);
  EXPECT_TRUE(loaded->Settings().DrawWithReplacement);
  EXPECT_EQ(SavedBytes(*loaded), after);
  // A 2 is refused in either flag byte.
  for (const std::size_t at : {53u, 54u}) {
    std::string damaged = before;
    damaged[at] = 2;
    TMemoryStream bad(damaged);
    EXPECT_THROW(TGridMapNetwork::CreateFromStream(bad), ENeuroException) << at;
  }
}

TEST(GridMapFile, DamageLeavesTheMapAsItWas) {
  const std::string bytes = SavedBytes(*SmallMap());
  TGridMapNetwork target(2, Grid(2, 3, TGridTopology::Rectangular));
  const std::string before = SavedBytes(target);
  // Loads into an existing 2 x 3 map of two inputs, checks its saved bytes are unchanged whether
  // or not the load raised, and returns whether it raised.
  auto refused = [&](const std::string& damaged) {
    TMemoryStream stream(damaged);
    bool raised = false;
    try {
      target.LoadFromStream(stream);
    } catch (const Exception&) {
      raised = true;
    }
    EXPECT_EQ(SavedBytes(target), before);
    return raised;
  };
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // Every prefix must be refused and leave the target as it was.
    ASSERT_TRUE(refused(bytes.substr(0, size))) << "cut at " << size;
  }
  const struct {
    std::size_t Offset;
    char Byte;
  } flips[] = {{0, 2}, {9, 2}, {10, 2}, {11, 4}, {12, 2}, {13, 2}, {14, 3}, {31, 9}, {52, 2}, {53, 2}, {54, 2},
               {55, 2}, {4, 0x40}, {59, 0x7f}, {63, 0x10}, {51, static_cast<char>(0x80)}};
  for (const auto& flip : flips) {
    std::string damaged = bytes;
    damaged[flip.Offset] = flip.Byte;
    EXPECT_TRUE(refused(damaged)) << "byte " << flip.Offset;
  }
  // A negative schedule value.
  std::string negative = bytes;
  // Byte 22 lies within the rate's start value, bytes 15 to 22.
  negative[22] = static_cast<char>(0xbf);
  EXPECT_TRUE(refused(negative));
}

TEST(GridMapFile, TheOtherKindsAndThisOneRefuseEachOther) {
  const std::string ours = SavedBytes(*SmallMap());
  TAdalineNetwork adaline(2, 0.1);
  TSelfOrganizingNetwork son(2, 2, 2, 0.5, 0.1, 1, 2, 3);
  TBackpropagationNetwork bp(3, 0.5, 0.9, {2, 2, 1});
  TBidirectionalAssociativeMemoryNetwork bam(3, 2);
  for (const std::string& other : {SavedBytes(adaline), SavedBytes(son), SavedBytes(bp), SavedBytes(bam)}) {
    TMemoryStream stream(other);
    // The other kinds' records are refused with exactly the format message.
    ExpectMessage<ENeuroException>([&] { TGridMapNetwork::CreateFromStream(stream); }, InvalidFormatMessage);
  }
  auto refuses = [&](auto& network) {
    TMemoryStream stream(ours);
    // The other classes refuse the grid map's record; any Exception passes.
    EXPECT_THROW(network.LoadFromStream(stream), Exception);
  };
  refuses(adaline);
  refuses(son);
  refuses(bp);
  refuses(bam);
}

}  // namespace
}  // namespace lumivex

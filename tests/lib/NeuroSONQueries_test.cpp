// The self-organizing map's queries that change nothing: the winner, the
// quantization and topographic errors, the U-matrix, the hits and the
// classes by majority.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;

// Everything a query could change: the record, the dump, the winner and
// the map nodes' values.
std::string State(TSelfOrganizingNetwork& map) {
  std::string state = SavedBytes(map) + map.DescribeToString();
  for (const std::int32_t field : {map.WinnerRow, map.WinnerColumn}) state.append(std::to_string(field)).append(",");
  for (const auto& node : map.Grid.Cells()) {
    state.append(std::to_string(std::bit_cast<std::uint64_t>(node->Value))).append(",");
  }
  return state;
}

// A map of one input whose node (r, c) has weight grid[r][c].
std::unique_ptr<TSelfOrganizingNetwork> MapOfWeights(
    const std::vector<std::vector<double>>& grid, std::int32_t inputs = 1) {
  const auto rows = static_cast<std::int32_t>(grid.size());
  const auto columns = static_cast<std::int32_t>(grid[0].size()) / inputs;
  auto map = std::make_unique<TSelfOrganizingNetwork>(inputs, rows, columns, 0.5, 0.1, 1, 10, 10);
  std::size_t j = 0;
  for (const auto& row : grid) {
    for (const double weight : row) map->Links[j++]->Weight = weight;
  }
  return map;
}

TNeuroPatterns PatternsOf(const std::vector<std::vector<double>>& inputs) {
  TNeuroPatterns set;
  for (const auto& values : inputs) {
    auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(values.size()), 0);
    for (std::size_t k = 0; k < values.size(); ++k) pattern->SetInput(static_cast<std::int32_t>(k), values[k]);
    set.Add(std::move(pattern));
  }
  return set;
}

TEST(MapQueries, WinnerIsComputesWinnerAndDistance) {
  struct TShape {
    std::int32_t Inputs, Rows, Columns;
  };
  const TShape shapes[] = {{2, 10, 10}, {5, 4, 7}, {3, 1, 6}, {1, 1, 1}};
  std::mt19937_64 generator(31);
  std::uniform_real_distribution<double> value(-0.5, 1.5);
  RandSeed(8);
  for (const TShape& shape : shapes) {
    TSelfOrganizingNetwork map(shape.Inputs, shape.Rows, shape.Columns, 0.5, 0.01, 2, 5, 10);
    // Trained a little, so that winners spread over the grid.
    TNeuroPatterns set(30, shape.Inputs, 0);
    for (std::int32_t p = 0; p < 30; ++p) {
      for (std::int32_t k = 0; k < shape.Inputs; ++k) set.Pattern(p)->SetInput(k, value(generator));
    }
    map.Train(&set);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<double> inputs(static_cast<std::size_t>(shape.Inputs));
      for (double& x : inputs) x = value(generator);
      const std::string before = State(map);
      const TMapWinner winner = map.FindWinner(inputs);
      ASSERT_EQ(State(map), before);
      for (std::int32_t k = 0; k < shape.Inputs; ++k) map.InputNode(k)->SetValue(inputs[static_cast<std::size_t>(k)]);
      map.Compute();
      ASSERT_EQ(winner.Row, map.WinnerRow) << shape.Rows << "x" << shape.Columns << " trial " << trial;
      ASSERT_EQ(winner.Column, map.WinnerColumn);
      ASSERT_EQ(winner.Distance, map.GridNode(winner.Row, winner.Column)->Value);
    }
  }
}

// One input on a 3 x 3 grid, every node at 100 but three:
//   0   100 100
//   100 2   100
//   100 100 1
const std::vector<std::vector<double>> Diagonal = {{0, 100, 100}, {100, 2, 100}, {100, 100, 1}};

TEST(MapQueries, HandWorkedWinnersAndErrors) {
  const auto map = MapOfWeights(Diagonal);
  // 0.5 lies as near (0, 0) as (2, 2): the first in row-major order wins.
  const TMapWinner tie = map->FindWinner(std::vector<double>{0.5});
  EXPECT_EQ(tie.Row, 0);
  EXPECT_EQ(tie.Column, 0);
  EXPECT_EQ(tie.Distance, 0.5);
  // Winner and second-best, and whether they are neighbours (8 around):
  //   0.25: (0,0) 0.25, (2,2) 0.75      2 rows apart    -> counted
  //   1.75: (1,1) 0.25, (2,2) 0.75      diagonal        -> not counted
  //   0.5:  (0,0) 0.5,  (2,2) 0.5 (tie) 2 rows apart    -> counted
  //   2.5:  (1,1) 0.5,  (2,2) 1.5       diagonal        -> not counted
  const TNeuroPatterns set = PatternsOf({{0.25}, {1.75}, {0.5}, {2.5}});
  EXPECT_EQ(map->TopographicError(set), 0.5);
  // (0.25 + 0.25 + 0.5 + 0.5) / 4
  EXPECT_EQ(map->QuantizationError(set), 0.375);

  // Two inputs: the distance is Euclidean, not squared. Nodes (0, 0) and
  // (3, 4); the input (6, 8) is 10 from the first and 5 from the second.
  const auto pair = MapOfWeights({{0, 0, 3, 4}}, 2);
  const TMapWinner winner = pair->FindWinner(std::vector<double>{6, 8});
  EXPECT_EQ(winner.Row, 0);
  EXPECT_EQ(winner.Column, 1);
  EXPECT_EQ(winner.Distance, 5.0);
  EXPECT_EQ(pair->UMatrix(), (std::vector<double>{5.0, 5.0}));
  // A map of one node has no second-best node: no pattern counts.
  EXPECT_EQ(MapOfWeights({{7}})->TopographicError(PatternsOf({{100}})), 0.0);
}

TEST(MapQueries, HandWorkedUMatrix) {
  // The mean distance to the nodes above, below, left and right that exist.
  const std::vector<double> expected = {
      (100.0 + 100.0) / 2, (98.0 + 100.0 + 0.0) / 3, (0.0 + 0.0) / 2,
      (100.0 + 0.0 + 98.0) / 3, (98.0 + 98.0 + 98.0 + 98.0) / 4, (0.0 + 99.0 + 98.0) / 3,
      (0.0 + 0.0) / 2, (98.0 + 0.0 + 99.0) / 3, (99.0 + 99.0) / 2};
  EXPECT_EQ(MapOfWeights(Diagonal)->UMatrix(), expected);
  EXPECT_EQ(MapOfWeights({{4}})->UMatrix(), std::vector<double>{0.0});
  TSelfOrganizingNetwork empty(2, 5, 0, 0.5, 0.1, 1, 10, 10);
  EXPECT_TRUE(empty.UMatrix().empty());
}

// On Diagonal: the winner of each pattern, and the classes it votes for.
//   (0, 0): 0.1 (class 1), 0.2 (0), 0.3 (1), 0.4 (0), and 0.5, as near (2, 2),
//           the first in row-major order (2)  -> 1 and 0 twice each: 0, the lowest
//   (1, 1): 2.1 (2), 1.9 (none)               -> 2
//   (2, 2): 0.9 (none), 1.2 (3), 1.1 (3), 0.95 (1) -> 3, though 1 is lower
TEST(MapQueries, HitsAndClassesByMajority) {
  const auto map = MapOfWeights(Diagonal);
  const TNeuroPatterns set = PatternsOf({{0.1}, {0.2}, {0.3}, {0.4}, {0.5}, {2.1}, {1.9}, {0.9}, {1.2}, {1.1}, {0.95}});
  const std::vector<std::int32_t> classes = {1, 0, 1, 0, 2, 2, -1, -1, 3, 3, 1};
  const std::string before = State(*map);
  EXPECT_EQ(map->HitCounts(set), (std::vector<std::int32_t>{5, 0, 0, 0, 2, 0, 0, 0, 4}));
  EXPECT_EQ(map->NodeClasses(set, classes), (std::vector<std::int32_t>{0, -1, -1, -1, 2, -1, -1, -1, 3}));
  EXPECT_EQ(State(*map), before);
  // A node that wins only patterns of no known class has none.
  const std::vector<std::int32_t> unknown(11, -1);
  EXPECT_EQ(map->NodeClasses(set, unknown), std::vector<std::int32_t>(9, -1));
}

// Compute only takes a node below 2147483647 and otherwise keeps the
// previous winner; the query always gives the nearest node.
TEST(MapQueries, FarInputsStillFindTheNearestNode) {
  const auto map = MapOfWeights({{0, 1}});
  const std::vector<double> far{5e9};
  const TMapWinner winner = map->FindWinner(far);
  EXPECT_EQ(winner.Column, 1);
  EXPECT_EQ(winner.Distance, 5e9 - 1);
  map->InputNode(0)->SetValue(far[0]);
  map->Compute();
  EXPECT_EQ(map->WinnerColumn, 0);
}

TEST(MapQueries, BadInputsAndMapsRaise) {
  const auto map = MapOfWeights(Diagonal);
  const double inf = std::numeric_limits<double>::infinity();
  const auto expectError = [](const std::function<void()>& query, const std::string& message) {
    try {
      query();
      ADD_FAILURE() << message;
    } catch (const ENeuroException& error) {
      EXPECT_EQ(error.what(), message);
    }
  };
  expectError([&] { map->FindWinner(std::vector<double>{1, 2}); },
              "The map takes 1 input values, not 2.");
  expectError([&] { map->FindWinner(std::vector<double>{std::nan("")}); },
              "The input vector holds an input value that is not a finite number.");
  expectError([&] { map->QuantizationError(PatternsOf({{1}, {1, 2}})); },
              "Pattern 1 has 2 input values; the map takes 1.");
  expectError([&] { map->TopographicError(PatternsOf({{1}, {inf}})); },
              "Pattern 1 holds an input value that is not a finite number.");
  expectError([&] { map->QuantizationError(TNeuroPatterns()); }, "The pattern set is empty.");
  expectError([&] { map->HitCounts(PatternsOf({{1}, {1, 2}})); }, "Pattern 1 has 2 input values; the map takes 1.");
  const std::vector<std::int32_t> one = {0}, below = {0, -2};
  expectError([&] { map->NodeClasses(PatternsOf({{1}, {2}}), one); }, "One class per pattern: 2 patterns, 1 classes.");
  expectError([&] { map->NodeClasses(PatternsOf({{1}, {2}}), below); }, "A pattern's class must be -1 or more, not -2.");
  TSelfOrganizingNetwork empty(1, 0, 3, 0.5, 0.1, 1, 10, 10);
  expectError([&] { empty.FindWinner(std::vector<double>{1}); }, "The map has no nodes.");
  expectError([&] { empty.TopographicError(PatternsOf({{1}})); }, "The map has no nodes.");

  const auto nanWeight = MapOfWeights({{0, std::nan("")}});
  expectError([&] { nanWeight->UMatrix(); }, "The map holds a weight that is not a finite number.");
  // A link added by hand: Compute would see it, the weights alone do not say it.
  const auto rewired = MapOfWeights({{0, 1}});
  TSelfOrganizingLink extra;
  rewired->InputNode(0)->Connect(rewired->GridNode(0, 1), &extra);
  expectError([&] { rewired->FindWinner(std::vector<double>{1}); },
              "The map's queries need the library's own map nodes and links, joined as the map "
              "builds them.");
}

TEST(MapQueries, FourThreadsOverOneMap) {
  RandSeed(3);
  TSelfOrganizingNetwork map(4, 6, 6, 0.5, 0.01, 2, 5, 10);
  std::mt19937_64 generator(5);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  TNeuroPatterns set(50, 4, 0);
  for (std::int32_t p = 0; p < 50; ++p) {
    for (std::int32_t k = 0; k < 4; ++k) set.Pattern(p)->SetInput(k, value(generator));
  }
  const double quantization = map.QuantizationError(set);
  const double topographic = map.TopographicError(set);
  const std::vector<double> heights = map.UMatrix();
  std::vector<std::int32_t> classes(50);
  for (std::int32_t p = 0; p < 50; ++p) classes[static_cast<std::size_t>(p)] = p % 3;
  const std::vector<std::int32_t> hits = map.HitCounts(set);
  const std::vector<std::int32_t> majority = map.NodeClasses(set, classes);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 10; ++round) {
        if (map.QuantizationError(set) != quantization || map.TopographicError(set) != topographic ||
            map.UMatrix() != heights || map.HitCounts(set) != hits || map.NodeClasses(set, classes) != majority) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace lumivex

/*
 * Tests a self-organizing map built from a count of input nodes and a grid of map nodes, with one
 * link from every input to every map node, each weight drawn from the seeded random source.
 * Compute measures each map node's Euclidean distance to the input values and records the nearest
 * cell as the winner. Learn then moves the weights of a square of cells around that winner toward
 * the input. EpochDone and Train advance a linear learning-rate schedule and a shrinking radius.
 * The file record is checked by byte offset, through save and reload, and against truncated or
 * inconsistent bytes. The helpers write weights and input values straight into public fields, so
 * each test sets exactly the state the method under test reads.
 */
#include "NeuroSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::DoubleAt;
using testing::Int32At;
using testing::SavedBytes;

using TCell = std::pair<std::int32_t, std::int32_t>;

// A map with the parameters clustermap uses, on any shape.
std::unique_ptr<TSelfOrganizingNetwork> MakeMap(std::int32_t inputs, std::int32_t rows,
                                               std::int32_t columns) {
  // The trailing arguments are the initial rate 0.7, the final rate 0.01, the starting radius 5,
  // the radius period 200 and 1000 epochs. The record layout test reads them back in this order at
  // offsets 0 to 24.
  return std::make_unique<TSelfOrganizingNetwork>(inputs, rows, columns, 0.7, 0.01, 5, 200, 1000);
}

// Gives every map node the same weight vector.
void SetAllWeights(TSelfOrganizingNetwork& map, const std::vector<double>& weights) {
  // Links run in (row, column, input) order, and NodeCount equals the input count, so j %
  // NodeCount is the link's input index. With 2 inputs, link 5 is cell 2's input-1 link and takes
  // weights[1].
  for (std::int32_t j = 0; j < map.LinkCount; ++j) {
    map.Links[j]->SetWeight(weights[static_cast<std::size_t>(j % map.NodeCount)]);
  }
}

// Sets one cell's in-links in input order, so weights needs at least as many entries as the map
// has inputs.
void SetNodeWeights(TSelfOrganizingNetwork& map, TCell cell, const std::vector<double>& weights) {
  TSelfOrganizingNode* node = map.GridNode(cell.first, cell.second);
  for (std::int32_t k = 0; k < node->InLinks.Count(); ++k) {
    node->InLinks.Items(k)->SetWeight(weights[static_cast<std::size_t>(k)]);
  }
}

// Writes values into input nodes 0 to size - 1. A longer vector would reach InputNode with an
// index out of range, which throws.
void SetInputValues(TSelfOrganizingNetwork& map, const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    map.InputNode(static_cast<std::int32_t>(k))->SetValue(values[k]);
  }
}

// Snapshots weights in Links order, so index (r x columns + c) x inputs + k is cell (r, c)'s link
// from input k.
std::vector<double> Weights(const TSelfOrganizingNetwork& map) {
  std::vector<double> weights;
  for (const auto& link : map.Links) weights.push_back(link->Weight);
  return weights;
}

TEST(SelfOrganizingNetwork, TwoInputsOnTenByTenGrid) {
  RandSeed(11);
  auto map = MakeMap(2, 10, 10);
  EXPECT_STREQ(map->ClassName(), "TSelfOrganizingNetwork");
  // NodeCount counts only the input nodes; the 100 map nodes live in Grid, and 200 links are 2
  // inputs x 100 cells.
  EXPECT_EQ(map->NodeCount, 2);
  EXPECT_EQ(map->LinkCount, 200);
  EXPECT_EQ(map->Grid.size(), 10);
  EXPECT_EQ(map->NetworkKind(), 2);
  EXPECT_EQ(map->InputCount(), 2);
  EXPECT_EQ(map->OutputCount(), 0);
  // With no output nodes, OutputNode answers null rather than throwing as InputNode does.
  EXPECT_EQ(map->OutputNode(0), nullptr);
  EXPECT_EQ(map->LastOutputNode(), nullptr);
  EXPECT_EQ(map->InputNode(1), map->Nodes[1].get());
  // -1 and 2 lie just outside the valid indices 0 and 1. The inner catch checks the message and
  // rethrows, so EXPECT_THROW still sees the exception type.
  for (std::int32_t bad : {-1, 2}) {
    EXPECT_THROW(
        try { map->InputNode(bad); } catch (const ENeuroException& e) {
          EXPECT_STREQ(e.what(), "InputNode index out of bounds.");
          throw;
        },
        ENeuroException);
  }
  for (std::int32_t k = 0; k < 2; ++k) {
    EXPECT_STREQ(map->Nodes[k]->ClassName(), "TInputNeuroNode");
    // Each input node feeds every one of the 100 cells.
    EXPECT_EQ(map->Nodes[k]->OutLinks.Count(), 100);
  }
  // Links ordered by (row, column, input); each map node has one in-link
  // per input, in input order, with a weight in [0, 1).
  std::size_t j = 0;
  for (std::int32_t r = 0; r < 10; ++r) {
    for (std::int32_t c = 0; c < 10; ++c) {
      TSelfOrganizingNode* node = map->GridNode(r, c);
      EXPECT_STREQ(node->ClassName(), "TSelfOrganizingNode");
      ASSERT_EQ(node->InLinks.Count(), 2);
      for (std::int32_t k = 0; k < 2; ++k, ++j) {
        TCustomNeuroLink* link = node->InLinks.Items(k);
        EXPECT_EQ(link, map->Links[j].get());
        EXPECT_STREQ(link->ClassName(), "TSelfOrganizingLink");
        EXPECT_EQ(link->Source, map->Nodes[k].get());
        EXPECT_EQ(link->Dest, node);
        EXPECT_GE(link->Weight, 0.0);
        EXPECT_LT(link->Weight, 1.0);
      }
    }
  }
}

TEST(SelfOrganizingNetwork, GridIsIndexedRowThenColumn) {
  // 2 rows of 3 columns: node (r, c) is the (3r + c)-th map node made, and
  // its k-th in-link comes from input k.
  auto map = MakeMap(2, 2, 3);
  ASSERT_EQ(map->Grid.size(), 2);
  const std::int32_t first = map->ID + 3;  // the network, then two input nodes
  for (std::int32_t r = 0; r < 2; ++r) {
    ASSERT_EQ(map->Grid[r].size(), 3);
    for (std::int32_t c = 0; c < 3; ++c) {
      TSelfOrganizingNode* node = map->Grid[r][c];
      EXPECT_EQ(node->ID, first + 3 * r + c) << r << "," << c;
      EXPECT_EQ(node, map->GridNode(r, c));
      // Cell (1, 2) is the sixth map node, so its input-1 link is Links[2 x 5 + 1] = Links[11].
      EXPECT_EQ(node->InLinks.Items(1), map->Links[2 * (3 * r + c) + 1].get());
    }
  }
}

TEST(SelfOrganizingNetwork, IdentifiersFollowCreationOrder) {
  auto map = MakeMap(2, 2, 2);
  const std::int32_t node0 = map->ID;
  // Node and link identifiers advance separately. The map nodes stay consecutive from node0 + 3
  // even though each node's links are made right after it.
  const std::int32_t link0 = map->Links[0]->ID;
  EXPECT_EQ(map->Nodes[0]->ID, node0 + 1);
  EXPECT_EQ(map->Nodes[1]->ID, node0 + 2);
  // Per map node in row-major order: the node, then its links.
  for (std::int32_t cell = 0; cell < 4; ++cell) {
    EXPECT_EQ(map->GridNode(cell / 2, cell % 2)->ID, node0 + 3 + cell);
    EXPECT_EQ(map->Links[2 * cell]->ID, link0 + 2 * cell);
    EXPECT_EQ(map->Links[2 * cell + 1]->ID, link0 + 2 * cell + 1);
  }
}

TEST(SelfOrganizingLink, DrawsTwiceAndKeepsTheSecondDraw) {
  RandSeed(42);
  RandomDouble();
  const double second = RandomDouble();
  const double third = RandomDouble();
  RandSeed(42);
  // Making one link consumes exactly two draws: the weight equals the second draw, and the next
  // free draw is the third.
  TSelfOrganizingLink link;
  EXPECT_EQ(link.Weight, second);  // RandomRange(0, 1) is the draw itself
  EXPECT_EQ(RandomDouble(), third);
}

TEST(SelfOrganizingNetwork, ConstructorRefusesShapesItCannotBuild) {
  struct TCase {
    std::int32_t Inputs, Rows, Columns;
  };
  // 0 inputs on 65536 x 65536 gives 2^32 cells, past 32 bits. 3 inputs on 1000 x 1000000 gives 1e9
  // cells, which fit in int32, but 3e9 links, which do not.
  for (const TCase& c : {TCase{-1, 2, 2}, TCase{2, -1, 2}, TCase{2, 2, -1},
                         TCase{0, 65536, 65536}, TCase{3, 1000, 1000000}}) {
    SCOPED_TRACE(std::to_string(c.Inputs) + " " + std::to_string(c.Rows) + " " +
                 std::to_string(c.Columns));
    EXPECT_THROW(MakeMap(c.Inputs, c.Rows, c.Columns), ENeuroException);
  }
}

TEST(SelfOrganizingNode, ComputeIsTheDistanceAndLearnMovesTowardsTheInput) {
  auto map = MakeMap(2, 1, 1);
  SetAllWeights(*map, {0.5, 0.0});
  SetInputValues(*map, {1.0, 2.0});
  TSelfOrganizingNode* node = map->GridNode(0, 0);
  node->Compute();
  EXPECT_EQ(node->Value, std::sqrt(0.25 + 4.0));  // (1 - 0.5)^2 + (2 - 0)^2

  // Learn moves each in-link weight by rate x (input - weight).
  node->SetLearningRate(0.5);
  node->Learn();
  EXPECT_EQ(map->Links[0]->Weight, 0.75);  // 0.5 + 0.5 x (1 - 0.5)
  EXPECT_EQ(map->Links[1]->Weight, 1.0);   // 0 + 0.5 x (2 - 0)

  // A node with no in-links computes a distance of zero, overwriting the 3.0 set beforehand.
  TSelfOrganizingNode lonely;
  lonely.Value = 3.0;
  lonely.Compute();
  EXPECT_EQ(lonely.Value, 0.0);
}

TEST(SelfOrganizingNetwork, WinnerIsTheNearestNodeAndTiesGoToTheFirst) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<TCell, std::vector<double>>> Weights;  // over a base of 0.5, 0.5
    std::vector<double> Input;
    TCell Winner;
  };
  // In the tie case, (1, 2) is cell 5 and (2, 0) is cell 6 in row-major order, so (1, 2) wins with
  // an equal distance of zero. Every other node sits at 0.5, 0.5 and is farther from the input.
  const std::vector<TCase> cases = {
      {"all equal", {}, {0.1, 0.9}, {0, 0}},
      {"one nearest", {{{2, 1}, {0.1, 0.9}}}, {0.1, 0.85}, {2, 1}},
      {"tie in row-major order", {{{2, 0}, {0.2, 0.2}}, {{1, 2}, {0.2, 0.2}}}, {0.2, 0.2}, {1, 2}},
      // No distance below 2147483647: the winner of the last Compute stays.
      {"all too far", {{{2, 1}, {0.1, 0.9}}}, {3e9, 0.0}, {1, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto map = MakeMap(2, 3, 3);
    SetAllWeights(*map, {0.5, 0.5});
    for (const auto& [cell, weights] : c.Weights) SetNodeWeights(*map, cell, weights);
    // The winner and Value are preset so the test can show two things: Compute keeps a stale
    // winner when no distance qualifies, and Compute never writes the network's own Value.
    map->WinnerRow = 1;
    map->WinnerColumn = 1;
    map->Value = 7.0;
    SetInputValues(*map, c.Input);
    map->Compute();
    EXPECT_EQ(TCell(map->WinnerRow, map->WinnerColumn), c.Winner);
    EXPECT_EQ(map->Value, 7.0);
  }
}

TEST(SelfOrganizingNetwork, LearnTrainsTheClippedSquareAroundTheWinner) {
  struct TCase {
    TCell Winner;
    std::int32_t Radius;
    std::int32_t RowLow, RowHigh, ColLow, ColHigh;
  };
  // For winner (3, 8) with radius 2, the square is rows 1 to 5 and columns 6 to 10, clipped to 9
  // at the grid's edge. Radius 20 covers the whole 10 x 10 grid, and radius 0 covers only the
  // winner.
  for (const TCase& c : {TCase{{0, 0}, 5, 0, 5, 0, 5}, TCase{{9, 9}, 5, 4, 9, 4, 9},
                         TCase{{3, 8}, 2, 1, 5, 6, 9}, TCase{{4, 6}, 0, 4, 4, 6, 6},
                         TCase{{4, 6}, 20, 0, 9, 0, 9}}) {
    SCOPED_TRACE(std::to_string(c.Winner.first) + "," + std::to_string(c.Winner.second) +
                 " radius " + std::to_string(c.Radius));
    auto map = MakeMap(2, 10, 10);
    // Every initial weight lies in [0, 1), so each trained link moves by a nonzero amount and a
    // changed weight marks a trained cell.
    SetInputValues(*map, {5.0, -5.0});  // far from every weight
    const std::vector<double> before = Weights(*map);
    map->WinnerRow = c.Winner.first;
    map->WinnerColumn = c.Winner.second;
    map->Neighborhood = c.Radius;
    map->CurrentLearningRate = 0.25;
    map->Learn();
    const std::vector<double> after = Weights(*map);
    for (std::int32_t r = 0; r < 10; ++r) {
      for (std::int32_t c2 = 0; c2 < 10; ++c2) {
        const bool inside = r >= c.RowLow && r <= c.RowHigh && c2 >= c.ColLow && c2 <= c.ColHigh;
        // This is the index of cell (r, c2)'s input-0 link in the Weights snapshot.
        const std::size_t j = static_cast<std::size_t>((r * 10 + c2) * 2);
        EXPECT_EQ(after[j] != before[j], inside) << r << "," << c2;
        // Learn writes LearningRate on every map node: the current rate inside the square and 0
        // outside it, so the nodes outside stay put.
        EXPECT_EQ(map->GridNode(r, c2)->LearningRate, inside ? 0.25 : 0.0) << r << "," << c2;
      }
    }
  }
}

TEST(SelfOrganizingNetwork, RadiusZeroWithRateOneCopiesTheInputIntoTheWinner) {
  auto map = MakeMap(2, 4, 4);
  SetInputValues(*map, {0.3, 0.6});
  map->Neighborhood = 0;
  map->CurrentLearningRate = 1.0;
  map->Compute();
  const std::vector<double> before = Weights(*map);
  map->Learn();
  // Compute picked this winner from the random weights. With radius 0 and rate 1, Learn sets its
  // two weights to the inputs and leaves the other 30 links unchanged.
  TSelfOrganizingNode* winner = map->GridNode(map->WinnerRow, map->WinnerColumn);
  EXPECT_DOUBLE_EQ(winner->InLinks.Items(0)->Weight, 0.3);
  EXPECT_DOUBLE_EQ(winner->InLinks.Items(1)->Weight, 0.6);
  std::int32_t changed = 0;
  const std::vector<double> after = Weights(*map);
  for (std::size_t j = 0; j < after.size(); ++j) changed += after[j] != before[j] ? 1 : 0;
  EXPECT_EQ(changed, 2);
}

TEST(SelfOrganizingNetwork, ScheduleFallsLinearlyAndShrinksTheRadius) {
  auto map = MakeMap(2, 2, 2);
  // radius[k] is read before the k-th EpochDone call. The table below shows it falls by one every
  // 200 epochs, first at epoch 200, and is 0 in epoch 1000.
  std::vector<std::int32_t> radius(1001);  // radius trained with in epoch k
  std::vector<double> rate(1001);          // rate after epoch k
  EXPECT_EQ(map->CurrentLearningRate, 0.7);
  for (std::int32_t k = 1; k <= 1000; ++k) {
    radius[static_cast<std::size_t>(k)] = map->Neighborhood;
    map->EpochDone(0);
    rate[static_cast<std::size_t>(k)] = map->CurrentLearningRate;
  }
  // The exact value rounded once: the end of the line
  // is the final rate itself (bits 3f847ae147ae147b, where the rate worked
  // in doubles gives 3f847ae147ae1480), and midway is the midpoint rounded
  // once. Epoch 1 has no exact double form to compare with.
  EXPECT_NEAR(rate[1], 0.7 - 0.69 / 1000, 1e-15);
  // Halfway through the 1000 epochs, the rate sits midway between 0.7 and 0.01.
  EXPECT_EQ(rate[500], (0.7 + 0.01) / 2);
  std::uint64_t bits = 0;
  // Copies the double's bits into an integer, so the comparison is exact to the last bit.
  std::memcpy(&bits, &rate[1000], sizeof bits);
  EXPECT_EQ(bits, 0x3f847ae147ae147bu);
  EXPECT_EQ(rate[1000], 0.01);
  for (const auto& [epoch, expected] : std::vector<std::pair<std::size_t, std::int32_t>>{
           {1, 5}, {199, 5}, {200, 4}, {399, 4}, {400, 3}, {600, 2}, {800, 1}, {999, 1},
           {1000, 0}}) {
    EXPECT_EQ(radius[epoch], expected) << "epoch " << epoch;
  }
  EXPECT_EQ(map->Epoch, 1000);
  EXPECT_EQ(map->Neighborhood, 0);

  // Epoch is never reset: a second Train (of an empty set, which still ends
  // EpochCount epochs) carries the line on past the final rate.
  TNeuroPatterns none;
  map->Train(&none);
  EXPECT_EQ(map->Epoch, 2000);
  // The radius stays at 0 as Epoch passes 1000; only the rate keeps following the line.
  EXPECT_EQ(map->Neighborhood, 0);
  // 0.7 - 2 x (0.7 - 0.01) exactly, rounded once.
  EXPECT_EQ(map->CurrentLearningRate, 2 * 0.01 - 0.7);
}

// Expected values: initial - (epoch / count) (initial - final) in exact
// rational arithmetic (Python's fractions), rounded to the nearest double.
// The rows after the first three are ones where the rate worked in doubles
// is a unit or more off; the last two reach past the line's ends.
TEST(SelfOrganizingNetwork, ScheduleIsTheExactRateRoundedOnce) {
  struct TCase {
    double Initial, Final;
    std::int32_t Epoch, Count;
    double Expected;
  };
  const TCase cases[] = {
      {0.7, 0.01, 1000, 1000, 0x1.47ae147ae147bp-7},  // 0.01
      {0.7, 0.01, 0, 1000, 0x1.6666666666666p-1},     // 0.7
      {0.5, 0.1, 1, 5, 0x1.ae147ae147ae1p-2},         // 0.42
      {0.5, 0.001, 61, 77, 0x1.accda6af9896ep-4},     // doubles: ...66
      {0.1, 0.01, 931, 1000, 0x1.0995aaf78fef0p-6},   // doubles: 0.01620999999999999
      {0.3, 0.05, 99, 300, 0x1.bd70a3d70a3d7p-3},     // 0.2175; doubles: ...97
      {0.25, 0.02, 688, 1000, 0x1.77d955714b9cbp-4},  // 0.09176; doubles: ...01
      {1e-300, 0.7, 1, 3, 0x1.dddddddddddddp-3},      // exponents far apart
      {0.9, -0.3, 7, 3, -0x1.e666666666666p+0},       // -1.9; doubles: -1.9000000000000004
  };
  for (const TCase& c : cases) {
    // ScheduledLearningRate is static. It also accepts a final rate above the initial one and an
    // epoch past the count, where 7 of 3 epochs carries the line below the final rate.
    EXPECT_EQ(TSelfOrganizingNetwork::ScheduledLearningRate(c.Initial, c.Final, c.Epoch, c.Count),
              c.Expected)
        << c.Initial << " " << c.Final << " " << c.Epoch << "/" << c.Count;
  }
}

TEST(SelfOrganizingNetwork, ScheduleThatCannotAdvanceIsRefused) {
  struct TCase {
    std::int32_t EpochCount, Period;
  };
  for (const TCase& c : {TCase{0, 200}, TCase{-4, 200}, TCase{1000, 0}, TCase{1000, -3}}) {
    SCOPED_TRACE(std::to_string(c.EpochCount) + " " + std::to_string(c.Period));
    auto map = std::make_unique<TSelfOrganizingNetwork>(1, 2, 2, 0.7, 0.01, 5, c.Period,
                                                        c.EpochCount);
    // EpochDone refuses a schedule with no epochs or no radius period, and leaves the epoch, rate
    // and radius untouched.
    EXPECT_THROW(map->EpochDone(0), ENeuroException);
    EXPECT_EQ(map->Epoch, 0);
    EXPECT_EQ(map->CurrentLearningRate, 0.7);
    EXPECT_EQ(map->Neighborhood, 5);

    // Train refuses before moving any weight; with no epoch to run there is
    // nothing to refuse.
    TNeuroPatterns patterns(3, 1, 0);
    const std::vector<double> before = Weights(*map);
    // Zero or negative EpochCount means Train runs no epoch, so a zero or negative period is never
    // reached. With a positive EpochCount, Train throws before any pattern is applied.
    if (c.EpochCount >= 1) {
      EXPECT_THROW(map->Train(&patterns), ENeuroException);
    } else {
      EXPECT_NO_THROW(map->Train(&patterns));
    }
    EXPECT_EQ(Weights(*map), before);
    EXPECT_EQ(map->Epoch, 0);
  }
}

TEST(SelfOrganizingNetwork, TrainRunsEveryPatternThroughComputeAndLearn) {
  // One input, a 1 x 2 map with weights 0 and 1, radius 0, rate 0.5.
  TSelfOrganizingNetwork map(1, 1, 2, 0.5, 0.5, 0, 1, 1);
  SetAllWeights(map, {0.0});
  map.Links[1]->SetWeight(1.0);
  TNeuroPatterns patterns(2, 1, 1);
  patterns.Pattern(0)->SetInput(0, 0.2);  // wins (0, 0): 0 -> 0.1
  patterns.Pattern(1)->SetInput(0, 0.9);  // wins (0, 1): 1 -> 0.95
  map.Train(&patterns);
  EXPECT_DOUBLE_EQ(map.Links[0]->Weight, 0.1);
  EXPECT_DOUBLE_EQ(map.Links[1]->Weight, 0.95);
  EXPECT_EQ(TCell(map.WinnerRow, map.WinnerColumn), TCell(0, 1));
  EXPECT_EQ(map.Epoch, 1);

  // A null pattern set runs no epoch, so Epoch stays at 1.
  map.Train(nullptr);
  EXPECT_EQ(map.Epoch, 1);

  // Bounded training runs the map's own schedule: its one epoch, not ten.
  EXPECT_EQ(map.TrainBounded(&patterns, 10), (TTrainingResult{TTrainingEnd::Converged, 1}));
  EXPECT_EQ(map.Epoch, 2);
}

// The schedule planned ahead is the one training reports, epoch by epoch,
// from a fresh map and from one part way through; a map at its end has none.
TEST(SelfOrganizingNetwork, PlannedScheduleIsWhatTrainingRuns) {
  // The map has 13 epochs with radius 3 shrinking every 4, so the plan holds one entry for each
  // epoch still to run.
  TSelfOrganizingNetwork map(2, 3, 3, 0.7, 0.01, 3, 4, 13);
  const auto plan = map.PlannedSchedule();
  ASSERT_EQ(plan.size(), 13u);
  TNeuroPatterns patterns(2, 2, 0);
  patterns.Pattern(1)->SetInput(0, 1.0);
  std::vector<TEpochReport> reports;
  // Returning false lets training continue; each report is kept to compare with the plan.
  map.OnEpoch = [&](const TEpochReport& r) { reports.push_back(r); return false; };
  for (std::size_t e = 0; e < plan.size(); ++e) {
    const auto ahead = map.PlannedSchedule();
    ASSERT_EQ(ahead.size(), plan.size() - e);
    // memcmp compares the doubles bit for bit, which EXPECT_EQ would not do for signed zeros or
    // NaN.
    EXPECT_EQ(std::memcmp(&ahead.front().LearningRate, &plan[e].LearningRate, sizeof(double)), 0) << e;
    EXPECT_EQ(ahead.front().Radius, plan[e].Radius) << e;
    map.TrainBounded(&patterns, 1);
    EXPECT_EQ(std::memcmp(&reports.back().LearningRate, &plan[e].LearningRate, sizeof(double)), 0) << e;
    EXPECT_EQ(reports.back().Radius, plan[e].Radius) << e;
  }
  // The last of the 13 entries is the rate at 12 epochs done, not at 13.
  EXPECT_EQ(plan.back().LearningRate, map.ScheduledLearningRate(0.7, 0.01, 12, 13));
  EXPECT_EQ(plan.front().Radius, 3);
  EXPECT_EQ(plan.back().Radius, 0);
  EXPECT_TRUE(map.PlannedSchedule().empty());
  map.NeighborhoodPeriod = 0;
  // A zero period makes the plan impossible, so PlannedSchedule throws just as EpochDone does.
  EXPECT_THROW(map.PlannedSchedule(), ENeuroException);
}

TEST(SelfOrganizingNetwork, SetInputsWritesOnlyWhatThePatternHolds) {
  auto map = MakeMap(2, 2, 2);
  SetInputValues(*map, {0.5, 0.75});
  TNeuroPattern shorter(1, 0);
  shorter.SetInput(0, 0.25);
  // The one-input pattern overwrites input 0 only; input 1 keeps its 0.75.
  map->SetInputs(&shorter);
  EXPECT_EQ(map->Nodes[0]->Value, 0.25);
  EXPECT_EQ(map->Nodes[1]->Value, 0.75);

  TNeuroPattern longer(3, 0);
  longer.SetInput(0, 9.0);
  // The three-input pattern is refused before any value is written, so input 0 does not become
  // 9.0.
  EXPECT_THROW(map->SetInputs(&longer), ENeuroException);
  EXPECT_EQ(map->Nodes[0]->Value, 0.25);
}

TEST(SelfOrganizingNetwork, NetworkErrorIsAlwaysZero) {
  auto map = MakeMap(1, 1, 1);
  map->SetError(5.0);
  EXPECT_EQ(map->GetError(), 0.0);
}

TEST(SelfOrganizingNetwork, DescribeWritesEachMapNodesWeights) {
  auto single = MakeMap(1, 1, 1);
  SetAllWeights(*single, {0.5});
  // Each map node prints its row, its column and its weights, then two CRLF pairs. Weights are
  // printed compactly, with 1E-5 for 0.00001 and -1 without decimals.
  EXPECT_EQ(single->DescribeToString(), "0 0  0.5  \r\n\r\n");

  auto wide = MakeMap(2, 1, 2);
  SetAllWeights(*wide, {0.25, -1.0});
  SetNodeWeights(*wide, {0, 1}, {1e-5, 3.0});
  EXPECT_EQ(wide->DescribeToString(),
            "0 0  0.25   -1  \r\n\r\n"
            "0 1  1E-5   3  \r\n\r\n");
}

// --- File record ------------------------------------------------------------

TEST(SelfOrganizingNetwork, RecordLayout) {
  auto map = MakeMap(2, 10, 10);
  map->GridNode(9, 9)->Value = 0.125;
  const std::string bytes = SavedBytes(*map);
  ASSERT_EQ(bytes.size(), 6093u);  // 36 + 9 + 2 x 20 + 200 x 20 + 8 + 100 x 20
  EXPECT_EQ(DoubleAt(bytes, 0), 0.7);
  EXPECT_EQ(DoubleAt(bytes, 8), 0.01);
  EXPECT_EQ(Int32At(bytes, 16), 5);
  EXPECT_EQ(Int32At(bytes, 20), 200);
  EXPECT_EQ(Int32At(bytes, 24), 1000);
  EXPECT_EQ(Int32At(bytes, 28), 10);
  EXPECT_EQ(Int32At(bytes, 32), 10);
  // The 36 leading bytes hold the two rates and five int32 schedule and shape fields.
  EXPECT_EQ(bytes[36], 2);  // the kind byte, after the 36 leading bytes
  EXPECT_EQ(Int32At(bytes, 37), 2);
  EXPECT_EQ(Int32At(bytes, 41), 200);
  EXPECT_EQ(Int32At(bytes, 45), map->Nodes[0]->ID);
  // Input node records take 20 bytes each from offset 45, so the first link record starts at 85
  // with its ID, followed by its weight.
  EXPECT_EQ(Int32At(bytes, 85), map->Links[0]->ID);
  EXPECT_EQ(DoubleAt(bytes, 89), map->Links[0]->Weight);
  EXPECT_EQ(DoubleAt(bytes, 4085), 0.0);  // the unused Adaline rate
  // The 200 link records of 20 bytes end at 4085, and the 8-byte rate follows. Map node records
  // then run from 4093 in row-major order, each an ID followed by its Value.
  EXPECT_EQ(Int32At(bytes, 4093), map->GridNode(0, 0)->ID);
  EXPECT_EQ(Int32At(bytes, 6073), map->GridNode(9, 9)->ID);
  EXPECT_EQ(DoubleAt(bytes, 6077), 0.125);
}

TEST(SelfOrganizingNetwork, SaveAndReloadGivesTheSameMapAndWinners) {
  RandSeed(5);
  auto map = MakeMap(2, 10, 10);
  TNeuroPatterns patterns(40, 2, 0);
  for (std::int32_t i = 0; i < patterns.Count(); ++i) {
    patterns.Pattern(i)->SetInput(0, RandomDouble());
    patterns.Pattern(i)->SetInput(1, RandomDouble());
  }
  // A shorter schedule keeps the test quick while still training every pattern through several
  // radii.
  map->EpochCount = 20;
  map->NeighborhoodPeriod = 4;
  map->Train(&patterns);
  map->GridNode(3, 4)->Value = -2.5;
  map->GridNode(3, 4)->Error = 0.75;

  testing::TTempDir dir;
  map->SaveToFile(dir.File("son.net"));
  const auto loaded = TSelfOrganizingNetwork::CreateFromFile(dir.File("son.net"));
  EXPECT_EQ(SavedBytes(*loaded), SavedBytes(*map));
  EXPECT_EQ(loaded->GridNode(3, 4)->Value, -2.5);
  EXPECT_EQ(loaded->GridNode(3, 4)->Error, 0.75);
  EXPECT_EQ(loaded->GridNode(0, 0)->InLinks.Items(1)->Source, loaded->Nodes[1].get());
  // Schedule and winner are not stored.
  EXPECT_EQ(loaded->Epoch, 0);
  EXPECT_EQ(loaded->Neighborhood, 0);
  EXPECT_EQ(loaded->CurrentLearningRate, 0.0);
  EXPECT_EQ(loaded->EpochCount, 20);
  EXPECT_EQ(loaded->NeighborhoodPeriod, 4);

  // Reloaded weights must match bit for bit, so every pattern picks the same winner on both maps.
  for (std::int32_t i = 0; i < patterns.Count(); ++i) {
    map->SetInputs(patterns.Pattern(i));
    map->Compute();
    loaded->SetInputs(patterns.Pattern(i));
    loaded->Compute();
    EXPECT_EQ(TCell(loaded->WinnerRow, loaded->WinnerColumn),
              TCell(map->WinnerRow, map->WinnerColumn))
        << "pattern " << i;
  }
}

// Loads from memory and checks the message of any Exception thrown; a load that succeeds is
// reported as a failure.
void ExpectLoadFails(const std::string& bytes, const char* message) {
  TMemoryStream stream(bytes);
  try {
    TSelfOrganizingNetwork::CreateFromStream(stream);
    ADD_FAILURE() << "loaded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

// Writes value little-endian at offset. It takes the bytes by value, so each case starts from an
// unchanged copy of the good record.
std::string WithInt32(std::string bytes, std::size_t offset, std::int32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  }
  return bytes;
}

TEST(SelfOrganizingNetwork, DamagedRecordsAreRefused) {
  auto map = MakeMap(1, 2, 3);
  const std::string good = SavedBytes(*map);
  // 1 input on 2 x 3 gives 313 bytes. Every shorter prefix, including an empty one, must fail as a
  // short read.
  ASSERT_EQ(good.size(), 36u + 9 + 20 + 6 * 20 + 8 + 6 * 20);
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    ExpectLoadFails(good.substr(0, size), "Stream read error");
  }

  const char* invalid = "Cannot load data. Invalid format.";
  std::string otherKind = good;
  otherKind[36] = 0;
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;
  };
  // The grid of 1000000 x 3 fits in 32 bits, so it fails only when the bytes run out. In the last
  // case, 1e9 inputs x 6 cells is 6e9, which wraps to 6e9 - 4294967296 = 1705032704. The stored
  // link count equals that wrapped product, so the loader must catch the overflow itself rather
  // than accept the match.
  const std::vector<TCase> cases = {
      {"kind byte", otherKind, invalid},
      {"negative rows", WithInt32(good, 28, -2), invalid},
      {"negative columns", WithInt32(good, 32, -3), invalid},
      {"grid beyond 32 bits", WithInt32(WithInt32(good, 28, 65536), 32, 65536), invalid},
      {"grid the bytes cannot hold", WithInt32(good, 28, 1000000), "Stream read error"},
      {"negative input count", WithInt32(good, 37, -1), invalid},
      {"link count not inputs x grid", WithInt32(good, 41, 5), invalid},
      {"absurd input count",
       WithInt32(WithInt32(good, 37, 100000000), 41, 600000000), "Stream read error"},
      {"links beyond 32 bits",
       WithInt32(WithInt32(good, 37, 1000000000), 41, 1705032704), invalid},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectLoadFails(c.Bytes, c.Message);
  }
}

TEST(SelfOrganizingNetwork, LoadingReplacesAnEarlierTopology) {
  RandSeed(3);
  auto source = MakeMap(1, 2, 3);
  const std::string bytes = SavedBytes(*source);

  auto target = MakeMap(3, 4, 4);
  TMemoryStream stream(bytes);
  // Loading into an existing 3-input 4 x 4 map must discard its nodes, links and grid, not merge
  // them with the record's.
  target->LoadFromStream(stream);
  EXPECT_EQ(target->NodeCount, 1);
  EXPECT_EQ(target->LinkCount, 6);
  EXPECT_EQ(target->Nodes.size(), 1u);
  EXPECT_EQ(target->Links.size(), 6u);
  EXPECT_EQ(target->Grid.size(), 2);
  EXPECT_EQ(target->Grid.Cells().size(), 6u);
  EXPECT_EQ(SavedBytes(*target), bytes);
}

TEST(SelfOrganizingNetwork, FailedLoadLeavesTheMapAsItWas) {
  auto other = MakeMap(1, 20, 20);
  std::string bytes = SavedBytes(*other);
  // Offset 36 is the kind byte, which follows the shape fields, so the bad byte is found only
  // after a 20 x 20 shape has been read.
  bytes[36] = 0;  // wrong kind, found after the new 20 x 20 shape was read

  auto map = MakeMap(1, 2, 2);
  map->Train(nullptr);
  map->WinnerRow = 1;
  const std::string dump = map->DescribeToString();
  const std::string saved = SavedBytes(*map);
  TMemoryStream stream(bytes);
  EXPECT_THROW(map->LoadFromStream(stream), ENeuroException);
  EXPECT_EQ(map->DescribeToString(), dump);
  EXPECT_EQ(SavedBytes(*map), saved);
  EXPECT_EQ(map->Grid.Cells().size(), 4u);
  // Compute and Learn still run on the kept 2 x 2 grid, showing that the grid and links still
  // agree after the failed load.
  map->Compute();
  map->Learn();
}

// 2 inputs on 2147483647 x 0 (93 bytes): a map without nodes, whose link
// count must be computed without overflowing 32 bits on the way.
TEST(SelfOrganizingNetwork, CountsFromFileFieldsDoNotOverflow) {
  auto empty = MakeMap(2, 0, 0);
  std::string bytes = SavedBytes(*empty);
  ASSERT_EQ(bytes.size(), 93u);
  // INT32_MAX rows by 0 columns is 0 cells, so the link count is 0. Multiplying 2 inputs x
  // INT32_MAX rows first would give 4294967294, past int32.
  const std::int32_t rows = INT32_MAX;
  std::memcpy(&bytes[28], &rows, 4);
  TMemoryStream stream(bytes);
  const auto map = TSelfOrganizingNetwork::CreateFromStream(stream);
  EXPECT_EQ(map->Rows, INT32_MAX);
  EXPECT_EQ(map->Columns, 0);
  EXPECT_EQ(map->LinkCount, 0);
  // With no map nodes, Compute and Learn have nothing to visit, and the saved bytes come back
  // unchanged.
  map->Compute();
  map->Learn();
  EXPECT_EQ(SavedBytes(*map), bytes);
}

}  // namespace
}  // namespace lumivex

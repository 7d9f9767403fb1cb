// The map's flat training against the virtual-call path: from one seed the
// two must leave byte-identical files and the same unsaved state.
#include "NeuroSONFlat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeneralPathSON.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Difference;
using testing::SavedBytes;

struct TShape {
  const char* Name;
  std::int32_t Inputs, Rows, Columns;
  std::int32_t Radius, Period, Epochs;
  std::int32_t Patterns, PatternInputs;  // patterns may feed fewer inputs
};

// A copy of the map as saved, with the schedule the constructor sets (a
// loaded map starts with radius 0 and rate 0).
std::unique_ptr<TSelfOrganizingNetwork> Copy(const std::string& bytes) {
  TMemoryStream stream(bytes);
  auto map = TSelfOrganizingNetwork::CreateFromStream(stream);
  map->Neighborhood = map->InitialNeighborhood;
  map->CurrentLearningRate = map->InitialLearningRate;
  return map;
}

// What a save leaves out: the schedule, the winner, the nodes' rates.
std::string Unsaved(const TSelfOrganizingNetwork& map) {
  std::string text = std::to_string(map.Epoch) + " " + std::to_string(map.Neighborhood) + " " +
                     std::to_string(map.WinnerRow) + " " + std::to_string(map.WinnerColumn);
  std::vector<double> rates{map.CurrentLearningRate};
  for (const auto& cell : map.Grid.Cells()) rates.push_back(cell->LearningRate);
  text.append(reinterpret_cast<const char*>(rates.data()), rates.size() * sizeof(double));
  return text;
}

TEST(SelfOrganizingFlatState, TrainsBitForBitLikeTheVirtualCalls) {
  const TShape shapes[] = {
      {"1 x 1", 2, 1, 1, 5, 200, 50, 20, 2},
      {"1 x 7", 3, 1, 7, 2, 3, 40, 30, 3},
      {"7 x 1", 1, 7, 1, 2, 5, 40, 30, 1},
      {"3 x 5, radius past the grid", 2, 3, 5, 9, 4, 30, 25, 2},
      {"clustermap's, one input of two fed", 2, 10, 10, 5, 20, 100, 150, 1},
      {"4 x 6, 5 inputs", 5, 4, 6, 3, 7, 25, 40, 5},
      // 39 nodes in rows of 13: whole vectors and a rest in both loops.
      {"3 x 13 and 64 inputs, as the command's maps", 64, 3, 13, 4, 3, 12, 30, 64},
      {"no inputs", 0, 2, 3, 1, 2, 5, 4, 0},
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    RandSeed(2024);
    TNeuroPatterns patterns(shape.Patterns, shape.PatternInputs, 1);
    for (std::int32_t p = 0; p < shape.Patterns; ++p) {
      for (std::int32_t k = 0; k < shape.PatternInputs; ++k) {
        patterns.Pattern(p)->SetInput(k, RandomRange(-1.0, 1.0));
      }
    }
    TSelfOrganizingNetwork source(shape.Inputs, shape.Rows, shape.Columns, 0.7, 0.01,
                                  shape.Radius, shape.Period, shape.Epochs);
    const std::string start = SavedBytes(source);
    EXPECT_TRUE(source.FlatPathApplies());

    auto fast = Copy(start);
    auto general = Copy(start);
    testing::ForceGeneralPath(*general);
    ASSERT_TRUE(fast->FlatPathApplies());
    ASSERT_FALSE(general->FlatPathApplies());
    ASSERT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");

    // Twice: the second Train carries the schedule past the final rate.
    for (int round = 0; round < 2; ++round) {
      fast->Train(&patterns);
      general->Train(&patterns);
      EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "") << "round " << round;
      EXPECT_EQ(Difference(Unsaved(*fast), Unsaved(*general)), "") << "round " << round;
      if (shape.Inputs > 0) {
        EXPECT_NE(SavedBytes(*fast), start);
      }
    }
  }
}

TEST(SelfOrganizingFlatState, ChangesBetweenTrainsCountAndSubclassesFallBack) {
  RandSeed(5);
  TNeuroPatterns patterns(10, 2, 0);
  for (std::int32_t p = 0; p < 10; ++p) {
    patterns.Pattern(p)->SetInput(0, RandomDouble());
    patterns.Pattern(p)->SetInput(1, RandomDouble());
  }
  TSelfOrganizingNetwork source(2, 3, 4, 0.5, 0.1, 1, 2, 10);
  const std::string start = SavedBytes(source);
  auto fast = Copy(start);
  auto general = Copy(start);
  testing::ForceGeneralPath(*general);
  fast->Train(&patterns);
  general->Train(&patterns);
  // A weight, an input value and the rate changed by hand between two Trains.
  for (TSelfOrganizingNetwork* map : {fast.get(), general.get()}) {
    map->Links[5]->SetWeight(0.25);
    map->Nodes[1]->SetValue(-3.0);
    map->CurrentLearningRate = 0.3;
    map->Neighborhood = 2;
  }
  TNeuroPatterns oneInput(3, 1, 0);
  for (std::int32_t p = 0; p < 3; ++p) oneInput.Pattern(p)->SetInput(0, 0.1 * p);
  fast->Train(&oneInput);
  general->Train(&oneInput);
  EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
  EXPECT_EQ(Difference(Unsaved(*fast), Unsaved(*general)), "");

  // A subclass of the network, or a link that no longer joins its input to
  // its node, takes the virtual calls.
  struct TMyMap : TSelfOrganizingNetwork {
    using TSelfOrganizingNetwork::TSelfOrganizingNetwork;
  };
  TMyMap subclass(2, 2, 2, 0.5, 0.1, 1, 2, 10);
  EXPECT_FALSE(subclass.FlatPathApplies());
  auto rewired = Copy(start);
  rewired->Links[0]->Source = rewired->Nodes[1].get();
  EXPECT_FALSE(rewired->FlatPathApplies());
}

TEST(SelfOrganizingFlatState, PatternTooLargeRaisesAtTheSamePoint) {
  TSelfOrganizingNetwork source(1, 2, 2, 0.5, 0.1, 1, 2, 3);
  const std::string start = SavedBytes(source);
  TNeuroPatterns patterns(3, 1, 0);
  patterns.Pattern(0)->SetInput(0, 0.5);
  patterns.Pattern(1)->SetInput(0, 0.9);
  patterns.Add(std::make_unique<TNeuroPattern>(2, 0));
  auto fast = Copy(start);
  auto general = Copy(start);
  testing::ForceGeneralPath(*general);
  EXPECT_THROW(fast->Train(&patterns), ENeuroException);
  EXPECT_THROW(general->Train(&patterns), ENeuroException);
  EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
  EXPECT_NE(SavedBytes(*fast), start);
}

// An observer that writes a weight by name and then raises: what it wrote
// stays, on the flat path as on the virtual calls (the copy was committed
// before it ran and is not written again as the exception passes).
TEST(SelfOrganizingFlatState, AnObserverThatRaisesKeepsWhatItWrote) {
  TSelfOrganizingNetwork source(2, 3, 3, 0.5, 0.1, 1, 2, 10);
  TNeuroPatterns patterns(4, 2, 0);
  for (std::int32_t p = 0; p < 4; ++p) {
    patterns.Pattern(p)->SetInput(0, 0.25 * p);
    patterns.Pattern(p)->SetInput(1, 1.0 - 0.25 * p);
  }
  const std::string start = SavedBytes(source);
  auto fast = Copy(start);
  auto general = Copy(start);
  testing::ForceGeneralPath(*general);
  ASSERT_TRUE(fast->FlatPathApplies());
  for (TSelfOrganizingNetwork* map : {fast.get(), general.get()}) {
    map->OnEpoch = [map](const TEpochReport& report) {
      if (report.Epoch < 2) return false;
      map->Links[3]->Weight = 7.5;
      throw ENeuroException("stop");
    };
    EXPECT_THROW(map->Train(&patterns), ENeuroException);
    EXPECT_EQ(map->Links[3]->Weight, 7.5);
  }
  EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
  EXPECT_EQ(Difference(Unsaved(*fast), Unsaved(*general)), "");
}

}  // namespace
}  // namespace lumivex

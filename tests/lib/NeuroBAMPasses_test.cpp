// Recall pass by pass (RecallPasses) and which member of a BAM system kept a
// pair (LastKeeper): the two views a teaching page shows of a BAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "NeuroBAM.h"
#include "BipolarPairs.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;
using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
using TBAMSystem = TBidirectionalAssociativeMemorySystem;

using testing::RandomPairs;
using testing::RandomSign;

std::vector<double> NodeValues(TBAMNetwork& network) {
  std::vector<double> values;
  for (const auto& node : network.Nodes) values.push_back(node->GetValue());
  return values;
}

// Noisy cues of stored pairs, and random ones: the passes end where
// RecallVector ends (same node values, same saved bytes), begin with the
// cue as presented, and the last two passes agree (the state settled).
TEST(BAMRecallPasses, EndWhereRecallEndsAndStartAtTheCue) {
  std::mt19937_64 generator(31);
  for (const std::int32_t stored : {1, 3, 6}) {
    const TNeuroPatterns pairs = RandomPairs(generator, stored, 12, 7);
    TBAMNetwork trained(12, 7);
    trained.Train(const_cast<TNeuroPatterns*>(&pairs));
    const std::string bytes = SavedBytes(trained);
    for (std::int32_t q = 0; q < 8; ++q) {
      std::vector<double> cue = pairs.Pattern(q % stored)->InputValues();
      for (std::int32_t flip = 0; flip < q; ++flip) cue[generator() % cue.size()] *= -1.0;
      TMemoryStream first(bytes), second(bytes);
      const auto watched = CreateNetworkFromStream<TBAMNetwork>(first);
      const auto recalled = CreateNetworkFromStream<TBAMNetwork>(second);

      const std::vector<double> passes = watched->RecallPasses(cue);
      RecallVector(*recalled, cue);

      const std::size_t width = 19;
      ASSERT_EQ(passes.size() % width, 0u);
      ASSERT_GE(passes.size() / width, 3u) << "the cue, then at least two passes";
      EXPECT_EQ(std::vector<double>(passes.begin(), passes.begin() + 12), cue);
      const std::vector<double> last(passes.end() - width, passes.end());
      const std::vector<double> before(passes.end() - 2 * width, passes.end() - width);
      EXPECT_EQ(last, NodeValues(*recalled)) << stored << " pairs, cue " << q;
      EXPECT_EQ(before, last) << "settled";
      EXPECT_EQ(SavedBytes(*watched), SavedBytes(*recalled));
    }
  }
}

TEST(BAMRecallPasses, RefusesAWrongCueAndASystem) {
  TBAMNetwork network(4, 3);
  const std::string before = SavedBytes(network);
  const std::vector<double> three = {1, -1, 1};
  try {
    network.RecallPasses(three);
    FAIL() << "a cue of 3 values for 4 inputs";
  } catch (const ENeuroException& e) {
    EXPECT_STREQ(e.what(), "Recall takes 4 input values, not 3.");
  }
  EXPECT_EQ(SavedBytes(network), before);

  TBAMSystem system(3, 3);
  EXPECT_THROW(
      {
        try {
          system.RecallPasses(three);
        } catch (const ENeuroException& e) {
          EXPECT_STREQ(e.what(),
                       "A BAM system recalls through its networks: ask one of them for the passes.");
          throw;
        }
      },
      ENeuroException);
}

std::vector<double> Weights(TBAMNetwork& network) {
  std::vector<double> weights;
  for (const auto& link : network.Links) weights.push_back(link->GetWeight());
  return weights;
}

// Pairs that conflict open new members; LastKeeper names the member that
// took each pair: the one whose weights changed (the others unlearn it), or
// the new last one.
TEST(BAMSystemKeeper, NamesTheMemberThatKeptEachPair) {
  std::mt19937_64 generator(7);
  const TNeuroPatterns pairs = RandomPairs(generator, 12, 6, 4);
  TBAMSystem system(6, 4);
  EXPECT_EQ(system.LastKeeper, -1);
  bool opened = false, reused = false;
  for (std::int32_t p = 0; p < pairs.Count(); ++p) {
    std::vector<std::vector<double>> before;
    for (const auto& member : system.Networks) before.push_back(Weights(*member));
    system.SetInputs(pairs.Pattern(p));
    system.Learn();
    ASSERT_GE(system.LastKeeper, 0);
    ASSERT_LT(system.LastKeeper, system.NetworkCount);
    const auto keeper = static_cast<std::size_t>(system.LastKeeper);
    if (keeper == before.size()) {
      opened = true;
    } else {
      reused = true;
      EXPECT_NE(Weights(*system.Networks[keeper]), before[keeper]) << "pair " << p;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i == keeper) continue;
      EXPECT_EQ(Weights(*system.Networks[i]), before[i]) << "pair " << p;
    }
  }
  EXPECT_TRUE(opened && reused) << "both cases seen";
  system.BuildTopology();
  EXPECT_EQ(system.LastKeeper, -1);
}

}  // namespace
}  // namespace lumivex

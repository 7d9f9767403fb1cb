// The BAM's flat learning, recall and recall error against the virtual-call
// path: from one seed the two must leave byte-identical files and give the
// same errors, for networks and for a system.
#include "NeuroBAMFlat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GeneralPathBAM.h"
#include "NeuroBAM.h"
#include "NeuroPattern.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Difference;
using testing::SavedBytes;

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The values a pair's components take: +1/-1 only; now and then a whole
// number other than +1/-1 (so weights grow past 1 and the recall error's
// sum may be taken in any order); now and then 0.5, 0, -0, 3 or -0.1 (so
// sums round and signs of zero matter).
enum class TValues { Signs, Whole, Odd };

std::unique_ptr<TNeuroPatterns> Pairs(std::int32_t count, std::int32_t n, std::int32_t m,
                                      TValues values) {
  auto pairs = std::make_unique<TNeuroPatterns>(count, n, m);
  const double oddValues[] = {0.5, 0.0, -0.0, 3.0, -0.1};
  const double wholeValues[] = {-2.0, 0.0, -0.0, 3.0, 7.0};
  const auto draw = [values, &oddValues, &wholeValues] {
    if (values != TValues::Signs && RandomDouble() < 0.2) {
      const int k = static_cast<int>(RandomDouble() * 5);
      return values == TValues::Odd ? oddValues[k] : wholeValues[k];
    }
    return RandomDouble() < 0.5 ? -1.0 : 1.0;
  };
  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t i = 0; i < n; ++i) pairs->Pattern(p)->SetInput(i, draw());
    for (std::int32_t j = 0; j < m; ++j) pairs->Pattern(p)->SetOutput(j, draw());
  }
  return pairs;
}

// A network's saved record without the identifiers (two systems draw their
// networks' identifiers apart): every node's Value, Error and PrevValue and
// every weight, as bytes.
std::string StateOf(const TBidirectionalAssociativeMemoryNetwork& network) {
  std::vector<double> values;
  for (const auto& node : network.Nodes) {
    const auto* bam = static_cast<const TBidirectionalAssociativeMemoryOutputNode*>(node.get());
    values.insert(values.end(), {bam->Value, bam->Error, bam->PrevValue});
  }
  for (const auto& link : network.Links) values.push_back(link->Weight);
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

std::unique_ptr<TBidirectionalAssociativeMemoryNetwork> Copy(const std::string& bytes) {
  TMemoryStream stream(bytes);
  auto network = std::make_unique<TBidirectionalAssociativeMemoryNetwork>();
  network->LoadFromStream(stream);
  return network;
}

struct TShape {
  const char* Name;
  std::int32_t N, M, Pairs;
  TValues Values;
};

TEST(BAMFlatState, NetworkLearnsRecallsAndMeasuresLikeTheVirtualCalls) {
  const TShape shapes[] = {
      {"1 x 1", 1, 1, 3, TValues::Signs},
      {"1 x 9", 1, 9, 4, TValues::Signs},
      {"9 x 1", 9, 1, 4, TValues::Signs},
      {"4 x 4", 4, 4, 3, TValues::Signs},
      {"7 x 3, odd values", 7, 3, 6, TValues::Odd},
      {"6 x 0", 6, 0, 2, TValues::Signs},
      {"37 x 21, 8 pairs", 37, 21, 8, TValues::Signs},
      {"16 x 16, odd values", 16, 16, 10, TValues::Odd},
      {"13 x 10, whole values", 13, 10, 10, TValues::Whole},
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    RandSeed(77);
    const auto pairs = Pairs(shape.Pairs, shape.N, shape.M, shape.Values);
    const auto queries = Pairs(shape.Pairs, shape.N, shape.M, shape.Values);
    TBidirectionalAssociativeMemoryNetwork source(shape.N, shape.M);
    EXPECT_TRUE(source.FlatPathApplies());
    const std::string start = SavedBytes(source);
    auto fast = Copy(start);
    auto general = Copy(start);
    testing::ForceGeneralPath(*general);
    ASSERT_TRUE(fast->FlatPathApplies());
    if (shape.M > 0) {
      ASSERT_FALSE(general->FlatPathApplies());
    }

    fast->Train(pairs.get());
    general->Train(pairs.get());
    ASSERT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
    if (shape.N * shape.M > 0) {
      EXPECT_NE(SavedBytes(*fast), start);
    }
    for (std::int32_t q = 0; q < queries->Count(); ++q) {
      SCOPED_TRACE(q);
      fast->SetInputs(queries->Pattern(q));
      general->SetInputs(queries->Pattern(q));
      EXPECT_EQ(Bits(fast->GetError()), Bits(general->GetError()));
      fast->Compute();
      general->Compute();
      EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
      EXPECT_EQ(Bits(fast->GetError()), Bits(general->GetError()));
      // The pair learned on its own, then unlearned.
      fast->SetInputs(pairs->Pattern(q));
      general->SetInputs(pairs->Pattern(q));
      fast->Learn();
      general->Learn();
      EXPECT_EQ(Bits(fast->GetError()), Bits(general->GetError()));
      fast->Unlearn();
      general->Unlearn();
      EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
    }
  }
}

TEST(BAMFlatState, SystemStoresAndRecallsLikeTheVirtualCalls) {
  for (const TShape& shape : {TShape{"4 x 4", 4, 4, 12, TValues::Signs},
                              TShape{"12 x 5, odd values", 12, 5, 15, TValues::Odd},
                              TShape{"11 x 9, whole values", 11, 9, 15, TValues::Whole},
                              TShape{"32 x 32", 32, 32, 20, TValues::Signs}}) {
    SCOPED_TRACE(shape.Name);
    RandSeed(91);
    const auto pairs = Pairs(shape.Pairs, shape.N, shape.M, shape.Values);
    const auto queries = Pairs(shape.Pairs, shape.N, shape.M, shape.Values);
    TBidirectionalAssociativeMemorySystem fast(shape.N, shape.M);
    TBidirectionalAssociativeMemorySystem general(shape.N, shape.M);
    // Pair by pair; every network of the second system is put on the
    // virtual calls as soon as it exists (its first Learn, on a new network,
    // has been proven above), so its tests and unlearning take them.
    for (std::int32_t p = 0; p < pairs->Count(); ++p) {
      TNeuroPatterns one(1, shape.N, shape.M);
      for (std::int32_t i = 0; i < shape.N; ++i) {
        one.Pattern(0)->SetInput(i, pairs->Pattern(p)->GetInput(i));
      }
      for (std::int32_t j = 0; j < shape.M; ++j) {
        one.Pattern(0)->SetOutput(j, pairs->Pattern(p)->GetOutput(j));
      }
      fast.Train(&one);
      general.Train(&one);
      for (auto& network : general.Networks) {
        testing::ForceGeneralPath(*network);
        ASSERT_FALSE(network->FlatPathApplies());
      }
    }
    ASSERT_GT(fast.NetworkCount, 1);
    ASSERT_TRUE(fast.Networks[0]->FlatPathApplies());
    ASSERT_EQ(fast.NetworkCount, general.NetworkCount);
    for (std::int32_t k = 0; k < fast.NetworkCount; ++k) {
      EXPECT_EQ(Difference(StateOf(*fast.Networks[k]), StateOf(*general.Networks[k])), "")
          << "network " << k;
    }
    // All pairs in one call: the members keep their copies from try to try
    // and while new members are built.
    TBidirectionalAssociativeMemorySystem whole(shape.N, shape.M);
    whole.Train(pairs.get());
    ASSERT_EQ(whole.NetworkCount, general.NetworkCount);
    for (std::int32_t k = 0; k < whole.NetworkCount; ++k) {
      EXPECT_EQ(Difference(StateOf(*whole.Networks[k]), StateOf(*general.Networks[k])), "")
          << "one call, network " << k;
      // And through the library's getter, as any caller reads them.
      for (std::int32_t l = 0; l < whole.Networks[k]->LinkCount; ++l) {
        ASSERT_EQ(Bits(whole.Networks[k]->Links[l]->GetWeight()),
                  Bits(general.Networks[k]->Links[l]->GetWeight()))
            << "one call, network " << k << ", link " << l;
      }
    }
    // Members built after the first took pairs of their own while the older
    // ones kept theirs between tries.
    ASSERT_GT(whole.NetworkCount, 2);
    for (std::int32_t q = 0; q < queries->Count(); ++q) {
      fast.SetInputs(queries->Pattern(q));
      general.SetInputs(queries->Pattern(q));
      fast.Compute();
      general.Compute();
      EXPECT_EQ(Bits(fast.GetError()), Bits(general.GetError())) << q;
      for (std::int32_t j = 0; j < shape.M; ++j) {
        EXPECT_EQ(Bits(fast.GetOutputValue(j)), Bits(general.GetOutputValue(j))) << q;
      }
    }
    for (std::int32_t k = 0; k < fast.NetworkCount; ++k) {
      EXPECT_EQ(Difference(StateOf(*fast.Networks[k]), StateOf(*general.Networks[k])), "")
          << "network " << k;
    }
  }
}

// Two systems trained alike, pair by pair: `general`'s networks are put on
// the virtual calls as soon as they exist.
struct TSystemPair {
  TBidirectionalAssociativeMemorySystem Fast, General;
  TSystemPair(std::int32_t n, std::int32_t m) : Fast(n, m), General(n, m) {}

  void Train(const TNeuroPatterns& pairs) {
    for (std::int32_t p = 0; p < pairs.Count(); ++p) {
      TNeuroPatterns one(1, Fast.InputCount(), Fast.OutputCount());
      for (std::int32_t i = 0; i < Fast.InputCount(); ++i) {
        one.Pattern(0)->SetInput(i, pairs.Pattern(p)->GetInput(i));
      }
      for (std::int32_t j = 0; j < Fast.OutputCount(); ++j) {
        one.Pattern(0)->SetOutput(j, pairs.Pattern(p)->GetOutput(j));
      }
      Fast.Train(&one);
      General.Train(&one);
      for (auto& network : General.Networks) testing::ForceGeneralPath(*network);
    }
  }
  // "" when every member holds the same bits in both, else the first that
  // does not.
  std::string Difference() const {
    if (Fast.NetworkCount != General.NetworkCount) return "network counts differ";
    for (std::int32_t k = 0; k < Fast.NetworkCount; ++k) {
      const std::string d =
          lumivex::Difference(StateOf(*Fast.Networks[k]), StateOf(*General.Networks[k]));
      if (!d.empty()) return "network " + std::to_string(k) + ": " + d;
    }
    return "";
  }
  // Recalls every query in both; "" when errors and outputs agree.
  std::string RecallDifference(const TNeuroPatterns& queries) {
    for (std::int32_t q = 0; q < queries.Count(); ++q) {
      Fast.SetInputs(queries.Pattern(q));
      General.SetInputs(queries.Pattern(q));
      Fast.Compute();
      General.Compute();
      if (Bits(Fast.GetError()) != Bits(General.GetError())) {
        return "error of query " + std::to_string(q);
      }
    }
    return Difference();
  }
};

// A weight written between two calls of a system counts in the next one,
// through the library's setters or written by name. Emptying a member makes
// it take the next pair (learned alone, a pair recalls with error 0), which
// a stale copy would refuse.
TEST(BAMFlatState, SystemSeesWeightsChangedBetweenTrainCalls) {
  RandSeed(23);
  const auto first = Pairs(10, 9, 7, TValues::Signs);
  const auto second = Pairs(3, 9, 7, TValues::Signs);
  const auto third = Pairs(3, 9, 7, TValues::Signs);
  TSystemPair systems(9, 7);
  systems.Train(*first);
  ASSERT_GT(systems.Fast.NetworkCount, 2);
  ASSERT_EQ(systems.Difference(), "");
  const auto empty = [](TBidirectionalAssociativeMemoryNetwork& network, bool direct) {
    for (const auto& link : network.Links) {
      if (direct) {
        link->Weight = 0.0;
      } else {
        link->SetWeight(0.0);
      }
    }
  };

  for (auto* system : {&systems.Fast, &systems.General}) empty(*system->Networks[0], false);
  EXPECT_EQ(systems.RecallDifference(*first), "");
  const std::int32_t count = systems.General.NetworkCount;
  systems.Train(*second);
  EXPECT_EQ(systems.Difference(), "");
  EXPECT_LT(systems.General.NetworkCount, count + 3);  // the emptied member took a pair

  // A recall leaves every member current; a weight written by name after it counts.
  EXPECT_EQ(systems.RecallDifference(*first), "");
  for (auto* system : {&systems.Fast, &systems.General}) {
    empty(*system->Networks[1], true);
  }
  systems.Train(*third);
  EXPECT_EQ(systems.Difference(), "");
  EXPECT_EQ(systems.RecallDifference(*first), "");
  for (auto* system : {&systems.Fast, &systems.General}) {
    empty(*system->Networks[2], true);
  }
  EXPECT_EQ(systems.RecallDifference(*third), "");
  systems.Train(*second);
  EXPECT_EQ(systems.Difference(), "");

  // Learn called by itself is a call of its own: a weight written by name
  // between two of them counts, as between two Trains.
  for (std::int32_t p = 0; p < 2; ++p) {
    for (auto* system : {&systems.Fast, &systems.General}) {
      empty(*system->Networks[static_cast<std::size_t>(p)], true);
      system->SetInputs(third->Pattern(p));
      system->Learn();
    }
    EXPECT_EQ(systems.Difference(), "");
  }
}

// A refused try leaves every weight with its bits: so the virtual calls do
// (learned, then unlearned), except for a weight of -0, which comes back
// as +0. A member holding one must not skip its learning and unlearning.
TEST(BAMFlatState, RefusedTryTurnsNegativeZeroWeightsPositive) {
  RandSeed(31);
  const auto pairs = Pairs(1, 3, 2, TValues::Signs);
  TSystemPair systems(3, 2);
  systems.Train(*pairs);
  for (auto* system : {&systems.Fast, &systems.General}) {
    system->Networks[0]->Links[0]->SetWeight(-0.0);
  }
  // The same pair again: network 0 refuses it (error 5), a new one takes it.
  systems.Train(*pairs);
  ASSERT_EQ(systems.General.NetworkCount, 2);
  EXPECT_EQ(Bits(systems.General.Networks[0]->Links[0]->GetWeight()), Bits(0.0));
  EXPECT_EQ(systems.Difference(), "");
}

TEST(BAMFlatState, ObjectsChangedBetweenOperationsCount) {
  RandSeed(3);
  const auto pairs = Pairs(3, 5, 4, TValues::Signs);
  TBidirectionalAssociativeMemoryNetwork source(5, 4);
  auto fast = Copy(SavedBytes(source));
  auto general = Copy(SavedBytes(source));
  testing::ForceGeneralPath(*general);
  fast->Train(pairs.get());
  general->Train(pairs.get());
  for (TBidirectionalAssociativeMemoryNetwork* network : {fast.get(), general.get()}) {
    network->Links[7]->Weight = 0.25;
    network->Nodes[2]->Value = -3.0;  // input 2 now differs from what was presented
    network->Nodes[6]->Error = 9.0;
  }
  EXPECT_EQ(Bits(fast->GetError()), Bits(general->GetError()));
  fast->Learn();
  general->Learn();
  EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");
  fast->Compute();
  general->Compute();
  EXPECT_EQ(Difference(SavedBytes(*fast), SavedBytes(*general)), "");

  // A link that no longer joins its nodes, or a derived network, takes the
  // virtual calls.
  auto rewired = Copy(SavedBytes(source));
  rewired->Links[0]->Dest = rewired->Nodes[6].get();
  EXPECT_FALSE(rewired->FlatPathApplies());
  struct TMyNetwork : TBidirectionalAssociativeMemoryNetwork {
    using TBidirectionalAssociativeMemoryNetwork::TBidirectionalAssociativeMemoryNetwork;
  };
  TMyNetwork derived(3, 3);
  EXPECT_FALSE(derived.FlatPathApplies());
}

// The recall error's sum may be taken in another order only where every
// partial sum is exact. With these whole weights it is not: in the objects'
// order 2^53 + 1 rounds back to 2^53, the sum is 0 and the error 5 (in
// pairs, (2^52 - 2^52) + 2^52 + (1 - 2^52) would give 1 and 4).
TEST(BAMFlatState, LargeWeightsKeepTheObjectsOrder) {
  TBidirectionalAssociativeMemoryNetwork fast(1, 5);
  const double weights[] = {0x1p52, 0x1p52, 1.0, -0x1p52, -0x1p52};
  for (std::int32_t k = 0; k < 5; ++k) fast.Links[k]->SetWeight(weights[k]);
  auto general = Copy(SavedBytes(fast));
  testing::ForceGeneralPath(*general);
  TNeuroPattern ones(1, 5);
  ones.SetInput(0, 1.0);
  for (std::int32_t j = 0; j < 5; ++j) ones.SetOutput(j, 1.0);
  fast.SetInputs(&ones);
  general->SetInputs(&ones);
  EXPECT_EQ(general->GetError(), 5.0);
  EXPECT_EQ(fast.GetError(), 5.0);
  // An eighth of them (and 1 kept), every partial sum is exact in any
  // order: the sum is 1 and the error 4.
  for (std::int32_t k = 0; k < 5; ++k) {
    fast.Links[k]->SetWeight(k == 2 ? 1.0 : weights[k] / 8);
    general->Links[k]->SetWeight(fast.Links[k]->GetWeight());
  }
  EXPECT_EQ(general->GetError(), 4.0);
  EXPECT_EQ(fast.GetError(), 4.0);
}

}  // namespace
}  // namespace lumivex

namespace lumivex {
namespace {

// Weights near the bottom of the doubles (read from a damaged file): sums
// rounded to 0 one way and not the other let the layers cycle for ever
// instead of settling. Recall ends when a state comes round again, at the
// same pass and in the same state on both paths, for every input.
TEST(BAMFlatState, RecallThatCyclesEndsAlikeOnBothPaths) {
  const double weights[16] = {
      0x0.400000004p-1022, 0x0p+0, 0x0.00012p-1022, 0x0.00d3ffp-1022,
      0x1.9043ffp-1021, -0x1.d9d9d9d9d9d9dp-550, -0x1.d9d9d9d9d9d9dp-550, 0x0.00013009d9d9dp-1022,
      0x0.000100000000ep-1022, -0x1p+0, 0x1p+0, 0x0.0003ffp-1022,
      0x0.00cbffp-1022, 0x0.00cbffp-1022, 0x0.00012fp-1022, 0x0.0000004ffp-1022};
  for (std::int32_t bits = 0; bits < 16; ++bits) {
    SCOPED_TRACE("inputs " + std::to_string(bits));
    std::string states[2];
    for (const bool general : {false, true}) {
      TBidirectionalAssociativeMemoryNetwork network(4, 4);
      for (std::int32_t k = 0; k < 16; ++k) network.Links[k]->Weight = weights[k];
      if (general) testing::ForceGeneralPath(network);
      for (std::int32_t i = 0; i < 4; ++i) network.SetInputValue(i, (bits >> i) & 1 ? 1.0 : -1.0);
      network.Compute();
      states[general] = testing::FieldBits(network);
    }
    EXPECT_EQ(states[0], states[1]);
  }
}

}  // namespace
}  // namespace lumivex

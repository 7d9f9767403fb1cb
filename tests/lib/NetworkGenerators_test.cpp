// A generator of the caller's own, for every kind of network: one seed
// through it builds (and, for the BAM system, trains) exactly what RandSeed
// of that seed and the process generator build, with the same number of
// draws, and the process generator does not move. A load and a rebuild
// still draw from the process generator; a subclass's own BuildTopology
// draws from the constructor's generator through TopologyRandom.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::FieldBits;
using testing::SavedBytes;

using TNetworkPtr = std::unique_ptr<TCustomNeuroNetwork>;

constexpr std::int32_t BPSizes[] = {3, 4, 2};

// A BP subclass that takes the library's constructors as they are.
class TInheritingBackpropagation : public TBackpropagationNetwork {
 public:
  using TBackpropagationNetwork::TBackpropagationNetwork;
};

// Two pairs with one input and opposite outputs: no one BAM network holds
// both, so training builds a second member, whose links draw.
std::unique_ptr<TNeuroPatterns> ClashingPairs() {
  auto pairs = std::make_unique<TNeuroPatterns>(2, 4, 3);
  for (std::int32_t p = 0; p < 2; ++p) {
    for (std::int32_t i = 0; i < 4; ++i) pairs->Pattern(p)->SetInput(i, i % 2 == 0 ? 1.0 : -1.0);
    for (std::int32_t j = 0; j < 3; ++j) pairs->Pattern(p)->SetOutput(j, p == 0 ? 1.0 : -1.0);
  }
  return pairs;
}

TNetworkPtr TrainedSystem(const std::function<void(TBidirectionalAssociativeMemorySystem&, TNeuroPatterns&)>& train) {
  auto system = std::make_unique<TBidirectionalAssociativeMemorySystem>(4, 3);
  auto pairs = ClashingPairs();
  train(*system, *pairs);
  EXPECT_EQ(system->NetworkCount, 2);
  return system;
}

// Each kind built (or trained) by the call as it has always been made, and
// by the same call given a generator.
struct TKind {
  const char* Name;
  std::function<TNetworkPtr()> Plain;
  std::function<TNetworkPtr(TRandomGenerator&)> Own;
};

const TKind Kinds[] = {
    {"Adaline", [] { return std::make_unique<TAdalineNetwork>(5, 0.1); },
     [](TRandomGenerator& g) { return std::make_unique<TAdalineNetwork>(5, 0.1, g); }},
    {"Backpropagation", [] { return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, BPSizes); },
     [](TRandomGenerator& g) { return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, BPSizes, g); }},
    {"BackpropagationInitializerList",
     [] { return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, std::initializer_list<std::int32_t>{2, 3, 1}); },
     [](TRandomGenerator& g) {
       return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, std::initializer_list<std::int32_t>{2, 3, 1}, g);
     }},
    {"BackpropagationScaled",
     [] { return CreateBackpropagationNetwork(3, 0.5, 0.9, BPSizes, TWeightInit::Scaled); },
     [](TRandomGenerator& g) { return CreateBackpropagationNetwork(3, 0.5, 0.9, BPSizes, TWeightInit::Scaled, g); }},
    {"BackpropagationSubclassClassic",
     [] { return CreateBackpropagationNetwork<TInheritingBackpropagation>(3, 0.5, 0.9, BPSizes, TWeightInit::Classic); },
     [](TRandomGenerator& g) {
       return CreateBackpropagationNetwork<TInheritingBackpropagation>(3, 0.5, 0.9, BPSizes, TWeightInit::Classic, g);
     }},
    {"BackpropagationRandomized",
     [] {
       auto net = std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, BPSizes);
       net->RandomizeWeights(TWeightInit::Classic);
       return net;
     },
     [](TRandomGenerator& g) {
       auto net = std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.9, BPSizes, g);
       net->RandomizeWeights(TWeightInit::Classic, g);
       return net;
     }},
    {"SelfOrganizing", [] { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 4, 0.7, 0.01, 2, 10, 100); },
     [](TRandomGenerator& g) { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 4, 0.7, 0.01, 2, 10, 100, g); }},
    {"BAMNetwork", [] { return std::make_unique<TBidirectionalAssociativeMemoryNetwork>(4, 3); },
     [](TRandomGenerator& g) { return std::make_unique<TBidirectionalAssociativeMemoryNetwork>(4, 3, g); }},
    {"BAMSystemTrain",
     [] { return TrainedSystem([](auto& system, auto& pairs) { system.Train(&pairs); }); },
     [](TRandomGenerator& g) { return TrainedSystem([&g](auto& system, auto& pairs) { system.Train(&pairs, g); }); }},
    {"BAMSystemLearn",
     [] {
       return TrainedSystem([](auto& system, auto& pairs) {
         for (std::int32_t p = 0; p < pairs.Count(); ++p) {
           system.SetInputs(pairs.Pattern(p));
           system.Learn();
         }
       });
     },
     [](TRandomGenerator& g) {
       return TrainedSystem([&g](auto& system, auto& pairs) {
         for (std::int32_t p = 0; p < pairs.Count(); ++p) {
           system.SetInputs(pairs.Pattern(p));
           system.Learn(g);
         }
       });
     }},
};

void PrintTo(const TKind& kind, std::ostream* out) { *out << kind.Name; }

class GeneratorEveryKind : public ::testing::TestWithParam<TKind> {};

TEST_P(GeneratorEveryKind, SameFieldsAndDrawsAsTheSeededProcessGenerator) {
  const TKind& kind = GetParam();
  RandSeed(4242);
  const double processFirst = RandomDouble();
  for (const std::uint64_t seed : {1ULL, 77ULL, 0xDEADBEEFULL}) {
    RandSeed(seed);
    const TNetworkPtr plain = kind.Plain();
    const double plainNext = RandomDouble();  // the draws both took are as many

    RandSeed(4242);
    TRandomGenerator own(seed);
    const TNetworkPtr mine = kind.Own(own);
    EXPECT_EQ(FieldBits(*mine), FieldBits(*plain)) << "seed " << seed;
    EXPECT_EQ(own.NextDouble(), plainNext) << "seed " << seed;
    EXPECT_EQ(RandomDouble(), processFirst) << "seed " << seed;  // never drawn from
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneratorEveryKind, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.Name); });

// The process generator's next draw after `skip` draws from seed.
double ProcessDrawAfter(std::uint64_t seed, std::int32_t skip) {
  RandSeed(seed);
  for (std::int32_t i = 0; i < skip; ++i) RandomDouble();
  const double next = RandomDouble();
  RandSeed(seed);
  return next;
}

// A network built from a generator of its own is loaded and rebuilt as any
// other: its links draw from the process generator (one draw each), not
// from the generator the constructor had.
TEST(Generator, LoadAndRebuildDrawFromTheProcessGenerator) {
  TRandomGenerator own(5);
  TBackpropagationNetwork built(3, 0.5, 0.9, BPSizes, own);
  const TRandomGenerator after = own;
  const std::int32_t links = built.LinkCount;

  const double expected = ProcessDrawAfter(31, links);
  TMemoryStream stream;
  built.SaveToStream(stream);
  stream.Seek(0);
  const auto loaded = CreateNetworkFromStream<TBackpropagationNetwork>(stream);
  EXPECT_EQ(FieldBits(*loaded), FieldBits(built));
  EXPECT_EQ(RandomDouble(), expected);

  const double rebuilt = ProcessDrawAfter(32, links);
  built.BuildTopology();
  EXPECT_EQ(RandomDouble(), rebuilt);
  EXPECT_EQ(own, after);
}

// A subclass with a BuildTopology of its own: it builds the Adaline's shape
// and one more link, made with TopologyRandom, and its constructor builds
// through BuildTopologyDrawingFrom.
class TAdalineWithSpare : public TAdalineNetwork {
 public:
  explicit TAdalineWithSpare(std::int32_t inputs, TRandomSource random = {}) {
    NodeCount = inputs + 2;
    LinkCount = inputs + 1;
    LearningRate = 0.1;
    BuildTopologyDrawingFrom(random);
  }
  void BuildTopology() override {
    TAdalineNetwork::BuildTopology();
    Spare = std::make_unique<TAdalineLink>(TopologyRandom());
  }
  std::unique_ptr<TAdalineLink> Spare;
};

TEST(Generator, ASubclassBuildTopologyDrawsFromTheConstructorsGenerator) {
  RandSeed(12);
  const TAdalineWithSpare plain(4);
  const double plainNext = RandomDouble();

  RandSeed(13);
  const double processFirst = RandomDouble();
  RandSeed(13);
  TRandomGenerator own(12);
  TAdalineWithSpare mine(4, own);
  EXPECT_EQ(testing::LinkWeights(mine), testing::LinkWeights(plain));
  EXPECT_EQ(mine.Spare->Weight, plain.Spare->Weight);
  EXPECT_EQ(own.NextDouble(), plainNext);
  EXPECT_EQ(RandomDouble(), processFirst);

  // Built again after construction, it draws from the process generator.
  const double rebuilt = ProcessDrawAfter(14, mine.LinkCount + 1);
  const TRandomGenerator after = own;
  mine.BuildTopology();
  EXPECT_EQ(RandomDouble(), rebuilt);
  EXPECT_EQ(own, after);
}

}  // namespace
}  // namespace lumivex

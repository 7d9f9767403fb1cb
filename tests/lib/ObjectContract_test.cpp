// The contract every network kind keeps: when a library call returns, every
// node and link field holds its current value, and a field written by name
// before a call is what that call works from. Each kind's fast path is run
// beside a twin forced onto the virtual-call path, which works on the
// objects themselves; their fields, read by name, must agree bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>

#include "GeneralPath.h"
#include "GeneralPathBAM.h"
#include "GeneralPathSON.h"
#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroBPTrainer.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

std::unique_ptr<TNeuroPatterns> RandomSet(std::int32_t count, std::int32_t inputs,
                                          std::int32_t outputs, bool signs) {
  auto set = std::make_unique<TNeuroPatterns>(count, inputs, outputs);
  const auto draw = [signs] { return signs ? (RandomDouble() < 0.5 ? -1.0 : 1.0) : RandomDouble(); };
  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t i = 0; i < inputs; ++i) set->Pattern(p)->SetInput(i, draw());
    for (std::int32_t k = 0; k < outputs; ++k) set->Pattern(p)->SetOutput(k, draw());
  }
  return set;
}

// One network kind: how to make it (the same network for the same seed,
// optionally forced onto the virtual-call path), one training call, and
// the first link of the kind's trained weights (a BAM system's member).
struct TKind {
  const char* Name;
  std::function<std::unique_ptr<TCustomNeuroNetwork>(bool general)> Make;
  std::function<void(TCustomNeuroNetwork& net, bool general, std::int32_t round)> Train;
  std::function<TCustomNeuroNetwork&(TCustomNeuroNetwork& net)> Weighted =
      [](TCustomNeuroNetwork& net) -> TCustomNeuroNetwork& { return net; };
};

std::vector<TKind> Kinds() {
  std::vector<TKind> kinds;
  kinds.push_back({"Adaline",
                   [](bool) {
                     RandSeed(1);
                     return std::make_unique<TAdalineNetwork>(3, 0.3);
                   },
                   [](TCustomNeuroNetwork& net, bool, std::int32_t round) {
                     RandSeed(100 + round);
                     auto set = RandomSet(6, 3, 1, true);
                     static_cast<TAdalineNetwork&>(net).TrainBounded(set.get(), 2);
                   }});
  for (const auto& shape : {std::vector<std::int32_t>{2, 3, 1}, std::vector<std::int32_t>{4, 8, 3},
                            std::vector<std::int32_t>{20, 17, 9, 5}}) {
    kinds.push_back({shape.size() == 4 ? "backpropagation 20-17-9-5"
                     : shape[0] == 2   ? "backpropagation 2-3-1"
                                       : "backpropagation 4-8-3",
                     [shape](bool general) {
                       RandSeed(2);
                       auto net = std::make_unique<TBackpropagationNetwork>(
                           static_cast<std::int32_t>(shape.size()), 0.4, 0.6, shape);
                       if (general) testing::ForceGeneralPath(*net);
                       return net;
                     },
                     [shape](TCustomNeuroNetwork& net, bool, std::int32_t round) {
                       RandSeed(200 + round);
                       auto set = RandomSet(5, shape.front(), shape.back(), false);
                       static_cast<TBackpropagationNetwork&>(net).TrainBounded(set.get(), 3);
                     }});
  }
  kinds.push_back({"BAM network",
                   [](bool general) {
                     auto net = std::make_unique<TBidirectionalAssociativeMemoryNetwork>(6, 4);
                     if (general) testing::ForceGeneralPath(*net);
                     return net;
                   },
                   [](TCustomNeuroNetwork& net, bool, std::int32_t round) {
                     RandSeed(300 + round);
                     auto set = RandomSet(2, 6, 4, true);
                     net.Train(set.get());
                   }});
  kinds.push_back(
      {"BAM system",
       [](bool) { return std::make_unique<TBidirectionalAssociativeMemorySystem>(6, 4); },
       [](TCustomNeuroNetwork& net, bool general, std::int32_t round) {
         auto& system = static_cast<TBidirectionalAssociativeMemorySystem&>(net);
         RandSeed(400 + round);
         auto set = RandomSet(3, 6, 4, true);
         system.Train(set.get());
         if (general) {
           // Members read back from the system's own bytes hold no copy of
           // their weights from this call, whatever the library does.
           TMemoryStream bytes(testing::SavedBytes(system));
           system.LoadFromStream(bytes);
           for (auto& member : system.Networks) testing::ForceGeneralPath(*member);
         }
       },
       [](TCustomNeuroNetwork& net) -> TCustomNeuroNetwork& {
         return *static_cast<TBidirectionalAssociativeMemorySystem&>(net).Networks.front();
       }});
  kinds.push_back({"self-organizing map",
                   [](bool general) {
                     RandSeed(5);
                     auto map =
                         std::make_unique<TSelfOrganizingNetwork>(3, 4, 5, 0.6, 0.05, 2, 2, 4);
                     if (general) testing::ForceGeneralPath(*map);
                     return map;
                   },
                   [](TCustomNeuroNetwork& net, bool, std::int32_t round) {
                     RandSeed(500 + round);
                     auto set = RandomSet(7, 3, 0, false);
                     net.Train(set.get());
                   }});
  return kinds;
}

TEST(ObjectContract, EveryFieldHoldsTheResultsWhenATrainingCallReturns) {
  for (const TKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    auto fast = kind.Make(false);
    auto general = kind.Make(true);
    for (std::int32_t round = 0; round < 3; ++round) {
      kind.Train(*fast, false, round);
      kind.Train(*general, true, round);
      ASSERT_EQ(testing::FieldBits(*fast), testing::FieldBits(*general)) << "after call " << round + 1;
    }
  }
}

// Between two calls the weights are written by name: right after a call,
// after reads through the library (getters, a dump), after a save.
TEST(ObjectContract, AFieldWrittenByNameIsWhatTheNextCallTrainsFrom) {
  const std::pair<const char*, std::function<void(TCustomNeuroNetwork&)>> before[] = {
      {"right after training", [](TCustomNeuroNetwork&) {}},
      {"after reads",
       [](TCustomNeuroNetwork& net) {
         for (std::int32_t j = 0; j < net.LinkCount; ++j) net.Links[j]->GetWeight();
         net.DescribeToString();
       }},
      {"after a save", [](TCustomNeuroNetwork& net) { testing::SavedBytes(net); }},
  };
  for (const TKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    for (const auto& [when, read] : before) {
      SCOPED_TRACE(when);
      auto fast = kind.Make(false);
      auto general = kind.Make(true);
      for (std::int32_t round = 0; round < 3; ++round) {
        for (auto* net : {fast.get(), general.get()}) {
          kind.Train(*net, net == general.get(), round);
          read(*net);
          TCustomNeuroNetwork& weighted = kind.Weighted(*net);
          // First all zeros: a BAM system's member then takes the next
          // pair, which its old weights would refuse.
          for (std::int32_t j = 0; j < weighted.LinkCount; ++j) {
            weighted.Links[j]->Weight = round > 0 && j % 3 == round ? 0.375 - 0.25 * j : 0.0;
          }
          if (auto* bp = dynamic_cast<TBackpropagationLink*>(weighted.Links[0].get())) {
            bp->LastDelta = 0.5;
          }
        }
        kind.Train(*fast, false, round + 10);
        kind.Train(*general, true, round + 10);
        ASSERT_EQ(testing::FieldBits(*fast), testing::FieldBits(*general)) << "round " << round;
      }
    }
  }
}

// A trainer keeps its copy until it commits; the network's own calls commit
// it, so a field written by name after one of them, or after Commit, counts
// in the next step and in the next call.
TEST(ObjectContract, AFieldWrittenByNameCountsWithATrainerAlive) {
  RandSeed(8);
  const auto set = RandomSet(4, 4, 3, false);
  const auto run = [&](bool general) {
    RandSeed(9);
    TBackpropagationNetwork net(3, 0.3, 0.5, {4, 8, 3});
    if (general) testing::ForceGeneralPath(net);
    std::vector<std::string> seen;
    TBackpropagationTrainer trainer(net);
    for (std::int32_t round = 0; round < 4; ++round) {
      trainer.TrainPattern(*set->Pattern(round % 4));
      if (round % 2 == 0) {
        trainer.Commit();
      } else {
        net.DescribeToString();
      }
      seen.push_back(testing::FieldBits(net));
      net.Links[round * 5]->Weight = -0.5 + round;
      static_cast<TBackpropagationOutputNode*>(net.Nodes[6].get())->Momentum = 0.1 * round;
      trainer.TrainPattern(*set->Pattern((round + 1) % 4));
      net.TrainBounded(set.get(), 2);  // commits the trainer's step first
      seen.push_back(testing::FieldBits(net));
      net.Links[round * 7 + 1]->Weight = 0.25 * round;
      trainer.TrainPattern(*set->Pattern(round % 4));
      trainer.Commit();
      seen.push_back(testing::FieldBits(net));
    }
    return seen;
  };
  EXPECT_EQ(run(false), run(true));
}

}  // namespace
}  // namespace lumivex

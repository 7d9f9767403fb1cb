// What every network's training refuses before it changes anything:
// pattern values that are not finite numbers (training on them never ends),
// and BAM pairs whose sizes are not the network's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;
using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
using TBAMSystem = TBidirectionalAssociativeMemorySystem;

struct TTrainee {
  const char* Name;
  std::function<std::unique_ptr<TAdalineNetwork>()> Make;
  std::int32_t Inputs, Outputs;  // the pattern shape it trains on
};

std::vector<TTrainee> Trainees() {
  return {
      {"adaline", [] { return std::make_unique<TAdalineNetwork>(2, 0.7); }, 2, 1},
      {"backpropagation",
       [] {
         return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.6,
                                                          std::vector<std::int32_t>{2, 3, 1});
       },
       2, 1},
      {"self-organizing",
       [] { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 3, 0.5, 0.01, 2, 10, 20); }, 2,
       1},
      {"bam network", [] { return std::make_unique<TBAMNetwork>(2, 3); }, 2, 3},
      {"bam system", [] { return std::make_unique<TBAMSystem>(2, 3); }, 2, 3},
  };
}

// Three good +/-1 patterns of the shape, then one holding value at position
// index of its inputs followed by its outputs.
TNeuroPatterns PatternsWith(const TTrainee& trainee, std::int32_t index, double value) {
  TNeuroPatterns set(4, trainee.Inputs, trainee.Outputs);
  for (std::int32_t p = 0; p < 4; ++p) {
    for (std::int32_t i = 0; i < trainee.Inputs; ++i) set.Pattern(p)->SetInput(i, (p + i) % 2 ? 1 : -1);
    for (std::int32_t j = 0; j < trainee.Outputs; ++j) set.Pattern(p)->SetOutput(j, p % 2 ? 1 : -1);
  }
  if (index < trainee.Inputs) {
    set.Pattern(3)->SetInput(index, value);
  } else {
    set.Pattern(3)->SetOutput(index - trainee.Inputs, value);
  }
  return set;
}

TEST(NetworkTraining, NonFiniteValuesAreRefusedBeforeAnyWeightChanges) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  for (const TTrainee& trainee : Trainees()) {
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), Inf, -Inf}) {
      for (std::int32_t index = 0; index < trainee.Inputs + trainee.Outputs; ++index) {
        const auto network = trainee.Make();
        const std::string before = SavedBytes(*network);
        TNeuroPatterns set = PatternsWith(trainee, index, value);
        const std::string what = std::string(trainee.Name) + " " + std::to_string(value) +
                                 " at " + std::to_string(index);
        try {
          network->Train(&set);
          ADD_FAILURE() << what;
        } catch (const ENeuroException& error) {
          EXPECT_EQ(std::string(error.what()),
                    "Pattern 3 holds a value that is not a finite number.")
              << what;
        }
        EXPECT_EQ(SavedBytes(*network), before) << what;
        if (trainee.Name == std::string("adaline") ||
            trainee.Name == std::string("backpropagation")) {
          EXPECT_THROW(network->TrainBounded(&set, 5), ENeuroException) << what;
          EXPECT_EQ(SavedBytes(*network), before) << what;
        }
      }
    }
  }
}

// A BAM network or system stores pairs of exactly its sizes: anything else
// is refused before the first pair is learned (a system made from a file
// that claims huge sizes would otherwise build a network of them).
TEST(NetworkTraining, BamPairsOfOtherSizesAreRefusedBeforeAnything) {
  struct TShape {
    std::int32_t Inputs, Outputs;
  };
  for (const bool system : {false, true}) {
    for (const TShape shape : {TShape{1, 3}, TShape{2, 2}, TShape{3, 3}, TShape{2, 4}, TShape{0, 0}}) {
      std::unique_ptr<TBAMNetwork> network;
      if (system) {
        network = std::make_unique<TBAMSystem>(2, 3);
      } else {
        network = std::make_unique<TBAMNetwork>(2, 3);
      }
      TNeuroPatterns set(2, 2, 3);
      set.Pattern(0)->SetInput(0, 1.0);
      set.Add(std::make_unique<TNeuroPattern>(shape.Inputs, shape.Outputs));
      const std::string before = SavedBytes(*network);
      try {
        network->Train(&set);
        ADD_FAILURE() << system << " " << shape.Inputs << " x " << shape.Outputs;
      } catch (const ENeuroException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Pattern 2 does not have the network's 2 inputs and 3 outputs.");
      }
      EXPECT_EQ(SavedBytes(*network), before);
    }
  }

  // The 29-byte system of 2147483646 x 1 without networks: a 1 x 1 pair is
  // refused at once, and a 1 x 1 query is answered without any work pattern
  // of the claimed size.
  TBAMSystem empty(0, 0);
  std::string bytes = SavedBytes(empty);
  const std::int32_t huge = 2147483646;
  std::memcpy(&bytes[0], &huge, 4);
  const std::int32_t one = 1;
  std::memcpy(&bytes[4], &one, 4);
  TMemoryStream stream(bytes);
  const auto loaded = CreateNetworkFromStream<TBAMSystem>(stream);
  TNeuroPatterns pair(1, 1, 1);
  EXPECT_THROW(loaded->Train(&pair), ENeuroException);
  EXPECT_EQ(loaded->NetworkCount, 0);
  loaded->SetInputs(pair.Pattern(0));
  loaded->Compute();
  EXPECT_EQ(loaded->GetError(), 2147483647.0);
  EXPECT_EQ(loaded->WorkPattern->InputCount(), 1);
}

}  // namespace
}  // namespace lumivex

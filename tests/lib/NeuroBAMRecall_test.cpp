// Recall of one vector by a BAM network or system, held against the
// sequence the programs use: SetInputs, Compute, GetOutputValue, GetError.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NeuroBAM.h"
#include "PlatformRandom.h"
#include "BipolarPairs.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;
using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
using TBAMSystem = TBidirectionalAssociativeMemorySystem;

using testing::RandomPairs;
using testing::RandomSign;

// Runs the same queries through the programs' sequence on one copy of a
// network and through RecallVector on another, loaded from the same bytes:
// the answers, and everything each copy holds afterwards, agree.
template <typename Net>
void ExpectRecallMatchesTheSequence(const std::string& bytes, const TNeuroPatterns& queries,
                                    const std::string& what) {
  // Two separate copies are loaded from the same bytes, so both paths start from the same weights
  // and node values and neither can see the other's recall.
  TMemoryStream first(bytes), second(bytes);
  const auto sequence = CreateNetworkFromStream<Net>(first);
  const auto recall = CreateNetworkFromStream<Net>(second);
  // The copies keep their state from one query to the next, so a difference left behind by one
  // query is still there when later queries are compared.
  for (std::int32_t q = 0; q < queries.Count(); ++q) {
    TNeuroPattern* query = queries.Pattern(q);
    sequence->SetInputs(query);
    sequence->Compute();
    std::vector<double> outputs;
    for (std::int32_t j = 0; j < sequence->OutputCount(); ++j) {
      outputs.push_back(sequence->GetOutputValue(j));
    }
    // RecallVector is given only the query's input values, while the sequence also presents the
    // query's outputs; the assertions require both to end with the same outputs, error and record.
    const TBAMRecall recalled = RecallVector(*recall, query->InputValues());
    ASSERT_EQ(recalled.Outputs, outputs) << what << " query " << q;
    ASSERT_EQ(recalled.Error, sequence->GetError()) << what << " query " << q;
    // The answers alone are not enough: the whole saved record must match byte for byte, so
    // RecallVector has to leave node values, errors and weights where the sequence leaves them.
    ASSERT_EQ(SavedBytes(*recall), SavedBytes(*sequence)) << what << " query " << q;
    ASSERT_EQ(recall->DescribeToString(), sequence->DescribeToString()) << what;
  }
}

TEST(BAMRecall, NetworkGivesWhatTheSequenceGives) {
  std::mt19937_64 generator(12);
  const std::pair<std::int32_t, std::int32_t> shapes[] = {{4, 4}, {6, 3}, {2, 7}, {12, 10}};
  // The shapes cover a square network, more inputs than outputs, more outputs than inputs, and a
  // larger one.
  for (const auto& [n, m] : shapes) {
    TBAMNetwork network(n, m);
    TNeuroPatterns pairs = RandomPairs(generator, 3, n, m);
    network.Train(&pairs);
    // Stored pairs (error 0), noisy and random queries, some values not +-1.
    TNeuroPatterns queries = RandomPairs(generator, 12, n, m);
    // Query 0 is stored pair 0 exactly, query 1 is pair 1 with input 0 negated, and query 2 runs
    // through -1, -0.75, -0.5 and so on (0.25 x i - 1); queries 3 and later stay random.
    for (std::int32_t i = 0; i < n; ++i) {
      queries.Pattern(0)->SetInput(i, pairs.Pattern(0)->GetInput(i));
      queries.Pattern(1)->SetInput(i, i == 0 ? -pairs.Pattern(1)->GetInput(i) : pairs.Pattern(1)->GetInput(i));
      queries.Pattern(2)->SetInput(i, 0.25 * i - 1.0);
    }
    ExpectRecallMatchesTheSequence<TBAMNetwork>(SavedBytes(network), queries,
                                                std::to_string(n) + "x" + std::to_string(m));
  }
}

TEST(BAMRecall, SystemGivesWhatTheSequenceGives) {
  // pairrecall's pairs and queries.
  const double stored[4][8] = {{-1, 1, -1, 1, 1, -1, 1, -1},
                               {-1, -1, 1, 1, 1, 1, -1, -1},
                               {1, 1, -1, -1, -1, -1, 1, 1},
                               {-1, -1, -1, -1, 1, 1, 1, 1}};
  // The last query equals stored pair 0, so at least one query is a stored pair.
  const double asked[4][8] = {{1, 1, 1, 1, -1, -1, -1, -1},
                              {1, 1, 1, -1, -1, -1, -1, 1},
                              {1, -1, 1, -1, -1, 1, -1, 1},
                              {-1, 1, -1, 1, 1, -1, 1, -1}};
  // Each row of stored and asked holds four inputs followed by four outputs, split at index 4.
  TNeuroPatterns pairs(4, 4, 4), queries(4, 4, 4);
  for (std::int32_t p = 0; p < 4; ++p) {
    for (std::int32_t k = 0; k < 4; ++k) {
      pairs.Pattern(p)->SetInput(k, stored[p][k]);
      pairs.Pattern(p)->SetOutput(k, stored[p][4 + k]);
      queries.Pattern(p)->SetInput(k, asked[p][k]);
      queries.Pattern(p)->SetOutput(k, asked[p][4 + k]);
    }
  }
  TBAMSystem system(4, 4);
  system.Train(&pairs);
  ASSERT_GT(system.NetworkCount, 1);  // the answers come from several members
  ExpectRecallMatchesTheSequence<TBAMSystem>(SavedBytes(system), queries, "pairrecall");

  // A larger system with many members, on random queries.
  std::mt19937_64 generator(40);
  // A second, larger case: ten random 8 x 5 pairs from a new seed, then 15 fresh random queries
  // from the same generator.
  TBAMSystem larger(8, 5);
  TNeuroPatterns many = RandomPairs(generator, 10, 8, 5);
  larger.Train(&many);
  ExpectRecallMatchesTheSequence<TBAMSystem>(SavedBytes(larger), RandomPairs(generator, 15, 8, 5),
                                             "8x5 system");
}

TEST(BAMRecall, WrongSizesAndEmptySystemsRaiseAndChangeNothing) {
  TBAMNetwork network(3, 2);
  TBAMSystem system(3, 2);
  // The lambda takes a network reference, and the system is passed through it as well. The record
  // plus the description, taken before the call, must be unchanged afterwards, so a refused recall
  // writes nothing.
  const auto expectError = [](TBAMNetwork& target, const std::vector<double>& inputs,
                              const char* message) {
    const std::string before = SavedBytes(target) + target.DescribeToString();
    try {
      RecallVector(target, inputs);
      ADD_FAILURE() << message;
    } catch (const ENeuroException& error) {
      EXPECT_STREQ(error.what(), message);
    }
    EXPECT_EQ(SavedBytes(target) + target.DescribeToString(), before);
  };
  expectError(network, {1, -1}, "Recall takes 3 input values, not 2.");
  // The size is checked before emptiness: four values fail on the count even though this system
  // also holds no pairs.
  expectError(system, {1, -1, 1, 1}, "Recall takes 3 input values, not 4.");
  // With the right count, a system that has never learned a pair has no member network and is
  // refused.
  expectError(system, {1, -1, 1}, "The BAM system holds no pairs yet: there is nothing to recall.");
}

}  // namespace
}  // namespace lumivex

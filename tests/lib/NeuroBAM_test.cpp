// BAM network and BAM system: topology, Hebbian storage and recall, the
// recall error, the system's spreading of pairs, and both file records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "NeuroBAM.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::DoubleAt;
using testing::Int32At;
using testing::SavedBytes;
using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
using TBAMSystem = TBidirectionalAssociativeMemorySystem;
using TBAMOutputNode = TBidirectionalAssociativeMemoryOutputNode;
using TVector = std::vector<double>;

// Builds one pattern sized to the two vectors. It serves both for pairs to store and for queries,
// whose outputs may be empty or placeholders.
std::unique_ptr<TNeuroPattern> MakePattern(const TVector& inputs, const TVector& outputs) {
  auto pattern = std::make_unique<TNeuroPattern>(static_cast<std::int32_t>(inputs.size()),
                                                 static_cast<std::int32_t>(outputs.size()));
  for (std::size_t i = 0; i < inputs.size(); ++i) pattern->SetInput(i, inputs[i]);
  for (std::size_t j = 0; j < outputs.size(); ++j) pattern->SetOutput(j, outputs[j]);
  return pattern;
}

// Takes its argument by value, so the caller's vector is left as it was.
TVector Negated(TVector values) {
  for (double& v : values) v = -v;
  return values;
}

// Presents a pair and recalls.
void Recall(TBAMNetwork& network, const TVector& inputs, const TVector& outputs) {
  network.SetInputs(MakePattern(inputs, outputs).get());
  network.Compute();
}

TVector OutputValues(TBAMNetwork& network) {
  TVector values;
  for (std::int32_t j = 0; j < network.OutputCount(); ++j) {
    values.push_back(network.GetOutputValue(j));
  }
  return values;
}

TVector InputValues(TBAMNetwork& network) {
  TVector values;
  // Reads Value straight from the first InputCount nodes, which form the input layer. Recall may
  // overwrite these values, while the presented value stays in Error (see
  // InputNodesKeepThePresentedValueAsError).
  for (std::int32_t i = 0; i < network.InputCount(); ++i) values.push_back(network.Nodes[i]->Value);
  return values;
}

// Row by row: w(i, j) = weight of Links[i x m + j].
TVector Weights(const TBAMNetwork& network) {
  TVector weights;
  for (const auto& link : network.Links) weights.push_back(link->Weight);
  return weights;
}

// Returns the message of whatever std::exception the action throws, or a fixed text when nothing
// is thrown. A missing error then fails the string comparison instead of passing unnoticed.
std::string ErrorMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing raised)";
}

// The four pairs the demonstration stores, and its four queries.
const TVector PairInputs[4] = {{-1, 1, -1, 1}, {-1, -1, 1, 1}, {1, 1, -1, -1}, {-1, -1, -1, -1}};
const TVector PairOutputs[4] = {{1, -1, 1, -1}, {1, 1, -1, -1}, {-1, -1, 1, 1}, {1, 1, 1, 1}};

// Pattern c takes row c of PairInputs and PairOutputs; both sides have size 4, so one index serves
// for both.
std::unique_ptr<TNeuroPatterns> FourPairs() {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 4, 4);
  for (std::int32_t c = 0; c < 4; ++c) {
    for (std::int32_t i = 0; i < 4; ++i) {
      patterns->Pattern(c)->SetInput(i, PairInputs[c][i]);
      patterns->Pattern(c)->SetOutput(i, PairOutputs[c][i]);
    }
  }
  return patterns;
}

// All four pairs go in through a single Train call; FourPairsSpreadOverTwoNetworks shows they end
// up in two member networks.
std::unique_ptr<TBAMSystem> TrainedSystem() {
  auto system = std::make_unique<TBAMSystem>(4, 4);
  system->Train(FourPairs().get());
  return system;
}

// --- Network ----------------------------------------------------------------

TEST(BAMNetworkTest, BuildsBothLayersAndTheMatrixInIdentifierOrder) {
  TBAMNetwork network(2, 3);
  ASSERT_EQ(network.NodeCount, 5);
  ASSERT_EQ(network.LinkCount, 6);
  // The network first, then its input nodes, its output nodes, its links.
  for (std::int32_t i = 0; i < 5; ++i) {
    // Node i gets the identifier network.ID + 1 + i, so the network's own identifier comes before
    // all its nodes.
    EXPECT_EQ(network.Nodes[i]->ID, network.ID + 1 + i);
    EXPECT_STREQ(network.Nodes[i]->ClassName(),
                 i < 2 ? "TBidirectionalAssociativeMemoryInputNode"
                       : "TBidirectionalAssociativeMemoryOutputNode");
  }
  // Only the first link's identifier is taken as given; the rest must follow it in row-major
  // order. Links[i x 3 + j] joins input i to output j, and it sits at position j of the input's
  // OutLinks and position i of the output's InLinks.
  const std::int32_t firstLink = network.Links[0]->ID;
  for (std::int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(network.InputNode(i), network.Nodes[i].get());
    for (std::int32_t j = 0; j < 3; ++j) {
      TCustomNeuroLink* link = network.Links[i * 3 + j].get();
      EXPECT_EQ(link->ID, firstLink + i * 3 + j);
      EXPECT_STREQ(link->ClassName(), "TBidirectionalAssociativeMemoryLink");
      EXPECT_EQ(link->Weight, 0.0);
      EXPECT_EQ(link->Source, network.Nodes[i].get());
      EXPECT_EQ(link->Dest, network.OutputNode(j));
      EXPECT_EQ(network.Nodes[i]->OutLinks.Items(j), link);
      EXPECT_EQ(network.OutputNode(j)->InLinks.Items(i), link);
    }
  }
  // InputNode and OutputNode index only their own layer and refuse anything outside it, negative
  // indices included.
  EXPECT_EQ(network.NetworkKind(), 3);
  EXPECT_EQ(ErrorMessage([&] { network.InputNode(2); }), "InputNode index out of bounds.");
  EXPECT_EQ(ErrorMessage([&] { network.InputNode(-1); }), "InputNode index out of bounds.");
  EXPECT_EQ(ErrorMessage([&] { network.OutputNode(3); }), "OutputNode index out of bounds.");
  EXPECT_EQ(ErrorMessage([&] { network.OutputNode(-1); }), "OutputNode index out of bounds.");
}

TEST(BAMNetworkTest, LinkStartsAtZeroButConsumesOneRandomDraw) {
  RandSeed(7);
  // Constructing a link draws one number and discards it: after reseeding, building the link makes
  // the next draw the seed's second one.
  RandomDouble();
  const double second = RandomDouble();
  RandSeed(7);
  TBidirectionalAssociativeMemoryLink link;
  EXPECT_EQ(link.Weight, 0.0);
  EXPECT_EQ(RandomDouble(), second);
  // A network draws once per link and nothing else: 2 x 3 takes six.
  RandSeed(7);
  // With six links and no draws by the nodes, building a 2 x 3 network moves the generator on by
  // exactly six.
  for (int k = 0; k < 6; ++k) RandomDouble();
  const double seventh = RandomDouble();
  RandSeed(7);
  TBAMNetwork network(2, 3);
  EXPECT_EQ(RandomDouble(), seventh);
}

TEST(BAMNetworkTest, SizesThatCannotBeBuiltAreRefused) {
  // 65536 x 65536 = 2^32, one past the unsigned 32-bit range and well beyond int32.
  const std::int32_t big = 1 << 16;  // big x big does not fit 32 bits
  // For INT32_MAX x 1 the product fits, so its refusal does not depend on n x m.
  const std::int32_t sizes[][2] = {{-1, 3}, {3, -1}, {big, big},
                                   {std::numeric_limits<std::int32_t>::max(), 1}};
  for (const auto& size : sizes) {
    // Networks and systems refuse bad sizes alike, by raising ENeuroException at construction.
    EXPECT_THROW(std::make_unique<TBAMNetwork>(size[0], size[1]), ENeuroException)
        << size[0] << " x " << size[1];
    EXPECT_THROW(std::make_unique<TBAMSystem>(size[0], size[1]), ENeuroException)
        << size[0] << " x " << size[1];
  }
}

TEST(BAMNetworkTest, FreshNetworkSettlesOnAllPlusOnesWithErrorNTimesM) {
  TBAMNetwork network(4, 4);
  // The presented inputs are overwritten as well: recall updates both layers, not just the
  // outputs.
  Recall(network, {-1, 1, -1, 1}, {-1, -1, -1, -1});
  // Every net input is 0, and 0 gives +1.
  EXPECT_EQ(OutputValues(network), TVector(4, 1.0));
  EXPECT_EQ(InputValues(network), TVector(4, 1.0));
  // All eight nodes, input layer included, end with PrevValue +1.
  for (std::int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<TBAMOutputNode*>(network.Nodes[i].get())->PrevValue, 1.0);
  }
  // Recall changed the input layer, but all weights are 0: s1 = s2 = 0.
  EXPECT_EQ(network.GetError(), 16.0);
}

TEST(BAMNetworkTest, OneStoredPairRecallsItselfAndItsNegation) {
  // One pair stored gives w(i,j) = x_i y_j. Presenting x gives output j the net input 5 y_j (the
  // sum of the five x_i^2), which recalls y; presenting -x gives -5 y_j and so recalls -y. Each of
  // the 15 products x_i w(i,j) y_j is then 1.
  const TVector x = {1, -1, -1, 1, 1};
  const TVector y = {-1, 1, 1};
  TBAMNetwork network(5, 3);
  TNeuroPatterns patterns;
  patterns.Add(MakePattern(x, y));
  network.Train(&patterns);
  struct TCase {
    TVector Presented, PresentedOutputs, Recalled;
  };
  // The outputs presented with the query play no part.
  const TCase cases[] = {{x, y, y}, {x, Negated(y), y}, {Negated(x), y, Negated(y)}};
  for (const TCase& c : cases) {
    Recall(network, c.Presented, c.PresentedOutputs);
    EXPECT_EQ(OutputValues(network), c.Recalled);
    EXPECT_EQ(InputValues(network), c.Presented);
    EXPECT_EQ(network.GetError(), 0.0);  // s1 = 5 x 3
  }
}

TEST(BAMNetworkTest, LearningTwiceDoublesTheWeights) {
  const TVector x = {1, -1, 1};
  const TVector y = {-1, 1};
  TBAMNetwork network(3, 2);
  TNeuroPatterns patterns;
  patterns.Add(MakePattern(x, y));
  // The second Train adds x_i y_j once more, so each weight becomes 2 x_i y_j.
  network.Train(&patterns);
  network.Train(&patterns);
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(network.Links[i * 2 + j]->Weight, 2 * x[i] * y[j]);
    }
  }
  // Every product x_i w(i,j) y_j is now 2, and the six of them sum to 12.
  Recall(network, x, y);
  EXPECT_EQ(OutputValues(network), y);
  EXPECT_EQ(network.GetError(), 6.0);  // s1 = 2 x 6, and |12 - 6| = 6
}

TEST(BAMNetworkTest, UnlearnUndoesLearnAndLeavesTheOutputsNegated) {
  TBAMNetwork network(2, 2);
  // Two pairs are learned. Unlearn takes back only the second one, which is still presented, and
  // so returns the weights to what the first pair left.
  network.SetInputs(MakePattern({1, -1}, {1, 1}).get());
  network.Learn();
  const TVector before = Weights(network);
  network.SetInputs(MakePattern({-1, -1}, {1, -1}).get());
  network.Learn();
  EXPECT_NE(Weights(network), before);
  network.Unlearn();
  EXPECT_EQ(Weights(network), before);
  // After Unlearn the outputs read the negation of the last presented outputs {1, -1}.
  EXPECT_EQ(OutputValues(network), TVector({-1, 1}));
  EXPECT_EQ(network.OutputNode(1)->Error, 1.0);  // SetValue sets Error too
}

TEST(BAMNetworkTest, InputNodesKeepThePresentedValueAsError) {
  TBAMNetwork network(2, 1);
  // The input node's Error records the presented value, and Compute leaves it there while Value
  // moves to +1. The output node's Error follows its Value.
  network.SetInputValue(0, 1.0);
  network.SetInputValue(1, -1.0);
  EXPECT_EQ(network.Nodes[1]->Error, -1.0);
  network.Compute();  // all weights 0: every node becomes +1
  EXPECT_EQ(network.Nodes[1]->Value, 1.0);
  EXPECT_EQ(network.Nodes[1]->Error, -1.0);
  EXPECT_EQ(network.OutputNode(0)->Error, 1.0);
}

TEST(BAMNetworkTest, NothingIsReadOrWrittenOutsideALayer) {
  TBAMNetwork network(2, 2);
  // Both layers start at +1, so any stray write by a refused call would show in the checks below.
  network.SetInputs(MakePattern({1, 1}, {1, 1}).get());
  const std::function<void()> actions[] = {
      [&] { network.SetInputs(MakePattern({-1, -1, -1}, {-1}).get()); },
      [&] { network.SetInputs(MakePattern({-1}, {-1, -1, -1}).get()); },
      [&] { network.SetInputValue(2, -1.0); },
      [&] { network.SetInputValue(-1, -1.0); },
      [&] { network.GetOutputValue(2); },
      [&] { network.GetOutputValue(-1); },
  };
  const char* messages[] = {
      "Pattern has more inputs than the network has input nodes.",
      "Pattern has more outputs than the network has output nodes.",
      "SetInputValue index out of bounds.",
      "SetInputValue index out of bounds.",
      "GetOutputValue index out of bounds.",
      "GetOutputValue index out of bounds.",
  };
  // Each refusal must raise its own message; the case index tells which one failed.
  for (std::size_t k = 0; k < std::size(actions); ++k) {
    EXPECT_EQ(ErrorMessage(actions[k]), messages[k]) << "case " << k;
  }
  // A refused pattern changes nothing, not even the part that would fit.
  EXPECT_EQ(InputValues(network), TVector({1, 1}));
  EXPECT_EQ(OutputValues(network), TVector({1, 1}));
  // A smaller pattern sets only its own part of each layer.
  network.SetInputs(MakePattern({-1}, {}).get());
  EXPECT_EQ(InputValues(network), TVector({-1, 1}));
}

TEST(BAMNetworkTest, GatherInputsTakesTheNetworksOwnInLinks) {
  TBAMNetwork network(2, 1);
  TNeuroPatterns patterns;
  patterns.Add(MakePattern({1, -1}, {-1}));
  // The stored pair is {1,-1} -> {-1}. The external nodes below then present its negation {-1,1},
  // which recalls {1}.
  network.Train(&patterns);
  TInputNeuroNode first;
  TInputNeuroNode second;
  TCustomNeuroLink firstLink;
  TCustomNeuroLink secondLink;
  // Each Connect gives the network an in-link from an outside input node. Compute takes the
  // sources' values onto the input nodes in the order the links were connected: first -1, then 1.
  first.Connect(&network, &firstLink);
  second.Connect(&network, &secondLink);
  first.SetValue(-1.0);
  second.SetValue(1.0);
  network.Compute();
  EXPECT_EQ(InputValues(network), TVector({-1, 1}));
  EXPECT_EQ(OutputValues(network), TVector({1}));
  // A third in-link has no input node to feed.
  TInputNeuroNode third;
  TCustomNeuroLink thirdLink;
  third.Connect(&network, &thirdLink);
  // A third in-link maps to input index 2 of a 2-input network, and it fails through
  // SetInputValue's bounds check.
  EXPECT_EQ(ErrorMessage([&] { network.Compute(); }), "SetInputValue index out of bounds.");
}

TEST(BAMNetworkTest, RecordHoldsTheSizesBeforeTheBaseRecordAndReloads) {
  TBAMNetwork network(2, 3);
  TNeuroPatterns patterns;
  patterns.Add(MakePattern({1, -1}, {-1, 1, 1}));
  network.Train(&patterns);
  Recall(network, {1, -1}, {1, 1, 1});
  const std::string bytes = SavedBytes(network);
  // 25 bytes of header and trailer, 28 per node (an int32 identifier and three doubles) and 20 per
  // link (identifier, weight, source and destination identifiers): 25 + 5 x 28 + 6 x 20 = 285.
  ASSERT_EQ(bytes.size(), 25u + 28 * 5 + 20 * 6);
  EXPECT_EQ(Int32At(bytes, 0), 2);
  EXPECT_EQ(Int32At(bytes, 4), 3);
  // The layout: n at 0, m at 4, the one-byte kind 3 at 8 (as NetworkKind gives), NodeCount at 9
  // and LinkCount at 13. Node records start at 17.
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(Int32At(bytes, 9), 5);
  EXPECT_EQ(Int32At(bytes, 13), 6);
  // Output node 0 (Nodes[2]): ID, Value, Error, PrevValue.
  const std::size_t node = 17 + 2 * 28;
  EXPECT_EQ(Int32At(bytes, node), network.Nodes[2]->ID);
  EXPECT_EQ(DoubleAt(bytes, node + 4), -1.0);
  EXPECT_EQ(DoubleAt(bytes, node + 12), -1.0);
  EXPECT_EQ(DoubleAt(bytes, node + 20), -1.0);
  // Links[1] (input 0 -> output 1): ID, weight 1 x 1, source and dest IDs.
  const std::size_t link = 17 + 5 * 28 + 20;
  EXPECT_EQ(Int32At(bytes, link), network.Links[1]->ID);
  EXPECT_EQ(DoubleAt(bytes, link + 4), 1.0);
  EXPECT_EQ(Int32At(bytes, link + 12), network.Nodes[0]->ID);
  EXPECT_EQ(Int32At(bytes, link + 16), network.Nodes[3]->ID);
  // The record ends with an eight-byte double, here 0, which accounts for the last 8 of the 25
  // fixed bytes.
  EXPECT_EQ(DoubleAt(bytes, bytes.size() - 8), 0.0);
  // For 4 x 4: 25 + 8 x 28 + 16 x 20 = 569, the member record size the system tests rely on.
  EXPECT_EQ(SavedBytes(*std::make_unique<TBAMNetwork>(4, 4)).size(), 569u);

  TMemoryStream stream(bytes);
  const auto loaded = CreateNetworkFromStream<TBAMNetwork>(stream);
  EXPECT_EQ(SavedBytes(*loaded), bytes);
  // Loading rebuilds the links between nodes: output 2's second in-link comes from input 1.
  EXPECT_EQ(loaded->OutputNode(2)->InLinks.Items(1)->Source, loaded->Nodes[1].get());
  Recall(*loaded, {-1, 1}, {1, 1, 1});
  // {-1,1} is the negation of the stored input, so recall gives the negated stored output
  // {1,-1,-1} with error 0.
  EXPECT_EQ(OutputValues(*loaded), TVector({1, -1, -1}));
  EXPECT_EQ(loaded->GetError(), 0.0);
}

TEST(BAMNetworkTest, DamagedRecordsAreRefused) {
  TBAMNetwork source(2, 2);
  const std::string bytes = SavedBytes(source);
  // Every strict prefix of the record, the empty one included, must raise EReadError.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    TMemoryStream stream(bytes.substr(0, cut));
    EXPECT_THROW(CreateNetworkFromStream<TBAMNetwork>(stream), EReadError) << "cut at " << cut;
  }
  struct TCase {
    std::size_t Offset;
    std::int32_t Value;  // written as int32, or as one byte at the kind's offset
  };
  // {4, 1<<30} makes 2 x 2^30 = 2^31, one past the int32 range.
  const TCase cases[] = {
      {0, -1},          // negative input size
      {0, 3},           // sizes disagree with NodeCount and LinkCount
      {4, 1 << 30},     // n x m no longer fits 32 bits
      {8, 4},           // kind byte
      {9, 5},           // NodeCount
      {13, 3},          // LinkCount
  };
  for (const TCase& c : cases) {
    std::string damaged = bytes;
    // Offset 8 is the one-byte kind, so only that byte is overwritten; every other case writes
    // four bytes.
    if (c.Offset == 8) {
      damaged[8] = static_cast<char>(c.Value);
    } else {
      std::memcpy(&damaged[c.Offset], &c.Value, 4);
    }
    TMemoryStream stream(damaged);
    EXPECT_EQ(ErrorMessage([&] { CreateNetworkFromStream<TBAMNetwork>(stream); }),
              "Cannot load data. Invalid format.")
        << "offset " << c.Offset;
  }
}

// Weights on which recall could cycle for ever (a NaN sum reads as -1 in
// both directions) are refused; large weights whose sums stay numbers load.
TEST(BAMNetworkTest, WeightsOnWhichRecallCannotSettleAreRefused) {
  // Links 0 to 3 of a 2 x 2 network are w(0,0), w(0,1), w(1,0) and w(1,1). Two 1e308 weights that
  // share input 0 (links 0 and 1) or output 0 (links 0 and 2) can add past the largest double. On
  // the diagonal no node sums both, so that case loads.
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> Weights;  // links 0.. of a 2 x 2 network
    bool Refused;
  } cases[] = {{{NaN, 1, 1, 1}, true},       {{1, -Inf, 1, 1}, true},
               {{1e308, 1e308, 1, 1}, true}, {{1e308, 1, 1e308, 1}, true},
               {{1e308, -1, -1, 1e308}, false}, {{-3, 5e-324, 0, 2}, false}};
  for (const auto& c : cases) {
    TBAMNetwork network(2, 2);
    for (std::size_t k = 0; k < c.Weights.size(); ++k) network.Links[k]->Weight = c.Weights[k];
    TMemoryStream stream(SavedBytes(network));
    if (c.Refused) {
      EXPECT_EQ(ErrorMessage([&] { CreateNetworkFromStream<TBAMNetwork>(stream); }),
                "Cannot load data. Invalid format.");
    } else {
      // Accepted weights must also let Compute return.
      CreateNetworkFromStream<TBAMNetwork>(stream)->Compute();
    }
  }
}

TEST(BAMNetworkTest, LoadRefusedBeforeRebuildingKeepsTheSizesOfTheNodes) {
  TBAMNetwork network(2, 2);
  // The 3 x 3 sizes are read before the wrong kind byte is found. The failed load must not keep
  // those sizes, so index 2 still falls outside the 2 x 2 network.
  std::string bytes = SavedBytes(*std::make_unique<TBAMNetwork>(3, 3));
  bytes[8] = 0;  // wrong kind, found after the sizes were read
  TMemoryStream stream(bytes);
  EXPECT_THROW(network.LoadFromStream(stream), ENeuroException);
  EXPECT_EQ(network.InputCount(), 2);
  EXPECT_EQ(network.OutputCount(), 2);
  EXPECT_THROW(network.SetInputValue(2, 1.0), ENeuroException);
}

// --- System -----------------------------------------------------------------

TEST(BAMSystemTest, NewSystemHasNoNetworkAndNoNodes) {
  TBAMSystem system(4, 3);
  EXPECT_EQ(system.NetworkCount, 0);
  EXPECT_EQ(system.NodeCount, 0);
  // Kind 4 marks a system; a network records 3.
  EXPECT_EQ(system.NetworkKind(), 4);
  EXPECT_EQ(system.WorkPattern->InputCount(), 4);
  EXPECT_EQ(system.WorkPattern->OutputCount(), 3);
  // With no nodes of its own, the system keeps a presented value in WorkPattern.
  system.SetInputValue(3, -1.0);
  EXPECT_EQ(system.WorkPattern->GetInput(3), -1.0);
  system.Compute();
  // With no member to answer, Compute leaves the error at 2147483647, the largest int32, and no
  // best network.
  EXPECT_EQ(system.GetError(), 2147483647.0);
  EXPECT_EQ(system.BestNetwork, nullptr);

  const std::string noNodes = "A BAM system has no nodes of its own.";
  struct TCase {
    std::function<void()> Action;
    std::string Message;
  };
  // The index is checked against the system's sizes first. In range, InputNode and OutputNode fail
  // for having no nodes; out of range, they give the bounds message. GetOutputValue(3) likewise
  // gives the bounds message, not the one about an answer.
  const TCase cases[] = {
      {[&] { system.GetOutputValue(0); },
       "No network of the BAM system has answered yet: call Compute first."},
      {[&] { system.GetOutputValue(3); }, "GetOutputValue index out of bounds."},
      {[&] { system.SetInputValue(4, 1.0); }, "SetInputValue index out of bounds."},
      {[&] { system.SetInputs(MakePattern({1, 1, 1, 1, 1}, {}).get()); },
       "Pattern has more inputs than the network has input nodes."},
      {[&] { system.SetInputs(MakePattern({}, {1, 1, 1, 1}).get()); },
       "Pattern has more outputs than the network has output nodes."},
      {[&] { system.InputNode(0); }, noNodes},
      {[&] { system.InputNode(3); }, noNodes},
      {[&] { system.InputNode(4); }, "InputNode index out of bounds."},
      {[&] { system.InputNode(-1); }, "InputNode index out of bounds."},
      {[&] { system.OutputNode(0); }, noNodes},
      {[&] { system.OutputNode(2); }, noNodes},
      {[&] { system.OutputNode(3); }, "OutputNode index out of bounds."},
      {[&] { system.OutputNode(-1); }, "OutputNode index out of bounds."},
      {[&] { system.LastOutputNode(); }, noNodes},
      {[&] { system.Unlearn(); }, noNodes},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(ErrorMessage(cases[k].Action), cases[k].Message) << "case " << k;
  }
}

TEST(BAMSystemTest, TrainWithNoPatternsChangesNothing) {
  TBAMSystem system(4, 4);
  TBAMNetwork network(4, 4);
  TNeuroPatterns empty;
  // Both a null pointer and an empty collection are accepted, by the network and by the system.
  for (TNeuroPatterns* patterns : {static_cast<TNeuroPatterns*>(nullptr), &empty}) {
    system.Train(patterns);
    network.Train(patterns);
  }
  EXPECT_EQ(system.NetworkCount, 0);
  EXPECT_EQ(Weights(network), TVector(16, 0.0));
}

TEST(BAMSystemTest, FourPairsSpreadOverTwoNetworks) {
  TBAMSystem system(4, 4);
  const auto learn = [&](std::int32_t c) {
    system.SetInputs(MakePattern(PairInputs[c], PairOutputs[c]).get());
    system.Learn();
  };
  // Pairs go in one at a time through SetInputs and Learn. The first pair creates network 0, whose
  // identifier comes right after the system's.
  learn(0);
  ASSERT_EQ(system.NetworkCount, 1);
  TBAMNetwork& first = *system.Networks[0];
  EXPECT_EQ(first.ID, system.ID + 1);
  learn(1);
  EXPECT_EQ(system.NetworkCount, 1);
  // The second pair stays in network 0, and that network's error after learning it is 0.
  EXPECT_EQ(first.GetError(), 0.0);
  // Network 0 rejects the third pair (the negation of the second)...
  const TVector weights = Weights(first);
  first.SetInputs(MakePattern(PairInputs[2], PairOutputs[2]).get());
  first.Learn();
  EXPECT_EQ(first.GetError(), 16.0);
  first.Unlearn();
  ASSERT_EQ(Weights(first), weights);
  // ... so the system gives it a network of its own, and network 0 is restored.
  learn(2);
  ASSERT_EQ(system.NetworkCount, 2);
  EXPECT_EQ(Weights(first), weights);
  // Identifiers: network 1 comes after network 0's eight nodes and sixteen links.
  const TBAMNetwork& second = *system.Networks[1];
  // Network and node identifiers come from one sequence and link identifiers from another: network
  // 1 follows network 0's last node, and its first link follows network 0's last link.
  EXPECT_EQ(second.ID, first.Nodes[7]->ID + 1);
  EXPECT_EQ(second.Nodes[0]->ID, second.ID + 1);
  EXPECT_EQ(second.Links[0]->ID, first.Links[15]->ID + 1);
  learn(3);
  EXPECT_EQ(system.NetworkCount, 2);

  // Network 0 sums pairs 0, 1 and 3, in all of which input 0 is -1: row 0 = -(1,-1,1,-1) -
  // (1,1,-1,-1) - (1,1,1,1) = (-3,-1,-1,1). Network 1 holds pair 2 alone, so its row 0 is 1 x
  // (-1,-1,1,1).
  const TVector expected[2] = {
      {-3, -1, -1, 1, -1, -3, 1, -1, -1, 1, -3, -1, 1, -1, -1, -3},
      {-1, -1, 1, 1, -1, -1, 1, 1, 1, 1, -1, -1, 1, 1, -1, -1},
  };
  for (std::int32_t k = 0; k < 2; ++k) EXPECT_EQ(Weights(*system.Networks[k]), expected[k]);
  // Each network still holds the last pair presented to it.
  EXPECT_EQ(InputValues(first), PairInputs[3]);
  EXPECT_EQ(OutputValues(first), PairOutputs[3]);
  EXPECT_EQ(OutputValues(*system.Networks[1]), PairOutputs[2]);
}

TEST(BAMSystemTest, EveryNetworkRecallsAndTheBestAnswers) {
  const auto system = TrainedSystem();
  struct TCase {
    TVector Query, Answer;
    double Error, SecondNetworkError;
  };
  // The presented outputs of 9 are placeholders that recall overwrites. Network 0 answers every
  // query; on {1,1,1,-1}, which no pair holds, it gives error 4 while network 1 reads 2147483647.
  const TCase cases[] = {
      {{1, 1, 1, 1}, {-1, -1, -1, -1}, 0.0, 16.0},
      {{1, 1, 1, -1}, {-1, -1, -1, 1}, 4.0, 2147483647.0},
      {{1, -1, 1, -1}, {-1, 1, -1, 1}, 0.0, 16.0},
      {{-1, 1, -1, 1}, {1, -1, 1, -1}, 0.0, 16.0},
  };
  for (const TCase& c : cases) {
    system->SetInputs(MakePattern(c.Query, {9, 9, 9, 9}).get());
    system->Compute();
    EXPECT_EQ(system->BestNetwork, system->Networks[0].get());
    EXPECT_EQ(OutputValues(*system), c.Answer);
    EXPECT_EQ(system->GetError(), c.Error);
    EXPECT_EQ(system->Networks[1]->GetError(), c.SecondNetworkError);
  }
}

TEST(BAMSystemTest, TiesGoToTheLaterNetwork) {
  TBAMSystem system(3, 2);
  TNeuroPatterns patterns;
  // The same pair twice: network 0 takes it once and refuses it the second time, so network 1
  // holds an identical copy.
  patterns.Add(MakePattern({1, -1, 1}, {1, -1}));
  patterns.Add(MakePattern({1, -1, 1}, {1, -1}));
  system.Train(&patterns);
  // A network holding a pair once rejects it a second time.
  ASSERT_EQ(system.NetworkCount, 2);
  EXPECT_EQ(Weights(*system.Networks[0]), Weights(*system.Networks[1]));
  system.SetInputs(patterns.Pattern(0));
  system.Compute();
  EXPECT_EQ(system.GetError(), 0.0);
  // Both members answer with error 0, and the tie goes to the later one.
  EXPECT_EQ(system.BestNetwork, system.Networks[1].get());
}

TEST(BAMSystemTest, SavedSystemReloadsAndAnswersTheSame) {
  const auto system = TrainedSystem();
  const std::string bytes = SavedBytes(*system);
  // 1167 = a 29-byte system header plus two 569-byte member records, written in order after it.
  ASSERT_EQ(bytes.size(), 1167u);
  EXPECT_EQ(Int32At(bytes, 0), 4);
  EXPECT_EQ(Int32At(bytes, 4), 4);
  EXPECT_EQ(bytes[8], 4);
  // The system records 0 nodes and 0 links, a double 0 at 17 and the network count 2 at 25.
  EXPECT_EQ(Int32At(bytes, 9), 0);
  EXPECT_EQ(Int32At(bytes, 13), 0);
  EXPECT_EQ(DoubleAt(bytes, 17), 0.0);
  EXPECT_EQ(Int32At(bytes, 25), 2);
  EXPECT_EQ(bytes.substr(29, 569), SavedBytes(*system->Networks[0]));
  EXPECT_EQ(bytes.substr(29 + 569), SavedBytes(*system->Networks[1]));

  testing::TTempDir dir;
  const std::string file = dir.File("bamsystem.net");
  system->SaveToFile(file);
  const auto loaded = TBAMSystem::CreateFromFile(file);
  EXPECT_EQ(SavedBytes(*loaded), bytes);
  EXPECT_EQ(loaded->WorkPattern->InputCount(), 4);
  // A loaded system has no chosen network, so GetOutputValue refuses until Compute runs.
  EXPECT_EQ(loaded->BestNetwork, nullptr);
  EXPECT_THROW(loaded->GetOutputValue(0), ENeuroException);
  // The original and the reloaded copy recall each query in turn, and their outputs and errors
  // must agree.
  for (const TVector& query : {TVector{1, 1, 1, 1}, TVector{1, 1, 1, -1}, TVector{-1, 1, 1, 1}}) {
    for (TBAMSystem* s : {system.get(), loaded.get()}) {
      s->SetInputs(MakePattern(query, {}).get());
      s->Compute();
    }
    EXPECT_EQ(OutputValues(*loaded), OutputValues(*system));
    EXPECT_EQ(loaded->GetError(), system->GetError());
  }
}

TEST(BAMSystemTest, LoadKeepsIdentityAndLinksAndClearsTheChosenNetwork) {
  const std::string bytes = SavedBytes(*TrainedSystem());
  // The target starts as a trained 2 x 2 system with a chosen network and one in-link from
  // outside.
  TBAMSystem system(2, 2);
  TNeuroPatterns patterns;
  patterns.Add(MakePattern({1, 1}, {1, 1}));
  system.Train(&patterns);
  system.SetInputs(patterns.Pattern(0));
  system.Compute();
  ASSERT_NE(system.BestNetwork, nullptr);
  TInputNeuroNode feeder;
  TCustomNeuroLink link;
  feeder.Connect(&system, &link);
  const std::int32_t id = system.ID;

  TMemoryStream stream(bytes);
  // Loading the 4 x 4 record replaces the sizes, the members and the work pattern. The object's
  // identifier and in-links stay, while the chosen network and the error return to their
  // empty-system values.
  system.LoadFromStream(stream);
  EXPECT_EQ(system.BestNetwork, nullptr);
  EXPECT_THROW(system.GetOutputValue(0), ENeuroException);
  EXPECT_EQ(system.ID, id);
  EXPECT_EQ(system.InLinks.Count(), 1);
  EXPECT_EQ(system.NetworkCount, 2);
  EXPECT_EQ(system.InputCount(), 4);
  EXPECT_EQ(system.WorkPattern->InputCount(), 4);
  EXPECT_EQ(system.GetError(), 2147483647.0);
}

TEST(BAMSystemTest, DamagedRecordsAreRefusedAndLeaveTheSystemAsItWas) {
  const std::string bytes = SavedBytes(*TrainedSystem());
  const auto system = TrainedSystem();
  system->SetInputs(MakePattern({1, 1, 1, 1}, {}).get());
  system->Compute();
  // The state that must survive each failed load: the saved record, the chosen network and output
  // 0 = -1 for the query {1,1,1,1}.
  TBAMNetwork* chosen = system->BestNetwork;
  const std::string before = SavedBytes(*system);
  const auto unchanged = [&](const std::string& what) {
    EXPECT_EQ(SavedBytes(*system), before) << what;
    EXPECT_EQ(system->BestNetwork, chosen) << what;
    EXPECT_EQ(system->GetOutputValue(0), -1.0) << what;
  };

  // Every truncation must raise EReadError and leave the system exactly as before, with no member
  // partly loaded.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    TMemoryStream stream(bytes.substr(0, cut));
    EXPECT_THROW(system->LoadFromStream(stream), EReadError) << "cut at " << cut;
    unchanged("cut at " + std::to_string(cut));
  }

  struct TCase {
    std::size_t Offset;
    std::int32_t Value;  // int32, or one byte at a kind byte's offset
    bool ReadError;
  };
  // ReadError marks the cases that run out of bytes; the others fail a format check. Offsets 29
  // and 33 hold the first member's sizes, 29 + 8 is its kind byte, and 29 + 569 starts the second
  // member.
  const TCase cases[] = {
      {0, -1, false},                 // negative system size
      {0, 1 << 16, true},             // members that large cannot fit the bytes left
      {4, 1 << 30, false},            // n x m does not fit 32 bits
      {8, 3, false},                  // system kind byte
      {9, 1, false},                  // a system has no nodes
      {13, 1, false},                 // nor links
      {25, -1, false},                // negative network count
      {25, 3, true},                  // more networks than bytes
      {25, 0x7fffffff, true},         // absurd network count
      {29, 3, false},                 // member size differs from the system's
      {33, 5, false},
      {29 + 8, 4, false},             // member kind byte
      {29 + 9, 9, false},             // member NodeCount disagrees with its sizes
      {29 + 569 + 13, 15, false},     // second member's LinkCount
  };
  for (const TCase& c : cases) {
    std::string damaged = bytes;
    // Only the two kind bytes are written as one byte; all other fields take four.
    if (c.Offset == 8 || c.Offset == 29 + 8) {
      damaged[c.Offset] = static_cast<char>(c.Value);
    } else {
      std::memcpy(&damaged[c.Offset], &c.Value, 4);
    }
    const std::string what = "offset " + std::to_string(c.Offset);
    TMemoryStream stream(damaged);
    EXPECT_EQ(ErrorMessage([&] { system->LoadFromStream(stream); }),
              c.ReadError ? "Stream read error" : "Cannot load data. Invalid format.")
        << what;
    unchanged(what);
    TMemoryStream again(damaged);
    // CreateNetworkFromStream must refuse the same bytes; catching Exception lets either kind of
    // error pass.
    EXPECT_THROW(CreateNetworkFromStream<TBAMSystem>(again), Exception) << what;
  }
}

// The empty object made for loading holds no work pattern: the load makes
// the only one, so a system from a file draws one pattern identifier.
TEST(BAMSystemTest, CreateFromFileDrawsOnePatternIdentifier) {
  testing::TTempDir dir;
  const std::string file = dir.File("bamsystem.net");
  TrainedSystem()->SaveToFile(file);
  // NextPatternID hands out one identifier per call. before is taken here, the load's work pattern
  // takes before + 1, and the next call returns before + 2.
  const std::int32_t before = NextPatternID();
  const auto loaded = TBAMSystem::CreateFromFile(file);
  EXPECT_EQ(NextPatternID(), before + 2);
  EXPECT_EQ(loaded->WorkPattern->ID, before + 1);
}

TEST(BAMSystemTest, SizesWithoutMembersClaimNoMemoryUntilUsed) {
  // A 29-byte file: a system of 50 000 000 x 4 with no member networks.
  TBAMSystem empty(0, 0);
  // A 0 x 0 system with no members saves only its 29-byte header.
  std::string bytes = SavedBytes(empty);
  ASSERT_EQ(bytes.size(), 29u);
  const std::int32_t huge = 50000000;
  // Only the size fields are rewritten, to 50 000 000 inputs and 4 outputs; the member count stays
  // 0.
  std::memcpy(&bytes[0], &huge, 4);
  const std::int32_t four = 4;
  std::memcpy(&bytes[4], &four, 4);
  TMemoryStream stream(bytes);
  const auto loaded = CreateNetworkFromStream<TBAMSystem>(stream);
  EXPECT_EQ(loaded->InputCount(), huge);
  // The sizes are taken from the file, but the work pattern stays at 0 inputs instead of 50 000
  // 000.
  EXPECT_EQ(loaded->WorkPattern->InputCount(), 0);

  // An ordinary empty system made from a file works at first use.
  TBAMSystem small(4, 4);
  TMemoryStream smallStream(SavedBytes(small));
  const auto reloaded = CreateNetworkFromStream<TBAMSystem>(smallStream);
  // The first SetInputs sizes the work pattern to 4 inputs. Learn then creates the first member,
  // which recalls the pair with error 0 and output 3 = -1, as stored.
  reloaded->SetInputs(MakePattern({1, -1, 1, -1}, {1, 1, -1, -1}).get());
  EXPECT_EQ(reloaded->WorkPattern->InputCount(), 4);
  reloaded->Learn();
  EXPECT_EQ(reloaded->NetworkCount, 1);
  reloaded->Compute();
  EXPECT_EQ(reloaded->GetError(), 0.0);
  EXPECT_EQ(reloaded->GetOutputValue(3), -1.0);
}

}  // namespace
}  // namespace lumivex

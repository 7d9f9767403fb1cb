#include "NeuroBP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "NeuroBPTrainer.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Int32At;
using testing::DoubleAt;
using testing::SavedBytes;

template <typename T>
T* As(TCustomNeuroObject* object) {
  T* result = dynamic_cast<T*>(object);
  EXPECT_NE(result, nullptr);
  return result;
}

TBackpropagationLink* LinkAt(TBackpropagationNetwork& net, std::int32_t i) {
  return As<TBackpropagationLink>(net.Links[i].get());
}

std::unique_ptr<TNeuroPatterns> XorPatterns() {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 2, 1);
  const double rows[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    patterns->Pattern(i)->SetInput(0, rows[i][0]);
    patterns->Pattern(i)->SetInput(1, rows[i][1]);
    patterns->Pattern(i)->SetOutput(0, rows[i][2]);
  }
  return patterns;
}

// --- Nodes and links ----------------------------------------------------------

TEST(BackpropagationNode, TransferIsTheLogisticFunction) {
  TBackpropagationNode node;
  EXPECT_EQ(node.Transfer(0.0), 0.5);
  EXPECT_EQ(node.Transfer(40.0), 1.0);
  EXPECT_EQ(node.Transfer(-800.0), 0.0);  // e^800 overflows to infinity: no error
  EXPECT_DOUBLE_EQ(node.Transfer(1.0), 1.0 / (1.0 + 1.0 / std::exp(1.0)));
}

TEST(BackpropagationNode, ErrorTerms) {
  // Output node: (desired - value) x ((1 - value) x value).
  TBackpropagationOutputNode output(0.5, 0.6);
  output.Value = 0.5;
  output.Error = 1.0;
  EXPECT_EQ(output.ErrorTerm(), 0.125);  // 0.5 x 0.25
  output.Error = 0.5;
  EXPECT_EQ(output.ErrorTerm(), 0.0);

  // Middle node: (sum of weight x downstream Error) x ((1 - value) x value).
  TBackpropagationMiddleNode middle(0.5, 0.6);
  TBackpropagationLink link;
  middle.Connect(&output, &link);
  link.SetWeight(2.0);
  middle.Value = 0.5;
  output.Error = 0.125;
  EXPECT_EQ(middle.ErrorTerm(), 0.0625);  // 2 x 0.125 x 0.25
  EXPECT_STREQ(middle.ClassName(), "TBackpropagationMiddleNode");
}

TEST(BackpropagationLink, MomentumUsesTheRawPreviousDelta) {
  TInputNeuroNode source;
  TBackpropagationOutputNode dest(0.5, 0.6);
  TBackpropagationLink link;
  EXPECT_EQ(link.LastDelta, 0.0);
  EXPECT_GE(link.Weight, -1.0);
  EXPECT_LT(link.Weight, 1.0);
  source.Connect(&dest, &link);

  link.SetWeight(0.25);
  link.AdjustWeight(0.1);  // no momentum term on the first adjustment
  EXPECT_EQ(link.Weight, 0.25 + 0.1);
  EXPECT_EQ(link.LastDelta, 0.1);
  link.AdjustWeight(0.1);  // + 0.1 + 0.6 x 0.1
  EXPECT_DOUBLE_EQ(link.Weight, 0.25 + 0.1 + 0.1 + 0.06);
  EXPECT_EQ(link.LastDelta, 0.1);  // the raw delta, not the total change
  link.AdjustWeight(0.0);          // only the momentum term moves it
  EXPECT_DOUBLE_EQ(link.Weight, 0.25 + 0.1 + 0.1 + 0.06 + 0.06);
  EXPECT_EQ(link.LastDelta, 0.0);
}

TEST(BackpropagationNode, LearnMovesInLinksByRateTimesTermTimesSource) {
  // Two passes of one output node fed by an input of value 2: the second
  // change is rate x E2 x 2 + momentum x rate x E1 x 2.
  TInputNeuroNode source;
  TBackpropagationOutputNode output(0.5, 0.5);
  TBackpropagationLink link;
  source.Connect(&output, &link);
  link.SetWeight(0.0);
  source.Value = 2.0;

  output.Value = 0.5;
  output.Error = 1.0;  // desired
  output.Learn();
  EXPECT_EQ(output.Error, 0.125);                  // the error term replaces it
  EXPECT_EQ(link.Weight, 0.125);                   // 0.5 x 0.125 x 2
  EXPECT_EQ(output.Value, 0.5);                    // Learn does not recompute

  output.Value = 0.75;
  output.Error = 0.0;  // E2 = -0.75 x 0.1875 = -0.140625
  output.Learn();
  EXPECT_EQ(output.Error, -0.140625);
  EXPECT_EQ(link.Weight, 0.125 + (0.5 * -0.140625 * 2.0) + 0.5 * 0.125);
  EXPECT_EQ(link.LastDelta, 0.5 * -0.140625 * 2.0);
}

TEST(BackpropagationRecords, NodeAndLinkRecordsRoundTrip) {
  TBackpropagationOutputNode node(0.17, 0.6);
  node.Value = 0.25;
  node.Error = -0.5;
  const std::string nodeBytes = SavedBytes(node);
  ASSERT_EQ(nodeBytes.size(), 36u);
  EXPECT_EQ(DoubleAt(nodeBytes, 20), 0.6);   // Momentum
  EXPECT_EQ(DoubleAt(nodeBytes, 28), 0.17);  // LearningRate
  TBackpropagationMiddleNode loadedNode(0.0, 0.0);
  TMemoryStream nodeStream(nodeBytes);
  loadedNode.LoadFromStream(nodeStream);
  EXPECT_EQ(SavedBytes(loadedNode), nodeBytes);

  TBackpropagationLink link;
  link.LastDelta = 0.03;
  const std::string linkBytes = SavedBytes(link);
  ASSERT_EQ(linkBytes.size(), 28u);
  EXPECT_EQ(DoubleAt(linkBytes, 20), 0.03);
  TBackpropagationLink loadedLink;
  TMemoryStream linkStream(linkBytes);
  loadedLink.LoadFromStream(linkStream);
  EXPECT_EQ(SavedBytes(loadedLink), linkBytes);
}

// --- Topology ------------------------------------------------------------------

TEST(BackpropagationNetwork, TopologyOfTwoThreeOne) {
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  EXPECT_STREQ(net.ClassName(), "TBackpropagationNetwork");
  EXPECT_EQ(net.NodeCount, 6);
  EXPECT_EQ(net.LinkCount, 9);
  EXPECT_EQ(net.FirstMiddleIndex, 2);
  EXPECT_EQ(net.FirstOutputIndex, 5);
  EXPECT_EQ(net.InputCount(), 2);
  EXPECT_EQ(net.OutputCount(), 1);
  EXPECT_EQ(net.LayerSize(1), 3);
  EXPECT_EQ(net.NetworkKind(), 1);

  const char* classes[] = {"TInputNeuroNode", "TInputNeuroNode", "TBackpropagationMiddleNode",
                           "TBackpropagationMiddleNode", "TBackpropagationMiddleNode",
                           "TBackpropagationOutputNode"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(net.Nodes[i]->ClassName(), classes[i]) << i;
    EXPECT_EQ(net.Nodes[i]->ID, net.ID + 1 + i) << "nodes draw identifiers after the network";
  }
  for (int i = 2; i < 6; ++i) {
    auto* node = As<TBackpropagationOutputNode>(net.Nodes[i].get());
    EXPECT_EQ(node->LearningRate, 0.55);
    EXPECT_EQ(node->Momentum, 0.6);
  }

  const int ends[9][2] = {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 4}, {2, 5}, {3, 5}, {4, 5}};
  for (int j = 0; j < 9; ++j) {
    EXPECT_STREQ(net.Links[j]->ClassName(), "TBackpropagationLink");
    EXPECT_EQ(net.Links[j]->ID, net.Links[0]->ID + j);
    EXPECT_EQ(net.Links[j]->Source, net.Nodes[ends[j][0]].get()) << j;
    EXPECT_EQ(net.Links[j]->Dest, net.Nodes[ends[j][1]].get()) << j;
  }
  // In-links list their sources, out-links their destinations, in index order.
  EXPECT_EQ(net.Nodes[5]->InLinks.Items(2), net.Links[8].get());
  EXPECT_EQ(net.Nodes[0]->OutLinks.Items(1), net.Links[2].get());

  EXPECT_EQ(net.OutputNode(0), net.Nodes[5].get());
  EXPECT_EQ(net.LastOutputNode(), net.Nodes[5].get());
  EXPECT_EQ(net.InputNode(1), net.Nodes[1].get());
  EXPECT_THROW(
      {
        try {
          net.OutputNode(1);
        } catch (const ENeuroException& e) {
          EXPECT_STREQ(e.what(), "OutputNode index out of bounds.");
          throw;
        }
      },
      ENeuroException);
  EXPECT_THROW(
      {
        try {
          net.InputNode(2);
        } catch (const ENeuroException& e) {
          EXPECT_STREQ(e.what(), "InputNode index out of bounds.");
          throw;
        }
      },
      ENeuroException);
  EXPECT_THROW(net.OutputNode(-1), ENeuroException);
  EXPECT_THROW(net.LayerSize(3), ERangeError);
  EXPECT_THROW(net.LayerSize(-1), ERangeError);
}

TEST(BackpropagationNetwork, CountsOfOtherShapes) {
  struct TCase {
    std::vector<std::int32_t> Layers;
    std::int32_t Nodes, Links, FirstMiddle, FirstOutput;
  };
  const TCase cases[] = {
      {{2, 1}, 3, 2, 2, 2},                 // no middle layer
      {{3, 4, 5, 2}, 14, 42, 3, 12},        // two middle layers
      {{100, 79, 58}, 237, 12482, 100, 179},
      {{2, 0, 1}, 3, 0, 2, 2},              // an empty layer cuts the network
  };
  for (const TCase& c : cases) {
    TBackpropagationNetwork net(static_cast<std::int32_t>(c.Layers.size()), 0.1, 0.2, c.Layers);
    EXPECT_EQ(net.NodeCount, c.Nodes);
    EXPECT_EQ(net.LinkCount, c.Links);
    EXPECT_EQ(net.FirstMiddleIndex, c.FirstMiddle);
    EXPECT_EQ(net.FirstOutputIndex, c.FirstOutput);
    // Every node of a layer feeds every node of the next one and nothing else.
    std::int32_t first = 0;
    for (std::size_t l = 0; l < c.Layers.size(); ++l) {
      for (std::int32_t n = 0; n < c.Layers[l]; ++n) {
        TCustomNeuroNode* node = net.Nodes[first + n].get();
        EXPECT_EQ(node->InLinks.Count(), l == 0 ? 0 : c.Layers[l - 1]);
        EXPECT_EQ(node->OutLinks.Count(), l + 1 == c.Layers.size() ? 0 : c.Layers[l + 1]);
      }
      first += c.Layers[l];
    }
  }
}

TEST(BackpropagationNetwork, ConstructorRefusesBadLayerTables) {
  struct TCase {
    std::int32_t Count;
    std::vector<std::int32_t> Sizes;
  };
  const TCase cases[] = {
      {1, {2}},                  // fewer than two layers
      {0, {}},
      {3, {2, 3}},               // fewer sizes than layers
      {2, {-1, 1}},              // negative size
      {2, {65536, 65536}},       // 2^32 links
      {3, {0x7fffffff, 1, 1}},   // node count past 2^31 - 1
  };
  for (const TCase& c : cases) {
    EXPECT_THROW(TBackpropagationNetwork(c.Count, 0.1, 0.1, c.Sizes), ENeuroException)
        << c.Count;
  }
}

TEST(BackpropagationNetwork, EmptyNetworkHasNoInputsOrOutputs) {
  TBackpropagationNetwork net;
  EXPECT_EQ(net.InputCount(), 0);
  EXPECT_EQ(net.OutputCount(), 0);
  EXPECT_THROW(net.OutputNode(0), ENeuroException);
  EXPECT_THROW(net.LayerSize(0), ERangeError);
  net.Compute();  // nothing to compute
}

// --- Compute, Learn, Train --------------------------------------------------------

TEST(BackpropagationNetwork, ComputeRunsTheLayersInOrder) {
  TBackpropagationNetwork net(3, 0.5, 0.5, {2, 1, 1});
  net.Links[0]->SetWeight(0.5);   // input 0 -> middle
  net.Links[1]->SetWeight(-0.25); // input 1 -> middle
  net.Links[2]->SetWeight(2.0);   // middle -> output
  net.InputNode(0)->SetValue(1.0);
  net.InputNode(1)->SetValue(2.0);
  net.Compute();
  EXPECT_EQ(net.Nodes[2]->Value, 0.5);  // logistic(0.5 - 0.5)
  EXPECT_EQ(net.OutputNode(0)->Value, 1.0 / (std::exp(-1.0) + 1.0));
}

TEST(BackpropagationNetwork, TrainWithNullOrEmptySetReturnsAtOnce) {
  TBackpropagationNetwork net(3, 0.5, 0.5, {2, 3, 1});
  const std::vector<double> before = testing::LinkWeights(net);
  TNeuroPatterns empty;
  net.Train(nullptr);
  net.Train(&empty);
  EXPECT_TRUE(net.TrainBounded(&empty, 1));
  EXPECT_EQ(testing::LinkWeights(net), before);
}

// A 1-1 network whose output for input 1 is logistic(weight).
struct TOneWeight {
  TBackpropagationNetwork Net{2, 0.5, 0.5, {1, 1}};
  TNeuroPatterns Patterns{1, 1, 1};  // input 1, desired 0
  explicit TOneWeight(double weight) {
    Net.Links[0]->SetWeight(weight);
    Patterns.Pattern(0)->SetInput(0, 1.0);
    Patterns.Pattern(0)->SetOutput(0, 0.0);
  }
};

TEST(BackpropagationNetwork, ToleranceBoundary) {
  // The weight whose logistic is exactly the double 0.2.
  double atBoundary = std::log(0.25);
  TBackpropagationNode node;
  for (int step = 0; step < 64 && node.Transfer(atBoundary) != 0.2; ++step) {
    atBoundary = std::nextafter(atBoundary, node.Transfer(atBoundary) < 0.2 ? 1.0 : -1.0);
  }
  ASSERT_EQ(node.Transfer(atBoundary), 0.2);

  TOneWeight fails(atBoundary);
  EXPECT_FALSE(fails.Net.TrainBounded(&fails.Patterns, 1));
  EXPECT_EQ(fails.Net.OutputNode(0)->Value, 0.2);

  const double nearBoundary = std::log(0.19 / 0.81);  // logistic = 0.19
  TOneWeight passes(nearBoundary);
  EXPECT_TRUE(passes.Net.TrainBounded(&passes.Patterns, 1));
  EXPECT_NEAR(passes.Net.OutputNode(0)->Value, 0.19, 1e-15);
  // A pattern that passes still learns: the weight moved towards 0.
  EXPECT_LT(passes.Net.Links[0]->GetWeight(), nearBoundary);
  passes.Net.Train(&passes.Patterns);  // unbounded: returns after one epoch
}

TEST(BackpropagationNetwork, NanPatternIsRefusedBeforeTraining) {
  TOneWeight net(0.5);
  net.Patterns.Pattern(0)->SetInput(0, std::numeric_limits<double>::quiet_NaN());
  const std::string before = SavedBytes(net.Net);
  EXPECT_THROW(net.Net.TrainBounded(&net.Patterns, 3), ENeuroException);
  EXPECT_EQ(SavedBytes(net.Net), before);
}

TEST(BackpropagationNetwork, TrainLearnsXor) {
  RandSeed(7);
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  const auto patterns = XorPatterns();
  ASSERT_TRUE(net.TrainBounded(patterns.get(), 10000));
  for (std::int32_t p = 0; p < 4; ++p) {
    net.SetInputs(patterns->Pattern(p));
    net.Compute();
    EXPECT_EQ(std::lrint(net.OutputNode(0)->Value), std::lrint(patterns->Pattern(p)->GetOutput(0)));
  }
  // Training changes no count, size or learning parameter.
  EXPECT_EQ(net.Layers, (std::vector<std::int32_t>{2, 3, 1}));
  EXPECT_EQ(As<TBackpropagationOutputNode>(net.Nodes[5].get())->LearningRate, 0.55);
}

TEST(BackpropagationNetwork, ShortPatternsAreRefusedBeforeAnyWeightChanges) {
  struct TCase {
    std::int32_t Inputs, Outputs;
  };
  for (const TCase c : {TCase{1, 1}, TCase{2, 0}}) {
    TBackpropagationNetwork net(3, 0.5, 0.5, {2, 3, 1});
    const auto patterns = XorPatterns();
    patterns->Add(std::make_unique<TNeuroPattern>(c.Inputs, c.Outputs));  // last one is short
    const std::vector<double> before = testing::LinkWeights(net);
    EXPECT_THROW(net.Train(patterns.get()), ENeuroException);
    EXPECT_EQ(testing::LinkWeights(net), before);
  }
}

TEST(BackpropagationNetwork, LearnAsANodeTakesTargetsFromItsOutLinks) {
  TBackpropagationNetwork net(2, 0.5, 0.0, {1, 1});
  TInputNeuroNode target;
  target.Error = 1.0;
  TCustomNeuroLink out;
  net.Connect(&target, &out);
  net.Links[0]->SetWeight(0.0);
  net.InputNode(0)->SetValue(2.0);
  net.Compute();  // output 0.5
  net.Learn();
  EXPECT_EQ(net.OutputNode(0)->Error, 0.125);  // (1 - 0.5) x 0.25
  EXPECT_EQ(net.Links[0]->Weight, 0.125);      // 0.5 x 0.125 x 2

  // A second out-link has no output node to feed: refused, nothing changed.
  TCustomNeuroLink extra;
  net.Connect(&target, &extra);
  EXPECT_THROW(net.Learn(), ENeuroException);
  EXPECT_EQ(net.Links[0]->Weight, 0.125);
}

// --- Network file ------------------------------------------------------------------

TEST(BackpropagationFile, RecordOfTwoThreeOne) {
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  const std::string bytes = SavedBytes(net);
  ASSERT_EQ(bytes.size(), 473u);
  EXPECT_EQ(Int32At(bytes, 0), net.ID);
  EXPECT_EQ(Int32At(bytes, 4), 3);
  EXPECT_EQ(Int32At(bytes, 8), 2);
  EXPECT_EQ(Int32At(bytes, 12), 3);
  EXPECT_EQ(Int32At(bytes, 16), 1);
  EXPECT_EQ(bytes[20], 1);                     // kind
  EXPECT_EQ(Int32At(bytes, 21), 6);            // NodeCount
  EXPECT_EQ(Int32At(bytes, 25), 9);            // LinkCount
  EXPECT_EQ(Int32At(bytes, 29), net.Nodes[0]->ID);
  const std::size_t middle = 29 + 2 * 20;      // first middle node
  EXPECT_EQ(Int32At(bytes, middle), net.Nodes[2]->ID);
  EXPECT_EQ(DoubleAt(bytes, middle + 20), 0.6);
  EXPECT_EQ(DoubleAt(bytes, middle + 28), 0.55);
  const std::size_t link = middle + 4 * 36;    // first link
  EXPECT_EQ(Int32At(bytes, link), net.Links[0]->ID);
  EXPECT_EQ(DoubleAt(bytes, link + 4), net.Links[0]->Weight);
  EXPECT_EQ(Int32At(bytes, link + 12), net.Nodes[0]->ID);
  EXPECT_EQ(Int32At(bytes, link + 16), net.Nodes[2]->ID);
  EXPECT_EQ(DoubleAt(bytes, 465), 0.55);       // LearningRate
}

TEST(BackpropagationFile, RoundTripRestoresEveryField) {
  testing::TTempDir dir;
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  net.TrainBounded(XorPatterns().get(), 3);  // values, errors and last deltas all set
  net.SaveToFile(dir.File("bp.net"));

  const auto loaded = TBackpropagationNetwork::CreateFromFile(dir.File("bp.net"));
  EXPECT_EQ(loaded->ID, net.ID);
  EXPECT_EQ(loaded->LayerCount, 3);
  EXPECT_EQ(loaded->Layers, net.Layers);
  EXPECT_EQ(loaded->FirstMiddleIndex, 2);
  EXPECT_EQ(loaded->FirstOutputIndex, 5);
  EXPECT_EQ(loaded->LearningRate, 0.55);
  EXPECT_EQ(loaded->Momentum, 0.0);  // not stored
  for (std::int32_t i = 0; i < 9; ++i) {
    EXPECT_NE(LinkAt(*loaded, i)->LastDelta, 0.0);
    EXPECT_EQ(LinkAt(*loaded, i)->LastDelta, LinkAt(net, i)->LastDelta);
  }
  // Every stored field (identifiers, values, errors, rates, momenta,
  // weights, last deltas and the link ends) comes back as it was saved.
  EXPECT_EQ(SavedBytes(*loaded), SavedBytes(net));
  EXPECT_EQ(loaded->DescribeToString(), net.DescribeToString());
}

// Bytes of a saved 2-3-1 network with some fields replaced.
std::string Damaged(std::size_t offset, std::int32_t value) {
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  std::string bytes = SavedBytes(net);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

void ExpectLoadFails(const std::string& bytes, const std::string& message) {
  TMemoryStream stream(bytes);
  try {
    CreateNetworkFromStream<TBackpropagationNetwork>(stream);
    ADD_FAILURE() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(BackpropagationFile, DamagedFilesAreRefused) {
  const std::string invalid = "Cannot load data. Invalid format.";
  const std::string readError = "Stream read error";
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  const std::string good = SavedBytes(net);
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    ExpectLoadFails(good.substr(0, cut), readError);
  }

  std::string wrongKind = good;
  wrongKind[20] = 0;
  ExpectLoadFails(wrongKind, invalid);

  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Message;
  };
  const TCase cases[] = {
      {"one layer", Damaged(4, 1), invalid},
      {"negative layer count", Damaged(4, -3), invalid},
      {"layer count past the file", Damaged(4, 0x7fffffff), readError},
      {"negative layer size", Damaged(12, -3), invalid},
      {"table disagrees with NodeCount", Damaged(12, 4), invalid},
      {"NodeCount disagrees with table", Damaged(21, 7), invalid},
      {"LinkCount disagrees with table", Damaged(25, 8), invalid},
      {"sizes whose product overflows", Damaged(8, 0x40000000), invalid},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectLoadFails(c.Bytes, c.Message);
  }

  // A consistent but absurd shape is refused by the bytes left, before a
  // hundred million nodes are allocated.
  std::string absurd;
  {
    TMemoryStream stream;
    WriteInt32(stream, 1);
    WriteInt32(stream, 2);
    WriteInt32(stream, 100000000);
    WriteInt32(stream, 0);
    WriteUInt8(stream, 1);
    WriteInt32(stream, 100000000);
    WriteInt32(stream, 0);
    absurd = stream.DataString();
  }
  ExpectLoadFails(absurd, readError);
}

TEST(BackpropagationFile, RefusedLoadLeavesTheNetworkAsItWas) {
  TBackpropagationNetwork net(3, 0.55, 0.6, {2, 3, 1});
  net.Compute();
  const std::string before = SavedBytes(net);
  for (const std::string& bytes : {Damaged(4, 1), Damaged(21, 7), Damaged(4, 0x7fffffff)}) {
    TMemoryStream stream(bytes);
    EXPECT_ANY_THROW(net.LoadFromStream(stream));
    EXPECT_EQ(SavedBytes(net), before);
    EXPECT_EQ(net.InputCount(), 2);
    net.Compute();
  }
  // A good record replaces a network of another shape whole.
  TBackpropagationNetwork small(2, 0.1, 0.1, {1, 1});
  TMemoryStream stream(before);
  small.LoadFromStream(stream);
  EXPECT_EQ(SavedBytes(small), before);
  EXPECT_EQ(small.OutputNode(0), small.Nodes[5].get());
}


// Both kinds take one draw per link in link order: from one seed, a scaled
// weight is the classic weight over the square root of its node's fan-in.
TEST(BackpropagationNetwork, RandomizeWeightsDrawsClassicOrFanInScaledWeights) {
  TBackpropagationNetwork network(3, 0.5, 0.9, {4, 9, 2});
  for (std::int32_t j = 0; j < network.LinkCount; ++j) {
    static_cast<TBackpropagationLink*>(network.Links[j].get())->LastDelta = 0.25;
  }
  RandSeed(11);
  network.RandomizeWeights(TWeightInit::Classic);
  std::vector<double> classic;
  for (std::int32_t j = 0; j < network.LinkCount; ++j) classic.push_back(network.Links[j]->Weight);
  RandSeed(11);
  network.RandomizeWeights(TWeightInit::Scaled);
  for (std::int32_t j = 0; j < network.LinkCount; ++j) {
    auto* link = static_cast<TBackpropagationLink*>(network.Links[j].get());
    const double fanIn = j < 36 ? 4.0 : 9.0;  // 4 x 9 links into the middle layer, then 9 x 2
    EXPECT_EQ(link->Weight, classic[j] / std::sqrt(fanIn)) << j;
    EXPECT_GE(classic[j], -1.0);
    EXPECT_LT(classic[j], 1.0);
    EXPECT_EQ(link->LastDelta, 0.0);
  }
  RandSeed(11);
  EXPECT_EQ(classic.front(), RandomRange(-1.0, 1.0));
  EXPECT_NE(classic[0], classic[1]);
}

// The network of the chosen weights is the one construction then
// RandomizeWeights gives from the same seed, with the generator left where
// they leave it, whatever the class.
TEST(BackpropagationNetwork, CreateDrawsAsConstructionThenRandomizeWeights) {
  struct TDerived : TBackpropagationNetwork {
    using TBackpropagationNetwork::TBackpropagationNetwork;
  };
  const std::int32_t layers[] = {4, 9, 2};
  for (const TWeightInit init : {TWeightInit::Classic, TWeightInit::Scaled}) {
    SCOPED_TRACE(init == TWeightInit::Scaled ? "scaled" : "classic");
    RandSeed(13);
    TBackpropagationNetwork twin(3, 0.3, 0.7, layers);
    if (init == TWeightInit::Scaled) twin.RandomizeWeights(TWeightInit::Scaled);
    const double next = RandomRange(-1.0, 1.0);
    RandSeed(13);
    const std::unique_ptr<TBackpropagationNetwork> plain = CreateBackpropagationNetwork(3, 0.3, 0.7, layers, init);
    EXPECT_EQ(RandomRange(-1.0, 1.0), next);
    RandSeed(13);
    const std::unique_ptr<TDerived> derived = CreateBackpropagationNetwork<TDerived>(3, 0.3, 0.7, layers, init);
    EXPECT_EQ(RandomRange(-1.0, 1.0), next);
    EXPECT_EQ(testing::FieldBits(*plain), testing::FieldBits(twin));
    EXPECT_EQ(testing::FieldBits(*derived), testing::FieldBits(twin));
  }
}

// --- Evaluate ---------------------------------------------------------------

// A 1-2 network: output 0 = logistic(40 x), output 1 = logistic(0) = 0.5.
// With x = 1 the outputs are (1, 0.5) (e^-40 is lost beside 1), with x = 0
// (0.5, 0.5).
struct TTwoOutputs {
  TBackpropagationNetwork Net{2, 0.1, 0.0, {1, 2}};
  TNeuroPatterns Patterns{4, 1, 2};
  TTwoOutputs() {
    Net.Links[0]->Weight = 40.0;
    Net.Links[1]->Weight = 0.0;
    const double rows[4][3] = {
        {1.0, 1.0, 0.5},      // misses 0, 0: passes
        {1.0, 0.75, 0.25},    // misses 0.25, 0.25: fails
        {0.0, 0.5, 0.3},      // misses 0, 0.2: fails, 0.2 is not below 0.2
        {0.0, 0.375, 0.625},  // misses 0.125, 0.125: passes
    };
    for (std::int32_t p = 0; p < 4; ++p) {
      Patterns.Pattern(p)->SetInput(0, rows[p][0]);
      Patterns.Pattern(p)->SetOutput(0, rows[p][1]);
      Patterns.Pattern(p)->SetOutput(1, rows[p][2]);
    }
  }
};

TEST(BackpropagationEvaluate, MeanMissAndPassesOfAHandSetNetwork) {
  TTwoOutputs two;
  ASSERT_EQ(two.Net.Forward(std::vector<double>{1.0}), (std::vector<double>{1.0, 0.5}));
  const std::string before = testing::FieldBits(two.Net);
  const TEvaluation evaluation = two.Net.Evaluate(two.Patterns);
  EXPECT_EQ(evaluation.Patterns, 4);
  // One sum over the eight misses, in order, over 8.
  EXPECT_EQ(evaluation.MeanAbsError, (0.25 + 0.25 + 0.2 + 0.125 + 0.125) / 8);
  EXPECT_EQ(evaluation.Correct, 2);
  EXPECT_EQ(evaluation.ShareCorrect, 0.5);
  EXPECT_TRUE(evaluation.ClassPatterns.empty());
  EXPECT_TRUE(std::isnan(evaluation.ClassAccuracy()));
  // The network's own tolerance: at 0.25 the third pattern passes too, the
  // second (misses of 0.25) still does not.
  two.Net.Tolerance = 0.25;
  EXPECT_EQ(two.Net.Evaluate(two.Patterns).Correct, 3);
  two.Net.Tolerance = TBackpropagationNetwork::DefaultTolerance;
  EXPECT_EQ(testing::FieldBits(two.Net), before);

  const TEvaluation none = two.Net.Evaluate(TNeuroPatterns(0, 1, 2));
  EXPECT_EQ(none.Patterns, 0);
  EXPECT_TRUE(std::isnan(none.MeanAbsError));
  EXPECT_TRUE(std::isnan(none.ShareCorrect));
}

TEST(BackpropagationEvaluate, CountsPerClassByTheLargestClassOutput) {
  TTwoOutputs two;
  // Both outputs are classes. Outputs (1, 0.5), (1, 0.5), -, (0.5, 0.5):
  // answers 0, 0, -, 0 (the first of equals).
  const std::vector<std::int32_t> classes = {0, 1, -1, 1};
  const TEvaluation both = two.Net.Evaluate(two.Patterns, {0, classes});
  EXPECT_EQ(both.ClassPatterns, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(both.ClassCorrect, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(both.ClassAccuracy(), 0.25);  // 1 of 4, the pattern of no class counting against it
  EXPECT_EQ(both.Correct, 2);             // the rest as without classes
  // Output 1 alone is one class, the answer to every pattern.
  const std::vector<std::int32_t> one = {0, 0, 0, -1};
  const TEvaluation last = two.Net.Evaluate(two.Patterns, {1, one});
  EXPECT_EQ(last.ClassCorrect, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(last.ClassAccuracy(), 0.75);
}

// Evaluate's passes are training's: on a network that learns nothing (rate
// and momentum 0), each step's "passed" is the pattern's answer now.
TEST(BackpropagationEvaluate, PassesAsTrainingCountsThem) {
  RandSeed(29);
  TBackpropagationNetwork net(3, 0.0, 0.0, {3, 4, 2});
  net.Tolerance = 0.1;
  TNeuroPatterns patterns(60, 3, 2);
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    for (std::int32_t i = 0; i < 3; ++i) patterns.Pattern(p)->SetInput(i, RandomRange(-2.0, 2.0));
    const std::vector<double> out = net.Forward(patterns.Pattern(p)->InputValues());
    // Each desired value a tolerance away from its output, give or take a
    // bit or two, so that the test's rounding decides.
    for (std::int32_t k = 0; k < 2; ++k) {
      const double side = RandomRange(-1.0, 1.0) < 0 ? -0.1 : 0.1;
      const double desired = out[static_cast<std::size_t>(k)] + side;
      patterns.Pattern(p)->SetOutput(k, p % 3 == 0 ? desired : std::nextafter(desired, p % 3 == 1 ? 2.0 : -2.0));
    }
  }
  const TEvaluation evaluation = net.Evaluate(patterns);
  std::int32_t passed = 0;
  TBackpropagationTrainer trainer(net);
  for (std::int32_t p = 0; p < patterns.Count(); ++p) passed += trainer.TrainPattern(*patterns.Pattern(p)) ? 1 : 0;
  EXPECT_EQ(evaluation.Correct, passed);
  EXPECT_GT(passed, 0);
  EXPECT_LT(passed, patterns.Count());
}

TEST(BackpropagationEvaluate, RefusesPatternsAndClassesThatDoNotFit) {
  const std::vector<std::int32_t> four = {0, 0, 0, 0};
  const std::vector<std::int32_t> three = {0, 0, 0};
  const std::vector<std::int32_t> beyond = {0, 2, 0, 0};
  const std::vector<std::int32_t> below = {0, -2, 0, 0};
  const struct {
    const char* Name;
    std::function<void(TTwoOutputs&)> Call;
    std::string Message;
  } cases[] = {
      {"more inputs",
       [](TTwoOutputs& t) {
         t.Patterns.Add(std::make_unique<TNeuroPattern>(2, 2));
         t.Net.Evaluate(t.Patterns);
       },
       "Pattern 4 holds 2 inputs and 2 desired outputs, not the network's 1 and 2."},
      {"fewer desired outputs",
       [&](TTwoOutputs& t) {
         t.Patterns.Add(std::make_unique<TNeuroPattern>(1, 1));
         t.Net.Evaluate(t.Patterns, {0, std::vector<std::int32_t>{0, 0, 0, 0, 0}});
       },
       "Pattern 4 holds 1 inputs and 1 desired outputs, not the network's 1 and 2."},
      {"first past the outputs", [&](TTwoOutputs& t) { t.Net.Evaluate(t.Patterns, {2, four}); },
       "The class outputs must start at an output, 0 to 1, not 2."},
      {"first below 0", [&](TTwoOutputs& t) { t.Net.Evaluate(t.Patterns, {-1, four}); },
       "The class outputs must start at an output, 0 to 1, not -1."},
      {"a class short", [&](TTwoOutputs& t) { t.Net.Evaluate(t.Patterns, {0, three}); },
       "One class per pattern: 4 patterns, 3 classes."},
      {"class past the block", [&](TTwoOutputs& t) { t.Net.Evaluate(t.Patterns, {0, beyond}); },
       "A pattern's class must be -1 or 0 to 1, not 2."},
      {"class below -1", [&](TTwoOutputs& t) { t.Net.Evaluate(t.Patterns, {0, below}); },
       "A pattern's class must be -1 or 0 to 1, not -2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTwoOutputs two;
    try {
      c.Call(two);
      ADD_FAILURE() << "no error";
    } catch (const ENeuroException& error) {
      EXPECT_EQ(error.what(), c.Message);
    }
  }
}

}  // namespace
}  // namespace lumivex

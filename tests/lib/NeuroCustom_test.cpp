/*
 * Checks the shared node, link, list and network pieces through small hand-wired nodes and a
 * concrete Adaline network: identifier counters kept apart for nodes, links and patterns;
 * most-derived class names; the bias and feed-forward value rules; link arithmetic that goes
 * through the virtual getters; list bounds errors; 20-byte stream records; text dumps; and the
 * epoch and notify hooks. The identifier counters are process-wide, so most tests compare offsets
 * from a freshly made object rather than absolute numbers. The recording node and link classes
 * write into the shared Calls vector, which each test clears before reading.
 */
#include "NeuroCustom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "PlatformFormat.h"

namespace lumivex {
namespace {

// Other tests in the same process may already have taken identifiers, so each check is an offset
// from the first object made here, one counter per family.
TEST(Identifiers, EachFamilyCountsOnItsOwn) {
  TInputNeuroNode first;
  TCustomNeuroLink firstLink;
  TNeuroPattern firstPattern(0, 0);
  // A network takes the next node identifier before its nodes exist; its
  // nodes and links follow in creation order.
  TAdalineNetwork network(2, 0.5);
  // The network draws from the node counter, so it lands one past the first input node.
  EXPECT_EQ(network.ID, first.ID + 1);
  for (std::int32_t i = 0; i < network.NodeCount; ++i) {
    // Node i follows the network, so node 0 is first.ID + 2 and node 1 is first.ID + 3.
    EXPECT_EQ(network.Nodes[i]->ID, first.ID + 2 + i);
  }
  for (std::int32_t k = 0; k < network.LinkCount; ++k) {
    // Links keep their own count, so link k is firstLink.ID + 1 + k, whatever nodes were made
    // between them.
    EXPECT_EQ(network.Links[k]->ID, firstLink.ID + 1 + k);
  }
  TNeuroPattern nextPattern(1, 1);
  EXPECT_EQ(nextPattern.ID, firstPattern.ID + 1);
  // NextID returns one past Nodes[3], the last node this network made, and moves the node counter
  // on.
  EXPECT_EQ(first.NextID(), network.Nodes[3]->ID + 1);  // NextID advances the family
}

TEST(Identifiers, FreshProcessStartsAtOne) {
  // ctest runs every test in its own process; run whole, the binary skips.
  TInputNeuroNode node;
  // The absolute value 1 holds only when no node was made earlier in the process.
  if (node.ID != 1) GTEST_SKIP() << "not the first node of this process";
  TCustomNeuroLink link;
  TNeuroPattern pattern(0, 0);
  EXPECT_EQ(link.ID, 1);
  EXPECT_EQ(pattern.ID, 1);
}

TEST(Nodes, ClassNamesAreTheMostDerived) {
  TInputNeuroNode input;
  TBiasNeuroNode bias;
  TFeedForwardNeuroNode feed;
  TCustomNeuroLink link;
  TAdalineNetwork network;
  EXPECT_STREQ(input.ClassName(), "TInputNeuroNode");
  EXPECT_STREQ(bias.ClassName(), "TBiasNeuroNode");
  EXPECT_STREQ(feed.ClassName(), "TFeedForwardNeuroNode");
  EXPECT_STREQ(link.ClassName(), "TCustomNeuroLink");
  EXPECT_STREQ(network.ClassName(), "TAdalineNetwork");
}

TEST(Nodes, BiasIgnoresSetValue) {
  // The value given to the constructor survives SetValue(5.0); a default-built bias holds 0.
  TBiasNeuroNode bias(1.0);
  bias.SetValue(5.0);
  EXPECT_EQ(bias.GetValue(), 1.0);
  TBiasNeuroNode zero;
  EXPECT_EQ(zero.GetValue(), 0.0);
}

TEST(Nodes, FeedForwardSumsInLinkOrderThroughTransfer) {
  // With no in-links, Compute replaces the 3.0 set just before with the empty sum, 0.
  TFeedForwardNeuroNode lonely;
  lonely.SetValue(3.0);
  lonely.Compute();
  EXPECT_EQ(lonely.GetValue(), 0.0);  // identity of an empty sum

  TInputNeuroNode a, b;
  TFeedForwardNeuroNode sum;
  TCustomNeuroLink la, lb;
  a.Connect(&sum, &la);
  b.Connect(&sum, &lb);
  a.SetValue(4.0);
  b.SetValue(-1.0);
  la.SetWeight(0.5);
  lb.SetWeight(3.0);
  sum.Compute();
  // 0.5 x 4 + 3 x -1 = -1, adding the links in the order they were connected.
  EXPECT_EQ(sum.GetValue(), 0.5 * 4.0 + 3.0 * -1.0);
}

// A node whose getter doubles what it holds: the link operations must go
// through the virtual getters.
class TDoublingNode : public TInputNeuroNode {
 public:
  // Doubling both getters shows whether the link code reads through them or straight from the
  // fields.
  double GetValue() override { return 2.0 * Value; }
  double GetError() override { return 2.0 * Error; }
};

TEST(Links, WeightedValuesGoThroughTheGetters) {
  TDoublingNode source;
  TInputNeuroNode dest;
  TCustomNeuroLink link;
  source.Connect(&dest, &link);
  EXPECT_EQ(link.Source, &source);
  EXPECT_EQ(link.Dest, &dest);
  // Connect sets Source and Dest and adds the link to both nodes' lists.
  EXPECT_EQ(source.OutLinks.Items(0), &link);
  EXPECT_EQ(dest.InLinks.Items(0), &link);

  link.SetWeight(0.25);
  // AdjustWeight adds to the weight: 0.25 + 0.5 = 0.75.
  link.AdjustWeight(0.5);
  EXPECT_EQ(link.GetWeight(), 0.75);
  link.SetWeight(0.5);
  source.Value = 4.0;
  source.Error = -3.0;
  dest.Value = 4.0;
  dest.Error = 1.5;
  EXPECT_EQ(link.WeightedSourceValue(), 4.0);  // 0.5 x (2 x 4)
  // 0.5 x (2 x -3) = -3, since the source's error getter doubles.
  EXPECT_EQ(link.WeightedSourceError(), -3.0);
  // The destination is a plain input node, so nothing doubles: 0.5 x 4 = 2 and 0.5 x 1.5 = 0.75.
  EXPECT_EQ(link.WeightedDestValue(), 2.0);
  EXPECT_EQ(link.WeightedDestError(), 0.75);
}

TEST(Links, ListIndexOutOfBounds) {
  TCustomNeuroLinkList list;
  TCustomNeuroLink link;
  list.Add(&link);
  list.Add(&link);  // nothing is checked: the same link twice
  EXPECT_EQ(list.Count(), 2);
  // With Count 2, the valid indices are 0 and 1, so both -1 and 2 must raise.
  for (const std::int32_t bad : {-1, 2}) {
    try {
      list.Items(bad);
      FAIL() << bad;
    } catch (const EListError& error) {
      // The message carries the bad index itself, for example "(-1)".
      EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
}

TEST(Records, NodeAndLinkRecordsAreTwentyBytes) {
  TBiasNeuroNode bias(1.0);
  bias.Error = -0.5;
  TInputNeuroNode dest;
  TCustomNeuroLink link;
  bias.Connect(&dest, &link);
  link.Weight = 0.75;

  TMemoryStream stream;
  bias.SaveToStream(stream);
  link.SaveToStream(stream);
  // Two records of 20 bytes each.
  ASSERT_EQ(stream.DataString().size(), 40u);

  TBiasNeuroNode loadedNode;
  TCustomNeuroLink loadedLink;
  // Rewinds the stream so the loads read the node record first, then the link record, in the order
  // they were saved.
  stream.Seek(0);
  loadedNode.LoadFromStream(stream);
  loadedLink.LoadFromStream(stream);
  EXPECT_EQ(loadedNode.ID, bias.ID);
  EXPECT_EQ(loadedNode.GetValue(), 1.0);  // loaded into the field, not through SetValue
  EXPECT_EQ(loadedNode.Error, -0.5);
  EXPECT_EQ(loadedLink.ID, link.ID);
  EXPECT_EQ(loadedLink.Weight, 0.75);
  EXPECT_EQ(loadedLink.Source, nullptr);  // the stored node identifiers are ignored
}

TEST(Dump, InputNodeWithOneOutLink) {
  TInputNeuroNode node;
  TAdalineNode dest;
  TAdalineLink link;
  node.Connect(&dest, &link);
  node.Value = 1.0;
  // Lines end in CRLF, the value field has two spaces before it, and the block ends in an empty
  // line; out-links name their destination node.
  const std::string expected =
      "NodeID: " + std::to_string(node.ID) + " Node Class: TInputNeuroNode\r\n" +
      "Node Value:  1   Node Error: 0\r\n" +
      "  Out Link ID : " + std::to_string(link.ID) +
      "  Link Class Name: TAdalineLink  Dest Node: " + std::to_string(dest.ID) + "\r\n\r\n";
  EXPECT_EQ(node.DescribeToString(), expected);
  // The destination lists the same link as an in-link and names the source node instead.
  EXPECT_EQ(dest.DescribeToString(),
            "NodeID: " + std::to_string(dest.ID) + " Node Class: TAdalineNode\r\n" +
                "Node Value:  0   Node Error: 0\r\n" + "  In Link ID : " +
                std::to_string(link.ID) + "  Link Class Name: TAdalineLink  Source Node: " +
                std::to_string(node.ID) + "\r\n\r\n");
}

TEST(Dump, ReadsTheFieldsAndFormatsNumbers) {
  // Pins '.' as the separator so 0.1 prints alike under any setting; the old one is restored
  // after.
  const char saved = DecimalSeparator();
  SetDecimalSeparator('.');
  TDoublingNode node;  // its getters would double: the dump reads the fields
  node.Value = 0.1;
  // A negative zero prints as 0.
  node.Error = -0.0;
  EXPECT_EQ(node.DescribeToString(), "NodeID: " + std::to_string(node.ID) +
                                         " Node Class: TInputNeuroNode\r\n"
                                         "Node Value:  0.1   Node Error: 0\r\n\r\n");
  SetDecimalSeparator(saved);
}

TEST(Dump, NetworkIsTheConcatenationOfItsNodes) {
  TAdalineNetwork network(2, 0.7);
  std::string expected;
  for (std::int32_t i = 0; i < network.NodeCount; ++i) {
    expected += network.Nodes[i]->DescribeToString();
  }
  EXPECT_EQ(network.DescribeToString(), expected);
  // Every link shows twice: out of its source and into its destination.
  std::size_t links = 0;
  for (std::size_t at = expected.find("Link ID : "); at != std::string::npos;
       at = expected.find("Link ID : ", at + 1)) {
    ++links;
  }
  // The network has three links, each counted once out of its source and once into its
  // destination.
  EXPECT_EQ(links, 6u);

  TAdalineNetwork empty;
  // A network with no nodes dumps to the empty string.
  EXPECT_EQ(empty.DescribeToString(), "");
}

// Records every hook call so the order can be checked.
std::vector<std::string> Calls;

class TRecordingNode : public TInputNeuroNode {
 public:
  // The entry names the node's identifier and the epoch number it was handed.
  void EpochDone(std::int32_t n) override { Calls.push_back("node" + std::to_string(ID) + ":" + std::to_string(n)); }
};

class TRecordingLink : public TCustomNeuroLink {
 public:
  void EpochDone(std::int32_t n) override { Calls.push_back("link" + std::to_string(ID) + ":" + std::to_string(n)); }
};

class TTwoNodeNetwork : public TAdalineNetwork {
 public:
  TTwoNodeNetwork() {
    // The counts go in before BuildTopology, which sizes both arrays from them.
    NodeCount = 2;
    LinkCount = 1;
    BuildTopology();
  }
  void BuildTopology() override {
    // AllocObjectArray drops whatever the arrays held and gives null entries, so every slot is
    // filled below.
    AllocObjectArray(NodeCount, Nodes);
    AllocObjectArray(LinkCount, Links);
    Nodes[0] = std::make_unique<TRecordingNode>();
    Nodes[1] = std::make_unique<TRecordingNode>();
    Links[0] = std::make_unique<TRecordingLink>();
    Nodes[0]->Connect(Nodes[1].get(), Links[0].get());
  }
};

TEST(Network, EpochDoneVisitsNodesThenLinks) {
  TTwoNodeNetwork network;
  Calls.clear();
  network.EpochDone(3);
  const std::string n0 = std::to_string(network.Nodes[0]->ID);
  const std::string n1 = std::to_string(network.Nodes[1]->ID);
  const std::string l0 = std::to_string(network.Links[0]->ID);
  // All nodes come first, in array order, and then the links.
  EXPECT_EQ(Calls, (std::vector<std::string>{"node" + n0 + ":3", "node" + n1 + ":3", "link" + l0 + ":3"}));
  TAdalineNetwork empty;
  Calls.clear();
  // A default network has no nodes or links, so no hook runs.
  empty.EpochDone(0);
  EXPECT_TRUE(Calls.empty());
}

TEST(Network, DoNotifyCallsTheCallbackWhenSet) {
  TAdalineNetwork network(1, 0.1);
  // With OnNotify unset, DoNotify must simply return.
  network.DoNotify();  // unset: nothing happens
  TCustomNeuroNetwork* sender = nullptr;
  // The callback captures sender by reference to record which network it was handed.
  network.OnNotify = [&](TCustomNeuroNetwork* s) { sender = s; };
  network.DoNotify();
  EXPECT_EQ(sender, &network);
}

}  // namespace
}  // namespace lumivex

// The backpropagation network's forward pass that changes nothing, held
// against the virtual Compute it stands for.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NeuroBP.h"
#include "NeuroBPTrainer.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;

std::vector<double> RandomInputs(std::mt19937_64& generator, std::int32_t count) {
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<double> inputs(static_cast<std::size_t>(count));
  for (double& x : inputs) x = value(generator);
  return inputs;
}

// What the objects give: SetValue on every input node, Compute, the fields.
std::vector<double> ComputeOutputs(TBackpropagationNetwork& network, const std::vector<double>& inputs) {
  for (std::int32_t k = 0; k < network.InputCount(); ++k) {
    network.InputNode(k)->SetValue(inputs[static_cast<std::size_t>(k)]);
  }
  network.Compute();
  std::vector<double> outputs;
  for (std::int32_t k = 0; k < network.OutputCount(); ++k) outputs.push_back(network.OutputNode(k)->Value);
  return outputs;
}

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

TEST(BackpropagationForward, GivesComputesOutputsBitForBitAndChangesNothing) {
  const std::vector<std::vector<std::int32_t>> shapes = {
      {2, 3, 1}, {1, 1}, {3, 5, 2}, {4, 6, 5, 3}, {100, 79, 58},
      // Layers of no nodes, whose values the pass must step over.
      {3, 0, 2}, {3, 2, 0}, {2, 0, 0, 3}};
  std::mt19937_64 generator(2024);
  RandSeed(99);
  for (const auto& shape : shapes) {
    TBackpropagationNetwork network(static_cast<std::int32_t>(shape.size()), 0.3, 0.5, shape);
    // Weights well beyond [-1, 1), so that sums in another order or another
    // rounding would show.
    for (auto& link : network.Links) link->Weight *= 7.0;
    // Values left by an earlier Compute, which the forward pass must keep.
    ComputeOutputs(network, RandomInputs(generator, shape.front()));
    for (int trial = 0; trial < 10; ++trial) {
      const std::vector<double> inputs = RandomInputs(generator, shape.front());
      const std::string dump = network.DescribeToString();
      const std::string bytes = SavedBytes(network);
      const std::vector<double> forward = network.Forward(inputs);
      ASSERT_EQ(network.DescribeToString(), dump) << shape.size() << " layers";
      ASSERT_EQ(SavedBytes(network), bytes);
      ASSERT_EQ(Bits(forward), Bits(ComputeOutputs(network, inputs)))
          << "layers " << shape.size() << ", first " << shape.front() << ", trial " << trial;
    }
  }
}

// Training leaves every link field current, so the forward pass that reads
// them agrees with Compute right after a training call.
TEST(BackpropagationForward, AgreesWithComputeRightAfterTraining) {
  std::mt19937_64 generator(7);
  RandSeed(12);
  TBackpropagationNetwork network(3, 0.5, 0.6, {5, 9, 4});
  TNeuroPatterns set(6, 5, 4);
  for (std::int32_t p = 0; p < 6; ++p) {
    const std::vector<double> inputs = RandomInputs(generator, 5);
    for (std::int32_t i = 0; i < 5; ++i) set.Pattern(p)->SetInput(i, inputs[static_cast<std::size_t>(i)]);
    for (std::int32_t k = 0; k < 4; ++k) set.Pattern(p)->SetOutput(k, (p + k) % 2);
  }
  for (int call = 0; call < 3; ++call) {
    network.TrainBounded(&set, 4);
    const std::vector<double> inputs = RandomInputs(generator, 5);
    const std::vector<double> forward = network.Forward(inputs);
    EXPECT_EQ(Bits(forward), Bits(ComputeOutputs(network, inputs))) << "after call " << call;
  }
}

// While a trainer holds results the links lack (between its steps, or in
// an observer during training), the forward pass refuses rather than answer
// from old weights; once the network's own operation has written them, it
// agrees with Compute again.
TEST(BackpropagationForward, RefusesWhileTrainingResultsAreNotInTheLinks) {
  std::mt19937_64 generator(9);
  RandSeed(13);
  TBackpropagationNetwork network(3, 0.5, 0.6, {4, 6, 3});
  TNeuroPatterns set(3, 4, 3);
  for (std::int32_t p = 0; p < 3; ++p) {
    for (std::int32_t i = 0; i < 4; ++i) set.Pattern(p)->SetInput(i, (p + i) % 2);
    set.Pattern(p)->SetOutput(p, 1.0);
  }
  const std::vector<double> inputs = RandomInputs(generator, 4);
  {
    TBackpropagationTrainer trainer(network);
    trainer.TrainPattern(*set.Pattern(0));
    EXPECT_THROW(network.Forward(inputs), ENeuroException);
    trainer.Commit();
    EXPECT_EQ(Bits(network.Forward(inputs)), Bits(ComputeOutputs(network, inputs)));
  }
  int refused = 0;
  std::vector<std::vector<double>> seen;
  network.OnEpoch = [&](const TEpochReport&) {
    try {
      network.Forward(inputs);
    } catch (const ENeuroException&) {
      ++refused;
    }
    network.LayerWeights(1);  // writes the links
    seen.push_back(network.Forward(inputs));
    return false;
  };
  network.TrainBounded(&set, 3);
  network.OnEpoch = nullptr;
  EXPECT_EQ(refused, 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Bits(seen.back()), Bits(network.Forward(inputs)));
  EXPECT_NE(Bits(seen.front()), Bits(seen.back()));
}

// Eight threads over one network at once: every answer is the answer one
// thread alone gives (and ThreadSanitizer sees no race).
TEST(BackpropagationForward, EightThreadsOverOneNetwork) {
  RandSeed(5);
  TBackpropagationNetwork network(3, 0.3, 0.5, {100, 79, 58});
  std::mt19937_64 generator(77);
  std::vector<std::vector<double>> inputs;
  std::vector<std::vector<double>> expected;
  for (int p = 0; p < 16; ++p) {
    inputs.push_back(RandomInputs(generator, 100));
    expected.push_back(ComputeOutputs(network, inputs.back()));
  }
  const std::string dump = network.DescribeToString();
  std::atomic<int> mismatches{0};
  std::atomic<int> answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<double> outputs(58);
      for (int round = 0; round < 20; ++round) {
        const auto p = static_cast<std::size_t>((t + round) % 16);
        network.Forward(inputs[p], outputs);
        if (Bits(outputs) != Bits(expected[p])) ++mismatches;
        ++answers;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answers.load(), 160);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(network.DescribeToString(), dump);
}

TEST(BackpropagationForward, WrongSpansAndForeignShapesRaiseAndWriteNothing) {
  TBackpropagationNetwork network(3, 0.3, 0.5, {2, 3, 1});
  struct TCase {
    std::size_t Inputs;
    std::size_t Outputs;
    const char* Message;
  };
  const TCase cases[] = {
      {1, 1, "The forward pass takes 2 input values, not 1."},
      {3, 1, "The forward pass takes 2 input values, not 3."},
      {2, 0, "The forward pass gives 1 output values, not 0."},
      {2, 2, "The forward pass gives 1 output values, not 2."},
  };
  for (const TCase& c : cases) {
    const std::vector<double> inputs(c.Inputs, 0.5);
    std::vector<double> outputs(c.Outputs, -7.0);
    try {
      network.Forward(inputs, outputs);
      ADD_FAILURE() << c.Message;
    } catch (const ENeuroException& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
    EXPECT_EQ(outputs, std::vector<double>(c.Outputs, -7.0));
  }

  // An empty network, as loading makes it, takes and gives nothing.
  TBackpropagationNetwork empty;
  EXPECT_TRUE(empty.Forward(std::vector<double>{}).empty());
  EXPECT_THROW(empty.Forward(std::vector<double>{1.0}), ENeuroException);

  // A layer table that no longer describes the nodes.
  TBackpropagationNetwork changed(3, 0.3, 0.5, {2, 3, 1});
  changed.Layers = {2, 2, 2};
  try {
    changed.Forward(std::vector<double>{0.1, 0.2});
    ADD_FAILURE();
  } catch (const ENeuroException& error) {
    EXPECT_STREQ(error.what(), "The layer table does not match the node and link counts.");
  }
}

// An output node that halves the logistic, taking the place of the
// library's.
class THalfNode : public TBackpropagationOutputNode {
 public:
  using TBackpropagationOutputNode::TBackpropagationOutputNode;
  double Transfer(double x) override { return TBackpropagationOutputNode::Transfer(x) / 2.0; }
};

// Where Compute would do something the fields alone do not say (a node or
// link of another class, a link added by hand), the forward pass refuses
// instead of giving another answer.
TEST(BackpropagationForward, RefusesNodesAndLinksItCannotStandFor) {
  const char* message =
      "The forward pass needs the library's own backpropagation nodes and links, joined layer "
      "by layer as the network builds them.";
  const std::vector<double> inputs{0.25, 0.75};

  TBackpropagationNetwork subclassed(3, 0.3, 0.5, {2, 3, 1});
  auto half = std::make_unique<THalfNode>(0.3, 0.5);
  TCustomNeuroNode* old = subclassed.OutputNode(0);
  for (TCustomNeuroLink* link : old->InLinks) {
    half->InLinks.Add(link);
    link->Dest = half.get();
  }
  subclassed.Nodes[static_cast<std::size_t>(subclassed.FirstOutputIndex)] = std::move(half);

  TBackpropagationNetwork extraLink(3, 0.3, 0.5, {2, 3, 1});
  auto link = std::make_unique<TBackpropagationLink>();
  extraLink.InputNode(0)->Connect(extraLink.OutputNode(0), link.get());

  for (TBackpropagationNetwork* network : {&subclassed, &extraLink}) {
    try {
      network->Forward(inputs);
      ADD_FAILURE();
    } catch (const ENeuroException& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

// Classes of the library's own, derived and overriding nothing: exactly
// the library's class is what the fast paths take, not what behaves alike.
class TDerivedInputNode : public TInputNeuroNode {};
class TDerivedMiddleNode : public TBackpropagationMiddleNode {
 public:
  using TBackpropagationMiddleNode::TBackpropagationMiddleNode;
};
class TDerivedOutputNode : public TBackpropagationOutputNode {
 public:
  using TBackpropagationOutputNode::TBackpropagationOutputNode;
};
class TDerivedLink : public TBackpropagationLink {};

// `list` with every link replaced by what `change` gives for it (null: left
// out).
void Rewrite(TCustomNeuroLinkList& list,
             const std::function<TCustomNeuroLink*(TCustomNeuroLink*)>& change) {
  TCustomNeuroLinkList result;
  for (TCustomNeuroLink* link : list) {
    if (TCustomNeuroLink* kept = change(link)) result.Add(kept);
  }
  list = result;
}

// Puts `node` in the place of Nodes[index], with the same links.
void ReplaceNode(TBackpropagationNetwork& net, std::size_t index,
                 std::unique_ptr<TCustomNeuroNode> node) {
  TCustomNeuroNode* old = net.Nodes[index].get();
  for (TCustomNeuroLink* link : old->InLinks) {
    node->InLinks.Add(link);
    link->Dest = node.get();
  }
  for (TCustomNeuroLink* link : old->OutLinks) {
    node->OutLinks.Add(link);
    link->Source = node.get();
  }
  net.Nodes[index] = std::move(node);
}

// Puts `link` in the place of Links[index], joining the same two nodes.
void ReplaceLink(TBackpropagationNetwork& net, std::size_t index,
                 std::unique_ptr<TCustomNeuroLink> link) {
  TCustomNeuroLink* old = net.Links[index].get();
  link->Source = old->Source;
  link->Dest = old->Dest;
  link->Weight = old->Weight;
  const auto swap = [&](TCustomNeuroLink* l) { return l == old ? link.get() : l; };
  Rewrite(old->Source->OutLinks, swap);
  Rewrite(old->Dest->InLinks, swap);
  net.Links[index] = std::move(link);
}

// The forward pass and the training fast path ask the same question of a
// network's objects, and get the same answer: the forward pass computes
// (Compute's bits) where training takes the fast path, and refuses, with
// the message for the fault, where training takes the objects' own calls.
TEST(BackpropagationForward, AgreesWithTheTrainingFastPathOnDamagedAndDerivedNetworks) {
  enum class TForward { Answers, TableMessage, ClassesMessage };
  struct TCase {
    const char* What;
    std::function<void(TBackpropagationNetwork&)> Damage;
    TForward Forward;
  };
  // 3-4-2: inputs 0..2, middle nodes 3..6, outputs 7 and 8; Links[13] and
  // Links[15] join middle nodes 4 and 6 to output 7, its in-links 1 and 3.
  std::vector<std::unique_ptr<TCustomNeuroLink>> spare;
  const TCase cases[] = {
      {"as built", [](auto&) {}, TForward::Answers},
      {"an input node of a derived class",
       [](auto& net) { ReplaceNode(net, 1, std::make_unique<TDerivedInputNode>()); },
       TForward::ClassesMessage},
      {"a middle node of a derived class",
       [](auto& net) { ReplaceNode(net, 4, std::make_unique<TDerivedMiddleNode>(0.5, 0.7)); },
       TForward::ClassesMessage},
      {"an output node of a derived class",
       [](auto& net) { ReplaceNode(net, 8, std::make_unique<TDerivedOutputNode>(0.5, 0.7)); },
       TForward::ClassesMessage},
      {"a middle node where an output node belongs",
       [](auto& net) {
         ReplaceNode(net, 7, std::make_unique<TBackpropagationMiddleNode>(0.5, 0.7));
       },
       TForward::ClassesMessage},
      {"a link of a derived class",
       [](auto& net) { ReplaceLink(net, 13, std::make_unique<TDerivedLink>()); },
       TForward::ClassesMessage},
      {"a link from the wrong source",
       [](auto& net) { net.Links[13]->Source = net.Nodes[5].get(); },
       TForward::ClassesMessage},
      {"an output node's in-links in another order",
       [](auto& net) {
         TCustomNeuroLinkList& in = net.Nodes[7]->InLinks;
         TCustomNeuroLinkList reversed;
         for (std::int32_t k = in.Count() - 1; k >= 0; --k) reversed.Add(in.Items(k));
         in = reversed;
       },
       TForward::ClassesMessage},
      {"one in-link too many",
       [&](auto& net) {
         spare.push_back(std::make_unique<TBackpropagationLink>());
         net.Nodes[3]->Connect(net.Nodes[8].get(), spare.back().get());
       },
       TForward::ClassesMessage},
      {"a missing link (every other in-link from the right node)",
       [](auto& net) {
         TCustomNeuroLink* gone = net.Links[15].get();
         const auto drop = [gone](TCustomNeuroLink* l) { return l == gone ? nullptr : l; };
         Rewrite(gone->Source->OutLinks, drop);
         Rewrite(gone->Dest->InLinks, drop);
       },
       TForward::ClassesMessage},
      {"a layer table of other sizes", [](auto& net) { net.Layers = {3, 3, 3}; },
       TForward::TableMessage},
      {"a layer count that is not the table's", [](auto& net) { net.LayerCount = 2; },
       TForward::TableMessage},
      // No path reads it, but it is not what BuildTopology builds.
      {"a node past NodeCount",
       [](auto& net) { net.Nodes.push_back(std::make_unique<TInputNeuroNode>()); },
       TForward::TableMessage},
  };
  const std::string tableMessage = "The layer table does not match the node and link counts.";
  const std::string classesMessage =
      "The forward pass needs the library's own backpropagation nodes and links, joined layer by "
      "layer as the network builds them.";
  const std::vector<double> inputs{0.25, -0.5, 0.75};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RandSeed(31);
    TBackpropagationNetwork net(3, 0.5, 0.7, {3, 4, 2});
    c.Damage(net);
    std::vector<double> outputs(2, -7.0);
    TForward forward = TForward::Answers;
    try {
      net.Forward(inputs, outputs);
    } catch (const ENeuroException& error) {
      const std::string message = error.what();
      ASSERT_TRUE(message == tableMessage || message == classesMessage) << message;
      forward = message == tableMessage ? TForward::TableMessage : TForward::ClassesMessage;
      EXPECT_EQ(outputs, std::vector<double>(2, -7.0));
    }
    EXPECT_EQ(forward, c.Forward);
    EXPECT_EQ(TBackpropagationTrainer(net).FastPath(), forward == TForward::Answers);
    if (forward == TForward::Answers) {
      EXPECT_EQ(Bits(outputs), Bits(ComputeOutputs(net, inputs)));
    }
  }
}

// What only training reads (a link's destination, a middle node's
// out-links: its error term sums over them) keeps training off the fast
// path, while the forward pass, which reads neither, still gives Compute's
// answer.
TEST(BackpropagationForward, AnswersWhereOnlyTrainingReadsTheDifference) {
  struct TCase {
    const char* What;
    std::function<void(TBackpropagationNetwork&)> Damage;
  };
  const TCase cases[] = {
      {"a link ending at another node than the one it feeds",
       [](auto& net) { net.Links[13]->Dest = net.Nodes[8].get(); }},
      {"a middle node's out-links in another order",
       [](auto& net) {
         TCustomNeuroLinkList& out = net.Nodes[4]->OutLinks;
         TCustomNeuroLinkList reversed;
         reversed.Add(out.Items(1));
         reversed.Add(out.Items(0));
         out = reversed;
       }},
      {"a middle node with one out-link too few",
       [](auto& net) {
         TCustomNeuroLinkList& out = net.Nodes[4]->OutLinks;
         TCustomNeuroLinkList first;
         first.Add(out.Items(0));
         out = first;
       }},
  };
  const std::vector<double> inputs{0.25, -0.5, 0.75};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RandSeed(31);
    TBackpropagationNetwork net(3, 0.5, 0.7, {3, 4, 2});
    c.Damage(net);
    const std::vector<double> forward = net.Forward(inputs);
    EXPECT_EQ(Bits(forward), Bits(ComputeOutputs(net, inputs)));
    EXPECT_FALSE(TBackpropagationTrainer(net).FastPath());
  }
}

}  // namespace
}  // namespace lumivex

/*
 * Checks the Adaline network from its single node up to its saved file: the sign transfer; the
 * shape of input nodes, then a bias node, then one output node; the Learn rule; Train and
 * TrainBounded on the OR and XOR tables; and the bounds of SetInputs. It also checks that Predict
 * and Evaluate agree with Compute and refuse graphs altered by hand, and covers the record layout,
 * round trips, damaged streams and file errors. Several tests seed the process generator with
 * RandSeed so that the starting weights repeat from run to run.
 */
#include "NeuroAdaline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "NeuroBP.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::DoubleAt;
using testing::Int32At;
using testing::SavedBytes;
using testing::TTempDir;

// Only ENeuroException is caught, so any other exception type escapes and fails the test; no throw
// at all is reported with the expected text, and a throw is matched against the full message
// exactly.
void ExpectNeuroError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const ENeuroException& error) {
    EXPECT_EQ(error.what(), message);
  }
}

// The targets are -1 for (0,0) and +1 otherwise, the two values Transfer can give. The set is
// linearly separable, so training can end with every pattern right.
TNeuroPatterns OrPatterns() {
  TNeuroPatterns set(4, 2, 1);
  const double table[4][3] = {{0, 0, -1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
  for (std::int32_t i = 0; i < 4; ++i) {
    set.Pattern(i)->SetInput(0, table[i][0]);
    set.Pattern(i)->SetInput(1, table[i][1]);
    set.Pattern(i)->SetOutput(0, table[i][2]);
  }
  return set;
}

// The threshold sits at >= 0: both zeros give +1, and even the smallest negative denormal gives
// -1.
TEST(AdalineNode, TransferIsTheSign) {
  TAdalineNode node;
  EXPECT_EQ(node.Transfer(0.0), 1.0);
  EXPECT_EQ(node.Transfer(-0.0), 1.0);
  EXPECT_EQ(node.Transfer(-std::numeric_limits<double>::denorm_min()), -1.0);
  EXPECT_EQ(node.Transfer(3.5), 1.0);
  EXPECT_EQ(node.Transfer(-3.5), -1.0);
}

// With n inputs the nodes are n inputs, the bias at index n, and the output last; link k joins
// node k to the output, and it is also the output's k-th in-link.
TEST(AdalineNetwork, TopologyWithTwoInputs) {
  TAdalineNetwork network(2, 0.7);
  ASSERT_EQ(network.NodeCount, 4);
  ASSERT_EQ(network.LinkCount, 3);
  EXPECT_EQ(network.InputCount(), 2);
  EXPECT_EQ(network.OutputCount(), 1);
  EXPECT_STREQ(network.Nodes[0]->ClassName(), "TInputNeuroNode");
  EXPECT_STREQ(network.Nodes[1]->ClassName(), "TInputNeuroNode");
  EXPECT_STREQ(network.Nodes[2]->ClassName(), "TBiasNeuroNode");
  EXPECT_EQ(network.Nodes[2]->GetValue(), 1.0);
  EXPECT_STREQ(network.Nodes[3]->ClassName(), "TAdalineNode");
  EXPECT_EQ(network.OutputNode(0), network.Nodes[3].get());
  EXPECT_EQ(network.LastOutputNode(), network.Nodes[3].get());
  EXPECT_EQ(network.InputNode(1), network.Nodes[1].get());
  TCustomNeuroNode* output = network.Nodes[3].get();
  ASSERT_EQ(output->InLinks.Count(), 3);
  for (std::int32_t k = 0; k < 3; ++k) {
    TCustomNeuroLink* link = network.Links[k].get();
    EXPECT_STREQ(link->ClassName(), "TAdalineLink");
    EXPECT_EQ(output->InLinks.Items(k), link);
    EXPECT_EQ(link->Source, network.Nodes[k].get());
    EXPECT_EQ(network.Nodes[k]->OutLinks.Count(), 1);
    EXPECT_EQ(network.Nodes[k]->InLinks.Count(), 0);
    EXPECT_GE(link->Weight, -1.0);
    EXPECT_LT(link->Weight, 1.0);
  }
  EXPECT_EQ(dynamic_cast<TAdalineNode*>(output)->LearningRate, 0.7);

  // Indices are checked against the input and output counts, not against Nodes: InputNode(2) would
  // otherwise reach the bias node.
  ExpectNeuroError([&] { network.InputNode(2); }, "InputNode index out of bounds.");
  ExpectNeuroError([&] { network.InputNode(-1); }, "InputNode index out of bounds.");
  ExpectNeuroError([&] { network.OutputNode(1); }, "OutputNode index out of bounds.");
}

// With zero inputs the bias is Nodes[0] and its link is the only one.
TEST(AdalineNetwork, ZeroInputsAndBadShapes) {
  TAdalineNetwork network(0, 0.5);
  EXPECT_EQ(network.NodeCount, 2);
  EXPECT_EQ(network.LinkCount, 1);
  EXPECT_EQ(network.Links[0]->Source, network.Nodes[0].get());
  ExpectNeuroError([&] { network.InputNode(0); }, "InputNode index out of bounds.");
  EXPECT_THROW(TAdalineNetwork(-1, 0.5), ENeuroException);
  // Two more nodes than that would not fit a 32-bit count.
  EXPECT_THROW(TAdalineNetwork(2147483646, 0.5), ENeuroException);
}

// The sum is 0.25 + 0.25 - 0.125 = 0.375, which gives +1; Learn sets the error to -2, so the
// weights become 0.25 - 1.4 = -1.15, 0.5 - 0.7 = -0.2, and -0.125 - 1.4 = -1.525, since the bias
// source always holds 1.
TEST(AdalineNetwork, LearnMovesEveryInLinkAgainstTheWrongAnswer) {
  TAdalineNetwork network(2, 0.7);
  network.Nodes[0]->SetValue(1.0);
  network.Nodes[1]->SetValue(0.5);
  network.Links[0]->Weight = 0.25;
  network.Links[1]->Weight = 0.5;
  network.Links[2]->Weight = -0.125;
  TCustomNeuroNode* output = network.LastOutputNode();
  output->Compute();  // 0.25 + 0.25 - 0.125 >= 0
  ASSERT_EQ(output->Value, 1.0);
  output->Learn();
  EXPECT_EQ(output->Error, -2.0);
  // Each link moves by 0.7 x source x -2 = -1.4 x source.
  EXPECT_EQ(network.Links[0]->Weight, 0.25 + 0.7 * 1.0 * -2.0);
  EXPECT_EQ(network.Links[1]->Weight, 0.5 + 0.7 * 0.5 * -2.0);
  EXPECT_EQ(network.Links[2]->Weight, -0.125 + 0.7 * 1.0 * -2.0);
}

// Fifty seeds give fifty different starting weights; every one must still end with each OR pattern
// computing its target.
TEST(AdalineNetwork, TrainLearnsOrWhateverTheStartingWeights) {
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    RandSeed(seed);
    TAdalineNetwork network(2, 0.7);
    auto patterns = OrPatterns();
    network.Train(&patterns);
    for (std::int32_t i = 0; i < 4; ++i) {
      network.SetInputs(patterns.Pattern(i));
      network.LastOutputNode()->Compute();
      EXPECT_EQ(network.LastOutputNode()->Value, patterns.Pattern(i)->GetOutput(0)) << seed;
    }
    // The last pattern's inputs stay in the input nodes.
    EXPECT_EQ(network.Nodes[0]->Value, 1.0);
    EXPECT_EQ(network.Nodes[1]->Value, 1.0);
  }
}

// A null set and an empty set are both no-ops, and neither throws.
TEST(AdalineNetwork, TrainWithoutPatternsChangesNothing) {
  TAdalineNetwork network(2, 0.7);
  const auto before = testing::LinkWeights(network);
  network.Train(nullptr);
  TNeuroPatterns empty;
  network.Train(&empty);
  EXPECT_EQ(testing::LinkWeights(network), before);
}

// With a bound of 1, one mismatch is enough to return false: only that pattern's Learn runs. The
// second call then sweeps both patterns without error.
TEST(AdalineNetwork, OneMismatchLearnsOnceThenRestartsTheSweep) {
  TAdalineNetwork network(1, 0.5);
  network.Links[0]->Weight = 0.5;   // input weight
  network.Links[1]->Weight = -0.25; // bias weight
  TNeuroPatterns patterns(2, 1, 1);
  patterns.Pattern(0)->SetInput(0, 1.0);
  patterns.Pattern(0)->SetOutput(0, 1.0);   // 0.5 - 0.25 >= 0: passes
  patterns.Pattern(1)->SetInput(0, 0.0);
  patterns.Pattern(1)->SetOutput(0, 1.0);   // -0.25 < 0: fails
  EXPECT_FALSE(network.TrainBounded(&patterns, 1));
  // One Learn with error +2 on the second pattern: input 0 leaves the
  // input weight, the bias weight moves by 0.5 x 1 x 2.
  EXPECT_EQ(network.Links[0]->Weight, 0.5);
  EXPECT_EQ(network.Links[1]->Weight, 0.75);
  EXPECT_TRUE(network.TrainBounded(&patterns, 1));  // now a clean sweep
}

// XOR is not linearly separable, so 1000 sweeps end in false; the same network, given the OR set
// with a bound of 0, reports true.
TEST(AdalineNetwork, BoundedTrainReportsAnUnlearnableSet) {
  TAdalineNetwork network(2, 0.7);
  TNeuroPatterns xorSet(4, 2, 1);
  const double table[4][3] = {{0, 0, -1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}};
  for (std::int32_t i = 0; i < 4; ++i) {
    xorSet.Pattern(i)->SetInput(0, table[i][0]);
    xorSet.Pattern(i)->SetInput(1, table[i][1]);
    xorSet.Pattern(i)->SetOutput(0, table[i][2]);
  }
  EXPECT_FALSE(network.TrainBounded(&xorSet, 1000));
  auto orSet = OrPatterns();
  EXPECT_TRUE(network.TrainBounded(&orSet, 0));
}

// A shorter pattern writes only its own inputs, so node 1 keeps 9. A longer pattern throws before
// writing anything, so the output node (index 3) stays at its initial 0.
TEST(AdalineNetwork, SetInputsStaysInsideTheInputNodes) {
  TAdalineNetwork network(2, 0.7);
  network.Nodes[1]->SetValue(9.0);
  TNeuroPattern shorter(1, 1);
  shorter.SetInput(0, 3.0);
  network.SetInputs(&shorter);
  EXPECT_EQ(network.Nodes[0]->Value, 3.0);
  EXPECT_EQ(network.Nodes[1]->Value, 9.0);  // beyond the pattern: kept
  TNeuroPattern longer(3, 1);
  EXPECT_THROW(network.SetInputs(&longer), ENeuroException);
  EXPECT_EQ(network.Nodes[3]->Value, 0.0);  // the output node was not written
}

// Weights 0.25, 0.5 and bias -0.125, as in the Learn test above.
TEST(AdalinePredict, TheSignOfTheWeightedSumChangingNothing) {
  // Predict must give the sign without touching any field; FieldBits is compared before and after.
  TAdalineNetwork network(2, 0.7);
  network.Links[0]->Weight = 0.25;
  network.Links[1]->Weight = 0.5;
  network.Links[2]->Weight = -0.125;
  const std::string before = testing::FieldBits(network);
  const struct {
    double A, B, Answer;
  } cases[] = {
      {1.0, 0.5, 1.0},     // 0.25 + 0.25 - 0.125 = 0.375
      {-1.0, 0.5, -1.0},   // -0.25 + 0.25 - 0.125 = -0.125
      {0.0, 0.25, 1.0},    // 0 + 0.125 - 0.125 = 0: the sign of 0 is +1
      {0.0, std::nan(""), -1.0},  // a NaN sum is not >= 0
  };
  for (const auto& c : cases) {
    const double in[] = {c.A, c.B};
    EXPECT_EQ(network.Predict(in), c.Answer) << c.A << ", " << c.B;
  }
  EXPECT_EQ(testing::FieldBits(network), before);
}

// The answer SetInputs and Compute leave in the output node, on networks
// whose sums land near 0, where an order of additions other than the
// links' would flip the sign.
TEST(AdalinePredict, AnswersAsComputeDoes) {
  // Seeding 17 makes all 200 trials repeat, both their weights and their inputs.
  RandSeed(17);
  for (int trial = 0; trial < 200; ++trial) {
    TAdalineNetwork network(5, 0.1);
    std::vector<double> in(5);
    for (double& v : in) v = RandomRange(-1.0, 1.0);
    // A bias weight that cancels the inputs' sum, or misses it by a few of
    // its last bits either way.
    double sum = 0.0;
    for (std::int32_t k = 0; k < 5; ++k) sum += network.Links[k]->Weight * in[static_cast<std::size_t>(k)];
    // trial % 3 - 1 cycles through -1, 0 and +1, so the bias either cancels the weighted sum
    // exactly or misses it by |sum| x 2^-50 in either direction. The total lands within rounding
    // of 0, where only the links' own order of addition gives Compute's sign.
    network.Links[5]->Weight = -sum + (trial % 3 - 1) * std::ldexp(std::fabs(sum), -50);
    const double predicted = network.Predict(in);
    TNeuroPattern pattern(5, 1);
    for (std::int32_t i = 0; i < 5; ++i) pattern.SetInput(i, in[static_cast<std::size_t>(i)]);
    network.SetInputs(&pattern);
    network.LastOutputNode()->Compute();
    EXPECT_EQ(predicted, network.LastOutputNode()->Value) << trial;
  }
}

// Two messages are tested: a count mismatch names both counts, and any graph that is not the
// library's Adaline build gets the classes message. A default-built network with no graph and a
// backpropagation network both get the latter.
TEST(AdalinePredict, RefusesWhatItCannotRead) {
  struct TOtherNode : TAdalineNode {
    double Transfer(double) override { return 0.0; }
  };
  struct TOtherLink : TAdalineLink {};
  const double two[] = {1.0, 0.5};
  const double three[] = {1.0, 0.5, 2.0};
  const std::string classes =
      "The prediction needs the library's own Adaline nodes and links, joined as the network builds them.";
  ExpectNeuroError([&] { TAdalineNetwork(2, 0.7).Predict(three); },
                   "The prediction takes 2 input values, not 3.");
  ExpectNeuroError([&] { TAdalineNetwork().Predict({}); }, classes);
  // A backpropagation network is an Adaline of other node classes.
  ExpectNeuroError([&] { TBackpropagationNetwork(2, 0.1, 0.1, {1, 1}).Predict(std::span(two, 1)); }, classes);
  // The output node replaced by `output`, every link joined to it again.
  const auto rejoin = [](TAdalineNetwork& n, std::unique_ptr<TCustomNeuroNode> output) {
    for (std::int32_t k = 0; k < n.LinkCount; ++k) n.Nodes[k]->Connect(output.get(), n.Links[k].get());
    n.Nodes[3] = std::move(output);
  };
  // Each damage breaks one thing: the output node's class, a link's class, the node class at an
  // input position, a link's source, the order of the links, or the link count.
  const std::function<void(TAdalineNetwork&)> damages[] = {
      [&](TAdalineNetwork& n) { rejoin(n, std::make_unique<TOtherNode>()); },
      [&](TAdalineNetwork& n) {
        n.Links[0] = std::make_unique<TOtherLink>();
        rejoin(n, std::make_unique<TAdalineNode>(0.7));
      },
      [](TAdalineNetwork& n) {
        n.Nodes[0] = std::make_unique<TBiasNeuroNode>(1.0);
        n.Links[0]->Source = n.Nodes[0].get();
      },
      [](TAdalineNetwork& n) { n.Links[1]->Source = n.Nodes[0].get(); },
      [](TAdalineNetwork& n) { n.Links[0].swap(n.Links[1]); },
      [](TAdalineNetwork& n) { n.LinkCount = 2; },
  };
  for (std::size_t d = 0; d < std::size(damages); ++d) {
    SCOPED_TRACE(d);
    TAdalineNetwork network(2, 0.7);
    damages[d](network);
    ExpectNeuroError([&] { network.Predict(two); }, classes);
  }
}

// Weights 0.25, 0.5 and bias -0.125 again.
TEST(AdalineEvaluate, MeanMissAndRightSigns) {
  // Evaluate answers each pattern as Predict does and leaves the network's fields as they were.
  TAdalineNetwork network(2, 0.7);
  network.Links[0]->Weight = 0.25;
  network.Links[1]->Weight = 0.5;
  network.Links[2]->Weight = -0.125;
  TNeuroPatterns patterns(4, 2, 1);
  const double rows[4][3] = {
      {1.0, 0.5, 1.0},    // 0.375: +1, right
      {-1.0, 0.5, 1.0},   // -0.125: -1, misses by 2
      {0.0, 0.25, -1.0},  // 0: +1, misses by 2
      {1.0, 1.0, 1.0},    // 0.625: +1, right
  };
  for (std::int32_t p = 0; p < 4; ++p) {
    patterns.Pattern(p)->SetInput(0, rows[p][0]);
    patterns.Pattern(p)->SetInput(1, rows[p][1]);
    patterns.Pattern(p)->SetOutput(0, rows[p][2]);
  }
  const std::string before = testing::FieldBits(network);
  const TEvaluation evaluation = network.Evaluate(patterns);
  EXPECT_EQ(evaluation.Patterns, 4);
  // MeanAbsError averages |answer - target|: (0 + 2 + 2 + 0) / 4 = 1. Correct counts exact
  // matches: 2 of 4 gives 0.5.
  EXPECT_EQ(evaluation.MeanAbsError, 1.0);  // (0 + 2 + 2 + 0) / 4
  EXPECT_EQ(evaluation.Correct, 2);
  EXPECT_EQ(evaluation.ShareCorrect, 0.5);
  EXPECT_TRUE(evaluation.ClassCorrect.empty());
  EXPECT_EQ(testing::FieldBits(network), before);

  // An empty set yields 0 patterns and NaN for both averages rather than throwing.
  const TEvaluation none = network.Evaluate(TNeuroPatterns(0, 2, 1));
  EXPECT_EQ(none.Patterns, 0);
  EXPECT_TRUE(std::isnan(none.MeanAbsError));
  EXPECT_TRUE(std::isnan(none.ShareCorrect));

  // The added 2-by-2 pattern is index 4, and the shape check names it along with both shapes.
  patterns.Add(std::make_unique<TNeuroPattern>(2, 2));
  ExpectNeuroError([&] { network.Evaluate(patterns); },
                   "Pattern 4 holds 2 inputs and 2 desired outputs, not the network's 2 and 1.");
  const TBackpropagationNetwork other(2, 0.1, 0.1, {2, 1});
  // Calling the base Evaluate on a backpropagation network reaches the same class check that
  // Predict uses.
  ExpectNeuroError([&] { other.TAdalineNetwork::Evaluate(patterns); },
                   "The prediction needs the library's own Adaline nodes and links, joined as the "
                   "network builds them.");
}

// Layout: byte 0 is the kind, then int32 node and link counts at 1 and 5. Four 20-byte node
// records start at 9 (ID, then a double value at +4). Three 20-byte link records start at 9 + 80 =
// 89 (ID, weight, source ID, destination ID). The learning rate is at 89 + 60 = 149, which gives
// 157 bytes in all.
TEST(AdalineFile, RecordBytes) {
  TAdalineNetwork network(2, 0.7);
  const std::string bytes = SavedBytes(network);
  ASSERT_EQ(bytes.size(), 157u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(Int32At(bytes, 1), 4);
  EXPECT_EQ(Int32At(bytes, 5), 3);
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Int32At(bytes, 9 + 20 * i), network.Nodes[i]->ID);
  }
  EXPECT_EQ(DoubleAt(bytes, 9 + 20 * 2 + 4), 1.0);  // the bias value
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::size_t at = 89 + 20 * k;
    EXPECT_EQ(Int32At(bytes, at), network.Links[k]->ID);
    EXPECT_EQ(DoubleAt(bytes, at + 4), network.Links[k]->Weight);
    EXPECT_EQ(Int32At(bytes, at + 12), network.Nodes[k]->ID);
    EXPECT_EQ(Int32At(bytes, at + 16), network.Nodes[3]->ID);
  }
  EXPECT_EQ(DoubleAt(bytes, 149), 0.7);
}

// The loaded network must save to the very same bytes and rebuild each link's source and
// destination pointers, not just copy weights.
TEST(AdalineFile, RoundTripThroughAFile) {
  TTempDir dir;
  TAdalineNetwork network(2, 0.7);
  auto patterns = OrPatterns();
  network.Train(&patterns);
  network.SaveToFile(dir.File("test.net"));
  const auto loaded = TAdalineNetwork::CreateFromFile(dir.File("test.net"));
  EXPECT_EQ(SavedBytes(*loaded), SavedBytes(network));
  EXPECT_EQ(loaded->LearningRate, 0.7);
  EXPECT_EQ(dynamic_cast<TAdalineNode*>(loaded->LastOutputNode())->LearningRate, 0.7);
  EXPECT_EQ(loaded->Nodes[2]->GetValue(), 1.0);
  for (std::int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(loaded->Links[k]->Source, loaded->Nodes[k].get());
    EXPECT_EQ(loaded->Links[k]->Dest, loaded->Nodes[3].get());
  }
  // The loaded network answers like the trained one and can go on learning.
  auto orSet = OrPatterns();
  // The loaded weights already fit OR, so one sweep is a clean sweep.
  EXPECT_TRUE(loaded->TrainBounded(&orSet, 1));
  // Loading draws fresh identifiers; the next node follows the last drawn.
  TInputNeuroNode next;
  // Loading draws new identifiers, so a node made afterwards has an ID more than four past the
  // saved output's.
  EXPECT_GT(next.ID, network.Nodes[3]->ID + 4);
}

TEST(AdalineFile, DamagedStreams) {
  TAdalineNetwork network(2, 0.7);
  const std::string whole = SavedBytes(network);
  // Every proper prefix of the record, the empty one included, fails as a read error, never as a
  // format error or a crash.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream stream(whole.substr(0, cut));
    EXPECT_THROW(CreateNetworkFromStream<TAdalineNetwork>(stream), EReadError) << cut;
  }

  std::string wrongKind = whole;
  wrongKind[0] = 1;
  TMemoryStream kindStream(wrongKind);
  ExpectNeuroError([&] { CreateNetworkFromStream<TAdalineNetwork>(kindStream); },
                   "Cannot load data. Invalid format.");

  // The two counts at offset 1 are rewritten. Counts whose records would run past the 157 bytes
  // give a read error; counts of any other shape the Adaline cannot have give an invalid format.
  struct TCountCase {
    std::int32_t Nodes, Links;
    bool ReadError;  // otherwise an invalid format
  } cases[] = {{-1, -2, false}, {0, 0, false},  {1, 0, false},           {4, 2, false},
               {4, 4, false},   {3, 2, false},  {5, 4, true},            {INT32_MAX, INT32_MAX - 1, true},
               {4, -1, false},  {INT32_MIN, 3, false}};
  for (const auto& c : cases) {
    std::string bytes = whole;
    TMemoryStream counts;
    WriteInt32(counts, c.Nodes);
    WriteInt32(counts, c.Links);
    bytes.replace(1, 8, counts.DataString());
    TMemoryStream stream(bytes);
    if (c.ReadError) {
      EXPECT_THROW(CreateNetworkFromStream<TAdalineNetwork>(stream), EReadError) << c.Nodes;
    } else if (c.Nodes == 3) {
      // A consistent smaller shape loads; the bytes it does not read stay.
      const auto loaded = CreateNetworkFromStream<TAdalineNetwork>(stream);
      EXPECT_EQ(loaded->NodeCount, 3);
    } else {
      ExpectNeuroError([&] { CreateNetworkFromStream<TAdalineNetwork>(stream); },
                       "Cannot load data. Invalid format.");
    }
  }
}

// A 1-input record loaded into a 5-input network leaves 3 nodes, and Nodes shrinks to match.
TEST(AdalineFile, LoadingOverABuiltNetworkReplacesIt) {
  TAdalineNetwork small(1, 0.2);
  TAdalineNetwork big(5, 0.9);
  TMemoryStream stream(SavedBytes(small));
  big.LoadFromStream(stream);  // the sanitizer build catches any leak of the old graph
  EXPECT_EQ(big.NodeCount, 3);
  EXPECT_EQ(big.Nodes.size(), 3u);
  EXPECT_EQ(SavedBytes(big), SavedBytes(small));
}

TEST(AdalineFile, FileErrors) {
  TTempDir dir;
  TAdalineNetwork network(2, 0.7);
  const std::string missingDir = dir.File("none/test.net");
  // A save into a missing directory throws EFCreateError whose message names the path.
  try {
    network.SaveToFile(missingDir);
    FAIL();
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.what(), "Cannot create file " + missingDir);
  }
  EXPECT_THROW(network.SaveToFile("/dev/full"), EFCreateError);  // a device, not a file
  const std::string before = SavedBytes(network);
  network.SaveToFile(dir.File("ok.net"));
  EXPECT_EQ(testing::ReadFileBytes(dir.File("ok.net")), before);
  // Opening a file that does not exist throws EFOpenError, not a read error.
  EXPECT_THROW(TAdalineNetwork::CreateFromFile(dir.File("absent.net")), EFOpenError);
}

}  // namespace
}  // namespace lumivex

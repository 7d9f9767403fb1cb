#include "NeuroBPTrainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NeuroBPFlat.h"
#include "NeuroBPKernel.h"
#include "PlatformRandom.h"
#include "GeneralPath.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using TLinkSync = TBackpropagationTrainer::TLinkSync;

using testing::ForceGeneralPath;

struct TSetup {
  const char* Name;
  std::vector<std::int32_t> Layers;
  double LearningRate;
  double Momentum;
  std::int32_t Patterns;
  std::int64_t Epochs;
};

// Random 0/1 inputs; pattern p wants output p mod the output count alone.
// The XOR shape gets the XOR table.
std::unique_ptr<TNeuroPatterns> MakePatterns(const TSetup& setup) {
  const std::int32_t inputs = setup.Layers.front();
  const std::int32_t outputs = setup.Layers.back();
  auto patterns = std::make_unique<TNeuroPatterns>(setup.Patterns, inputs, outputs);
  for (std::int32_t p = 0; p < setup.Patterns; ++p) {
    TNeuroPattern* pattern = patterns->Pattern(p);
    for (std::int32_t i = 0; i < inputs; ++i)
      pattern->SetInput(i, RandomDouble() < 0.5 ? 0.0 : 1.0);
    if (outputs > 0) pattern->SetOutput(p % outputs, 1.0);
  }
  if (setup.Layers == std::vector<std::int32_t>{2, 3, 1}) {
    const double rows[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (std::int32_t p = 0; p < setup.Patterns; ++p) {
      patterns->Pattern(p)->SetInput(0, rows[p % 4][0]);
      patterns->Pattern(p)->SetInput(1, rows[p % 4][1]);
      patterns->Pattern(p)->SetOutput(0, rows[p % 4][2]);
    }
  }
  return patterns;
}

std::unique_ptr<TBackpropagationNetwork> MakeNetwork(const TSetup& setup, std::uint32_t seed) {
  RandSeed(seed);
  return std::make_unique<TBackpropagationNetwork>(static_cast<std::int32_t>(setup.Layers.size()),
                                                   setup.LearningRate, setup.Momentum,
                                                   setup.Layers);
}

// Every value, error, weight and last delta, as bits.
struct TSnapshot {
  std::vector<std::uint64_t> Nodes;
  std::vector<std::uint64_t> Links;
};

TSnapshot Snap(const TBackpropagationNetwork& net) {
  TSnapshot s;
  for (std::int32_t i = 0; i < net.NodeCount; ++i) {
    s.Nodes.push_back(std::bit_cast<std::uint64_t>(net.Nodes[i]->Value));
    s.Nodes.push_back(std::bit_cast<std::uint64_t>(net.Nodes[i]->Error));
  }
  for (std::int32_t i = 0; i < net.LinkCount; ++i) {
    const auto* link = static_cast<const TBackpropagationLink*>(net.Links[i].get());
    s.Links.push_back(std::bit_cast<std::uint64_t>(link->Weight));
    s.Links.push_back(std::bit_cast<std::uint64_t>(link->LastDelta));
  }
  return s;
}

// "" when both hold the same bits; otherwise where they first differ.
std::string Difference(const TSnapshot& a, const TSnapshot& b, bool links = true) {
  const char* fields[2][2] = {{"Value", "Error"}, {"Weight", "LastDelta"}};
  const std::vector<std::uint64_t>* lists[2][2] = {{&a.Nodes, &b.Nodes}, {&a.Links, &b.Links}};
  for (int k = 0; k < (links ? 2 : 1); ++k) {
    const auto& x = *lists[k][0];
    const auto& y = *lists[k][1];
    if (x.size() != y.size()) return "different counts";
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] != y[i]) {
        char text[128];
        std::snprintf(text, sizeof text, "%s %zu %s: %.17g against %.17g", k == 0 ? "node" : "link",
                      i / 2, fields[k][i % 2], std::bit_cast<double>(x[i]),
                      std::bit_cast<double>(y[i]));
        return text;
      }
    }
  }
  return "";
}

// The networks of the programs, and shapes that reach the corners of the
// kernels: several middle layers, sizes that fill no vector or leave one
// lane over, no middle layer, an empty middle layer.
const TSetup Setups[] = {
    {"xor 2-3-1", {2, 3, 1}, 0.55, 0.6, 4, 400},
    {"glyph 100-79-58", {100, 79, 58}, 0.17, 0.6, 58, 200},
    {"four layers 5-9-17-3", {5, 9, 17, 3}, 0.3, 0.9, 11, 300},
    {"no middle 7-2", {7, 2}, 0.8, 0.5, 5, 300},
    {"empty middle 3-0-2", {3, 0, 2}, 0.5, 0.5, 3, 20},
    {"widest small layers 4-4-3", {4, 4, 3}, 0.7, 0.8, 6, 300},
};

class KernelChoice : public ::testing::Test {
 protected:
  void TearDown() override { bpkernel::ForceKernel(nullptr); }
};

TEST_F(KernelChoice, TrainGivesTheGeneralPathsBitsOnEveryKernel) {
  for (const TSetup& setup : Setups) {
    SCOPED_TRACE(setup.Name);
    RandSeed(7);
    const auto patterns = MakePatterns(setup);
    auto general = MakeNetwork(setup, 99);
    ForceGeneralPath(*general);
    EXPECT_FALSE(TBackpropagationTrainer(*general).FastPath());
    const TTrainingResult generalLearned = general->TrainBounded(patterns.get(), setup.Epochs);
    const TSnapshot expected = Snap(*general);

    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      SCOPED_TRACE(kernel->Name);
      bpkernel::ForceKernel(kernel);
      auto fast = MakeNetwork(setup, 99);
      EXPECT_STREQ(TBackpropagationTrainer(*fast).PathName(), kernel->Name);
      EXPECT_EQ(fast->TrainBounded(patterns.get(), setup.Epochs), generalLearned);
      // Every field, links included, holds the results once the call returns.
      EXPECT_EQ(Difference(Snap(*fast), expected), "");
    }
  }
}

// The tolerance decides when an epoch passes, on both paths alike: XOR
// converges sooner with a wider one and later with a narrower one.
TEST_F(KernelChoice, TheToleranceDecidesConvergenceOnBothPaths) {
  const TSetup& xor231 = Setups[0];
  RandSeed(7);
  const auto patterns = MakePatterns(xor231);
  std::vector<std::int64_t> epochs;
  for (const double tolerance : {0.4, 0.2, 0.05}) {
    SCOPED_TRACE(tolerance);
    auto general = MakeNetwork(xor231, 5);
    auto fast = MakeNetwork(xor231, 5);
    ForceGeneralPath(*general);
    general->Tolerance = fast->Tolerance = tolerance;
    const TTrainingResult learned = general->TrainBounded(patterns.get(), 20000);
    EXPECT_EQ(learned.End, TTrainingEnd::Converged);
    EXPECT_EQ(fast->TrainBounded(patterns.get(), 20000), learned);
    EXPECT_EQ(Difference(Snap(*fast), Snap(*general)), "");
    epochs.push_back(learned.Epochs);
  }
  EXPECT_LT(epochs[0], epochs[1]);
  EXPECT_LT(epochs[1], epochs[2]);
}

// The proof on files: one saved network loaded twice (so both copies have
// the same identifiers), one copy forced onto the general path, both
// trained from there, in one call and a call an epoch: the saved files are
// the same bytes.
TEST_F(KernelChoice, FastAndGeneralPathSaveTheSameFile) {
  const TSetup shapes[] = {
      Setups[0], Setups[1], Setups[2], Setups[3], Setups[4],
      {"single nodes 1-1-1", {1, 1, 1}, 0.9, 0.3, 2, 50},
      {"wide middle 3-33-2", {3, 33, 2}, 0.4, 0.7, 7, 40},
  };
  for (const TSetup& setup : shapes) {
    SCOPED_TRACE(setup.Name);
    RandSeed(21);
    const auto patterns = MakePatterns(setup);
    const std::string start = testing::SavedBytes(*MakeNetwork(setup, 77));
    const auto trained = [&](bool general) {
      TMemoryStream file(start);
      const auto net = CreateNetworkFromStream<TBackpropagationNetwork>(file);
      if (general) ForceGeneralPath(*net);
      EXPECT_EQ(TBackpropagationTrainer(*net).FastPath(), !general);
      const std::int64_t epochs = std::min<std::int64_t>(setup.Epochs, 20) / 2;
      net->TrainBounded(patterns.get(), epochs);
      for (std::int64_t e = 0; e < epochs; ++e) net->TrainBounded(patterns.get(), 1);
      return testing::SavedBytes(*net);
    };
    const std::string expected = trained(true);
    EXPECT_NE(expected, start);
    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      SCOPED_TRACE(kernel->Name);
      bpkernel::ForceKernel(kernel);
      EXPECT_EQ(trained(false), expected);
    }
  }
}

// The OCR network's way: inputs set and disturbed on the nodes, one step at
// a time, the nodes read after every step. Between steps the nodes (and
// with EveryStep the links) must already hold the general path's bits; with
// Deferred the links get them from Commit.
void CheckStepsAgainstTheGeneralPath(const TSetup& setup) {
  RandSeed(3);
  const auto patterns = MakePatterns(setup);
  for (const TLinkSync sync : {TLinkSync::EveryStep, TLinkSync::Deferred}) {
    SCOPED_TRACE(sync == TLinkSync::EveryStep ? "EveryStep" : "Deferred");
    auto general = MakeNetwork(setup, 5);
    auto fast = MakeNetwork(setup, 5);
    ForceGeneralPath(*general);
    TBackpropagationTrainer generalTrainer(*general, sync);
    TBackpropagationTrainer fastTrainer(*fast, sync);
    ASSERT_TRUE(fastTrainer.FastPath());
    RandSeed(11);
    for (std::int32_t step = 0; step < 3 * setup.Patterns; ++step) {
      const TNeuroPattern& pattern = *patterns->Pattern(step % setup.Patterns);
      for (std::int32_t i = 0; i < setup.Layers[0]; ++i) {
        const double noisy = RandomDouble() < 0.1 ? 1.0 - pattern.GetInput(i) : pattern.GetInput(i);
        general->Nodes[i]->SetValue(noisy);
        fast->Nodes[i]->SetValue(noisy);
      }
      ASSERT_EQ(fastTrainer.TrainOnInputs(pattern), generalTrainer.TrainOnInputs(pattern));
      ASSERT_EQ(Difference(Snap(*fast), Snap(*general), sync == TLinkSync::EveryStep), "")
          << "after step " << step;
    }
    fastTrainer.Commit();
    EXPECT_EQ(Difference(Snap(*fast), Snap(*general)), "");
  }
}

TEST_F(KernelChoice, EveryStepLeavesTheObjectsAsTheGeneralPathDoes) {
  for (const TSetup* setup : {&Setups[0], &Setups[1], &Setups[5]}) {
    SCOPED_TRACE(setup->Name);
    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      SCOPED_TRACE(kernel->Name);
      bpkernel::ForceKernel(kernel);
      CheckStepsAgainstTheGeneralPath(*setup);
    }
  }
}

// What someone does between two steps must count as it would on the
// general path: a link changed directly (EveryStep), and the network's own
// operations - computing, saving, a nested Train - while a Deferred trainer
// is ahead of the objects.
TEST_F(KernelChoice, ChangesBetweenStepsCountAsOnTheGeneralPath) {
  const TSetup& setup = Setups[2];
  RandSeed(4);
  const auto patterns = MakePatterns(setup);
  auto general = MakeNetwork(setup, 8);
  auto fast = MakeNetwork(setup, 8);
  ForceGeneralPath(*general);
  for (const TLinkSync sync : {TLinkSync::EveryStep, TLinkSync::Deferred}) {
    TBackpropagationTrainer generalTrainer(*general, sync);
    TBackpropagationTrainer fastTrainer(*fast, sync);
    for (std::int32_t step = 0; step < 40; ++step) {
      const TNeuroPattern& pattern = *patterns->Pattern(step % setup.Patterns);
      ASSERT_EQ(fastTrainer.TrainPattern(pattern), generalTrainer.TrainPattern(pattern));
      switch (step % 4) {
        case 0:
          if (sync == TLinkSync::EveryStep) {
            general->Links[step]->SetWeight(0.25 * step);
            fast->Links[step]->SetWeight(0.25 * step);
          }
          break;
        case 1: {  // the file holds the trained state (the two differ in node IDs)
          TMemoryStream file(testing::SavedBytes(*fast));
          const auto loaded = CreateNetworkFromStream<TBackpropagationNetwork>(file);
          ASSERT_EQ(Difference(Snap(*loaded), Snap(*general)), "") << "after step " << step;
          break;
        }
        case 2:
          general->Compute();
          fast->Compute();
          break;
        case 3:
          ASSERT_EQ(fast->TrainBounded(patterns.get(), 2),
                    general->TrainBounded(patterns.get(), 2));
          break;
      }
      ASSERT_EQ(
          Difference(Snap(*fast), Snap(*general), step % 4 != 0 || sync == TLinkSync::EveryStep),
          "")
          << "after step " << step;
    }
  }
  EXPECT_EQ(Difference(Snap(*fast), Snap(*general)), "");
}

// What one run left after each of its steps or calls: the result and every
// field. The general path's run goes first and completes before the fast
// one starts, so that nothing the general path does (its setters count as
// changes) happens between two of the fast path's steps.
struct TRun {
  std::vector<bool> Results;
  std::vector<TSnapshot> Snaps;
  std::vector<double> Reads;
};

// The same as `expected`, step by step; links: compare link fields too.
void ExpectSameRun(const TRun& run, const TRun& expected, bool links = true) {
  ASSERT_EQ(run.Results.size(), expected.Results.size());
  for (std::size_t i = 0; i < run.Results.size(); ++i) {
    ASSERT_EQ(run.Results[i], expected.Results[i]) << "at step " << i;
    ASSERT_EQ(Difference(run.Snaps[i], expected.Snaps[i], links), "") << "at step " << i;
  }
  ASSERT_EQ(run.Reads, expected.Reads);
}

// Training driven one epoch a call: a change made between two calls, through
// the library's setters or by writing a field by name, counts in the next
// call exactly as on the general path; so does one made after a trainer's
// Commit, the trainer keeping its copy only until then.
TEST_F(KernelChoice, CallsOfOneEpochSeeChangesMadeBetweenThem) {
  struct TChange {
    const char* What;
    std::function<void(TBackpropagationNetwork&, std::int32_t)> Make;
  };
  const TChange changes[] = {
      {"SetWeight", [](TBackpropagationNetwork& n, std::int32_t k) {
         n.Links[k % n.LinkCount]->SetWeight(0.125 * k - 1.0);
       }},
      {"AdjustWeight", [](TBackpropagationNetwork& n, std::int32_t k) {
         n.Links[(3 * k) % n.LinkCount]->AdjustWeight(0.5);
       }},
      {"SetLastDelta", [](TBackpropagationNetwork& n, std::int32_t k) {
         static_cast<TBackpropagationLink*>(n.Links[(5 * k) % n.LinkCount].get())
             ->SetLastDelta(0.25);
       }},
      {"SetLearningRate and SetMomentum", [](TBackpropagationNetwork& n, std::int32_t k) {
         auto* node = static_cast<TBackpropagationOutputNode*>(
             n.Nodes[n.FirstMiddleIndex + k % (n.NodeCount - n.FirstMiddleIndex)].get());
         node->SetLearningRate(0.05 * (k % 7));
         node->SetMomentum(0.1 * (k % 9));
       }},
      {"the network's Learn", [](TBackpropagationNetwork& n, std::int32_t) { n.Learn(); }},
      {"fields written by name",
       [](TBackpropagationNetwork& n, std::int32_t k) {
         auto* link = static_cast<TBackpropagationLink*>(n.Links[(11 * k) % n.LinkCount].get());
         link->Weight = 0.375;
         link->LastDelta = -0.125;
         static_cast<TBackpropagationOutputNode*>(n.Nodes[n.NodeCount - 1].get())->LearningRate =
             0.03125 * k;
       }},
  };
  for (const TSetup* setup : {&Setups[0], &Setups[1], &Setups[2]}) {
    SCOPED_TRACE(setup->Name);
    RandSeed(6);
    const auto patterns = MakePatterns(*setup);
    for (const bpkernel::TKernel* kernel : bpkernel::SupportedKernels()) {
      SCOPED_TRACE(kernel->Name);
      bpkernel::ForceKernel(kernel);
      for (const TChange& change : changes) {
        SCOPED_TRACE(change.What);
        // Through the network's TrainBounded, whose results every field
        // holds when it returns, or a default trainer's TrainEpochs,
        // committed before the change.
        const auto run = [&](TBackpropagationNetwork& net, bool byTrainer) {
          TRun record;
          TBackpropagationTrainer trainer(net);
          for (std::int32_t call = 0; call < 6; ++call) {
            if (byTrainer) {
              record.Results.push_back(trainer.TrainEpochs(patterns.get(), 1).Converged());
              trainer.Commit();
            } else {
              record.Results.push_back(net.TrainBounded(patterns.get(), 1).Converged());
            }
            if (call % 2 == 1) change.Make(net, call);
            record.Snaps.push_back(Snap(net));
          }
          return record;
        };
        auto general = MakeNetwork(*setup, 31);
        ForceGeneralPath(*general);
        const TRun expected = run(*general, false);
        for (const bool byTrainer : {false, true}) {
          SCOPED_TRACE(byTrainer ? "TrainEpochs" : "TrainBounded");
          auto fast = MakeNetwork(*setup, 31);
          ExpectSameRun(run(*fast, byTrainer), expected);
          EXPECT_STREQ(TBackpropagationTrainer(*fast).PathName(), kernel->Name);
        }
      }
    }
  }
}

// A trainer made with default arguments keeps the link objects behind
// between two steps, yet the network's own operations (reading a layer's
// weights, computing) commit it and see what the general path would show,
// and a change made after a Commit, through a setter or by name, counts in
// the next step.
TEST_F(KernelChoice, TheDefaultTrainerLooksExactThroughTheLibrary) {
  for (const TSetup* setup : {&Setups[0], &Setups[1], &Setups[3]}) {
    SCOPED_TRACE(setup->Name);
    RandSeed(9);
    const auto patterns = MakePatterns(*setup);
    const auto run = [&](TBackpropagationNetwork& net, bool fast) {
      TRun record;
      TBackpropagationTrainer trainer(net);
      EXPECT_EQ(trainer.FastPath(), fast);
      const std::int32_t links = net.LinkCount;
      for (std::int32_t step = 0; step < 24; ++step) {
        record.Results.push_back(trainer.TrainPattern(*patterns->Pattern(step % setup->Patterns)));
        if (fast) {
          EXPECT_TRUE(trainer.TEST_LinksAhead());
        }
        auto* link = static_cast<TBackpropagationLink*>(net.Links[(7 * step) % links].get());
        switch (step % 4) {
          case 0: {
            const std::vector<double> weights = net.LayerWeights(net.LayerCount - 1);
            record.Reads.insert(record.Reads.end(), weights.begin(), weights.end());
            record.Reads.push_back(link->GetLastDelta());
            break;
          }
          case 1:
            trainer.Commit();
            link->SetWeight(0.125 * step - 1.0);
            break;
          case 2:
            trainer.Commit();
            link->Weight = -0.75;
            break;
          case 3:
            net.Compute();
            break;
        }
        // Each of the four has brought the link objects up to date.
        record.Snaps.push_back(Snap(net));
      }
      return record;
    };
    auto general = MakeNetwork(*setup, 17);
    ForceGeneralPath(*general);
    const TRun expected = run(*general, false);
    auto fast = MakeNetwork(*setup, 17);
    ExpectSameRun(run(*fast, true), expected);
  }
}

// EveryStep keeps every field exact after each step and reads the objects
// again before the next, so fields read and written directly between two
// steps behave as on the general path.
TEST(BackpropagationTrainer, EveryStepSeesFieldsWrittenDirectly) {
  const TSetup& setup = Setups[1];
  RandSeed(10);
  const auto patterns = MakePatterns(setup);
  const auto run = [&](TBackpropagationNetwork& net) {
    TRun record;
    TBackpropagationTrainer trainer(net, TLinkSync::EveryStep);
    for (std::int32_t step = 0; step < 12; ++step) {
      record.Results.push_back(trainer.TrainPattern(*patterns->Pattern(step % setup.Patterns)));
      record.Snaps.push_back(Snap(net));
      net.Links[(97 * step) % net.LinkCount]->Weight = 0.0625 * step;
      static_cast<TBackpropagationOutputNode*>(net.Nodes[net.NodeCount - 2].get())->Momentum =
          0.05 * step;
    }
    return record;
  };
  auto general = MakeNetwork(setup, 12);
  ForceGeneralPath(*general);
  const TRun expected = run(*general);
  auto fast = MakeNetwork(setup, 12);
  ASSERT_TRUE(TBackpropagationTrainer(*fast).FastPath());
  ExpectSameRun(run(*fast), expected);
}

// A trainer whose copy is ahead of the objects when its network goes writes
// nothing into the freed network, not even when it ends, and refuses to
// step; other networks are not touched.
TEST(BackpropagationTrainer, ANetworkGoneWhileItsCopyIsAheadIsLeftAlone) {
  const TSetup& setup = Setups[0];
  RandSeed(2);
  const auto patterns = MakePatterns(setup);
  auto net = MakeNetwork(setup, 3);
  auto other = MakeNetwork(setup, 3);
  TBackpropagationTrainer trainer(*net);
  trainer.TrainPattern(*patterns->Pattern(0));
  ASSERT_TRUE(trainer.TEST_LinksAhead());
  net.reset();
  other->Links[0]->SetWeight(0.5);
  EXPECT_EQ(other->Links[0]->GetWeight(), 0.5);
  EXPECT_THROW(trainer.TrainPattern(*patterns->Pattern(0)), ENeuroException);
}

// Every operation of the network that reads or changes its nodes and links
// commits a trainer whose links are ahead, whether the operation is the
// backpropagation network's own or its base's, and a second trainer on the
// same network commits the first as it registers. One that forgot would
// leave the links behind (and a save would write old weights).
TEST(BackpropagationTrainer, EveryOperationOfTheNetworkCommitsALiveTrainer) {
  const TSetup& setup = Setups[0];
  RandSeed(4);
  const auto patterns = MakePatterns(setup);
  using TOperation = std::function<void(TBackpropagationNetwork&)>;
  const std::vector<std::pair<const char*, TOperation>> operations = {
      {"Compute", [](TBackpropagationNetwork& net) { net.Compute(); }},
      {"Learn", [](TBackpropagationNetwork& net) { net.Learn(); }},
      {"LayerWeights", [](TBackpropagationNetwork& net) { net.LayerWeights(1); }},
      {"SetLayerWeights",
       [](TBackpropagationNetwork& net) { net.SetLayerWeights(1, net.LayerWeights(1)); }},
      {"RandomizeWeights",
       [](TBackpropagationNetwork& net) { net.RandomizeWeights(TWeightInit::Classic); }},
      {"BuildTopology", [](TBackpropagationNetwork& net) { net.BuildTopology(); }},
      {"SaveToStream",
       [](TBackpropagationNetwork& net) {
         TMemoryStream stream;
         net.SaveToStream(stream);
       }},
      {"LoadFromStream, failing",
       [](TBackpropagationNetwork& net) {
         TMemoryStream empty;
         EXPECT_THROW(net.LoadFromStream(empty), EReadError);
       }},
      {"Describe", [](TBackpropagationNetwork& net) { net.DescribeToString(); }},
      {"EpochDone", [](TBackpropagationNetwork& net) { net.EpochDone(1); }},
      {"TrainBounded", [&](TBackpropagationNetwork& net) { net.TrainBounded(patterns.get(), 1); }},
      {"another trainer", [](TBackpropagationNetwork& net) { TBackpropagationTrainer second(net); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    auto net = MakeNetwork(setup, 5);
    TBackpropagationTrainer trainer(*net);
    trainer.TrainPattern(*patterns->Pattern(0));
    ASSERT_TRUE(trainer.TEST_LinksAhead());
    operation(*net);
    EXPECT_FALSE(trainer.TEST_LinksAhead());
  }
}

// An observer that raises ends the call as its return would, as far as the
// objects go: in EveryStep mode every field then holds what the general
// path leaves, and the copy is no longer ahead of the links.
TEST(BackpropagationTrainer, EveryStepCommitsWhenTheObserverRaises) {
  const TSetup& setup = Setups[2];
  RandSeed(6);
  const auto patterns = MakePatterns(setup);
  const auto run = [&](TBackpropagationNetwork& net) {
    net.OnEpoch = [](const TEpochReport& report) {
      if (report.Epoch == 3) throw ENeuroException("stop");
      return false;
    };
    TBackpropagationTrainer trainer(net, TLinkSync::EveryStep);
    EXPECT_THROW(trainer.TrainEpochs(patterns.get(), 10), ENeuroException);
    EXPECT_FALSE(trainer.TEST_LinksAhead());
    return Snap(net);
  };
  auto general = MakeNetwork(setup, 8);
  ForceGeneralPath(*general);
  const TSnapshot expected = run(*general);
  auto fast = MakeNetwork(setup, 8);
  ASSERT_TRUE(TBackpropagationTrainer(*fast).FastPath());
  EXPECT_EQ(Difference(run(*fast), expected), "");
}

// A link that moves twice as far as it is told.
class TDoublingLink : public TBackpropagationLink {
 public:
  void AdjustWeight(double delta) override { TBackpropagationLink::AdjustWeight(2.0 * delta); }
};

// Layer sizes 3, 4, 2, joined as the library joins them, with doubling links.
class TDoublingNetwork : public TBackpropagationNetwork {
 public:
  TDoublingNetwork() : TBackpropagationNetwork(3, 0.5, 0.7, {3, 4, 2}) { BuildTopology(); }
  void BuildTopology() override {
    AllocObjectArray(NodeCount, Nodes);
    AllocObjectArray(LinkCount, Links);
    for (std::int32_t i = 0; i < 3; ++i) Nodes[i] = std::make_unique<TInputNeuroNode>();
    for (std::int32_t i = 3; i < 7; ++i)
      Nodes[i] = std::make_unique<TBackpropagationMiddleNode>(0.5, 0.7);
    for (std::int32_t i = 7; i < 9; ++i)
      Nodes[i] = std::make_unique<TBackpropagationOutputNode>(0.5, 0.7);
    for (auto& link : Links) link = std::make_unique<TDoublingLink>();
    std::int32_t link = 0;
    for (std::int32_t to = 3; to < 9; ++to) {
      const std::int32_t from = to < 7 ? 0 : 3;
      for (std::int32_t i = from; i < from + (to < 7 ? 3 : 4); ++i) {
        Nodes[i]->Connect(Nodes[to].get(), Links[link++].get());
      }
    }
  }
};

// Whatever changes what training computes keeps the network off the fast
// path: each case trains exactly as its twin forced onto the general path.
TEST(BackpropagationTrainer, OnlyTheLibrarysOwnGraphTakesTheFastPath) {
  const TSetup setup{"3-4-2", {3, 4, 2}, 0.5, 0.7, 6, 30};
  RandSeed(12);
  const auto patterns = MakePatterns(setup);
  std::vector<std::unique_ptr<TBackpropagationLink>> spareLinks;
  struct TCase {
    const char* What;
    std::function<std::unique_ptr<TBackpropagationNetwork>()> Make;
  };
  const TCase cases[] = {
      {"a link class that overrides AdjustWeight",
       [] { return std::unique_ptr<TBackpropagationNetwork>(new TDoublingNetwork); }},
      {"a bias node among the inputs (it ignores SetValue)",
       [&] {
         auto net = MakeNetwork(setup, 21);
         auto bias = std::make_unique<TBiasNeuroNode>(0.5);
         for (TCustomNeuroLink* link : net->Nodes[1]->OutLinks) {
           bias->OutLinks.Add(link);
           link->Source = bias.get();
         }
         net->Nodes[1] = std::move(bias);
         return net;
       }},
      {"a middle node's out-links in another order (its error term adds them so)",
       [&] {
         auto net = MakeNetwork(setup, 21);
         TCustomNeuroLinkList& out = net->Nodes[4]->OutLinks;
         TCustomNeuroLinkList reversed;
         reversed.Add(out.Items(1));
         reversed.Add(out.Items(0));
         out = reversed;
         return net;
       }},
      {"one more link into an output node",
       [&] {
         auto net = MakeNetwork(setup, 21);
         spareLinks.push_back(std::make_unique<TBackpropagationLink>());
         net->Nodes[0]->Connect(net->Nodes[8].get(), spareLinks.back().get());
         return net;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RandSeed(5);
    auto subject = c.Make();
    RandSeed(5);
    auto twin = c.Make();
    ForceGeneralPath(*twin);
    EXPECT_FALSE(TBackpropagationTrainer(*subject).FastPath());
    EXPECT_EQ(subject->TrainBounded(patterns.get(), setup.Epochs),
              twin->TrainBounded(patterns.get(), setup.Epochs));
    EXPECT_EQ(Difference(Snap(*subject), Snap(*twin)), "");
  }
}

TEST(BackpropagationTrainer, RefusesShortPatternsAndAGoneNetwork) {
  auto net = std::make_unique<TBackpropagationNetwork>(
      3, 0.5, 0.5, std::initializer_list<std::int32_t>{2, 3, 2});
  TBackpropagationTrainer trainer(*net);
  const TSnapshot before = Snap(*net);
  for (const auto& [inputs, outputs] : {std::pair{1, 2}, std::pair{2, 1}}) {
    TNeuroPattern pattern(inputs, outputs);
    EXPECT_THROW(trainer.TrainPattern(pattern), ENeuroException);
  }
  EXPECT_THROW(trainer.TrainOnInputs(TNeuroPattern(0, 1)), ENeuroException);
  EXPECT_EQ(Difference(Snap(*net), before), "");
  EXPECT_NO_THROW(trainer.TrainOnInputs(TNeuroPattern(0, 2)));  // inputs are not read

  net.reset();
  EXPECT_THROW(trainer.TrainPattern(TNeuroPattern(2, 2)), ENeuroException);
}

}  // namespace
}  // namespace lumivex

// Two threads at once, each with its own networks: identifiers stay unique,
// the shared random generator hands out its one sequence, and every network
// kind builds, trains, reads and saves exactly as it does on one thread.
// The process-wide settings (the decimal separator, the forced kernel) and
// the file reader's rewind of the generator are safe beside other threads.
// Built and run under ThreadSanitizer by scripts/run-tests (LUMIVEX_TSAN).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <map>
#include <ostream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroBPKernel.h"
#include "NeuroBPTrainer.h"
#include "NeuroFiles.h"
#include "NeuroSON.h"
#include "PlatformFormat.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::ReadFileBytes;
using testing::SavedBytes;
using testing::TTempDir;

constexpr int ThreadCount = 2;

// Runs body(thread) on ThreadCount threads released together, so that their
// work overlaps. An exception in a thread fails the test instead of ending
// the process.
void OnThreadsAtOnce(const std::function<void(int)>& body) {
  std::latch start(ThreadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      try {
        body(t);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "thread " << t << ": " << error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// --- Identifiers and the generator -------------------------------------------

TEST(Threads, IdentifiersDrawnAtOnceAreDistinctAndInOrderPerThread) {
  constexpr int PerThread = 100000;
  struct TFamily {
    const char* Name;
    std::int32_t (*Next)();
  };
  const TFamily families[] = {
      {"node", NextNodeID}, {"link", NextLinkID}, {"pattern", NextPatternID}};
  for (const TFamily& family : families) {
    SCOPED_TRACE(family.Name);
    const std::int32_t before = family.Next();
    std::vector<std::vector<std::int32_t>> drawn(ThreadCount);
    OnThreadsAtOnce([&](int t) {
      for (int i = 0; i < PerThread; ++i) drawn[t].push_back(family.Next());
    });
    std::vector<std::int32_t> all;
    for (const auto& ids : drawn) {
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
      all.insert(all.end(), ids.begin(), ids.end());
    }
    // Nothing else draws meanwhile: the threads share exactly the next
    // 2 x PerThread identifiers, each once.
    std::sort(all.begin(), all.end());
    std::vector<std::int32_t> expected(ThreadCount * PerThread);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expected[i] = before + 1 + static_cast<std::int32_t>(i);
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(family.Next(), before + ThreadCount * PerThread + 1);
  }
}

TEST(Threads, GeneratorDrawnAtOnceHandsOutTheOneSequence) {
  constexpr int PerThread = 100000;
  RandSeed(2024);
  std::vector<double> sequence;
  for (int i = 0; i < ThreadCount * PerThread; ++i) sequence.push_back(RandomDouble());
  std::map<double, std::size_t> position;
  for (std::size_t i = 0; i < sequence.size(); ++i) position[sequence[i]] = i;
  ASSERT_EQ(position.size(), sequence.size()) << "the check needs distinct draws";

  RandSeed(2024);
  std::vector<std::vector<double>> drawn(ThreadCount);
  OnThreadsAtOnce([&](int t) {
    for (int i = 0; i < PerThread; ++i) drawn[t].push_back(RandomDouble());
  });
  std::vector<double> all;
  for (const auto& values : drawn) {
    // Each thread gets its numbers in the sequence's own order.
    std::size_t last = 0;
    bool first = true;
    for (double value : values) {
      const auto found = position.find(value);
      ASSERT_NE(found, position.end()) << value << " is not in the sequence";
      EXPECT_TRUE(first || found->second > last);
      last = found->second;
      first = false;
    }
    all.insert(all.end(), values.begin(), values.end());
  }
  std::sort(all.begin(), all.end());
  std::sort(sequence.begin(), sequence.end());
  EXPECT_EQ(all, sequence);
}

// Each thread with a generator of its own builds and trains its networks
// with exactly the bits one thread gets from the same seeds, however the
// other thread draws from the process generator meanwhile.
TEST(Threads, OwnGeneratorsBuildAndTrainAsOnOneThread) {
  const auto run = [](std::uint64_t seed) {
    TRandomGenerator own(seed);
    const std::int32_t sizes[] = {2, 3, 1};
    auto bp = CreateBackpropagationNetwork(3, 0.5, 0.9, sizes, TWeightInit::Scaled, own);
    TNeuroPatterns xor4(4, 2, 1);
    for (std::int32_t p = 0; p < 4; ++p) {
      xor4.Pattern(p)->SetInput(0, p & 1);
      xor4.Pattern(p)->SetInput(1, (p >> 1) & 1);
      xor4.Pattern(p)->SetOutput(0, ((p & 1) ^ ((p >> 1) & 1)) != 0 ? 0.9 : 0.1);
    }
    for (int i = 0; i < 50; ++i) RandomDouble();  // stirs the shared one
    bp->TrainBounded(&xor4, 200);
    TSelfOrganizingNetwork map(2, 3, 3, 0.5, 0.05, 1, 4, 8, own);
    map.Train(&xor4);
    TAdalineNetwork adaline(2, 0.1, own);
    adaline.TrainBounded(&xor4, 5);
    return testing::FieldBits(*bp) + testing::FieldBits(map) + testing::FieldBits(adaline);
  };
  const std::uint64_t seeds[ThreadCount] = {101, 202};
  std::vector<std::string> alone;
  for (const std::uint64_t seed : seeds) alone.push_back(run(seed));
  ASSERT_NE(alone[0], alone[1]);
  std::vector<std::string> together(ThreadCount);
  OnThreadsAtOnce([&](int t) { together[t] = run(seeds[t]); });
  EXPECT_EQ(together, alone);
}

// --- Every network kind ------------------------------------------------------

// What one run of a kind leaves: the weights and the read-outs, which must
// not depend on what another thread does meanwhile, and the identifiers it
// drew, which must be its own.
struct TOutcome {
  std::vector<double> Weights;
  std::vector<double> Readings;
  std::vector<std::int32_t> NodeIDs, LinkIDs, PatternIDs;
};

// A starting weight in [low, low + 1) from the link's position alone, so
// that a run's result does not depend on the shared generator.
double StartWeight(std::size_t k, double low) {
  return low + static_cast<double>((k * 37) % 101) / 101.0;
}

void SetStartWeights(TCustomNeuroNetwork& network, double low) {
  for (std::size_t k = 0; k < network.Links.size(); ++k) {
    network.Links[k]->SetWeight(StartWeight(k, low));
  }
}

// Reads every node and link field by name, then through its getter: both
// must agree once a call has returned. Collects the weights and identifiers.
void ReadNetwork(TCustomNeuroNetwork& network, TOutcome& outcome) {
  outcome.NodeIDs.push_back(network.ID);
  for (const auto& node : network.Nodes) {
    const double value = node->Value;
    const double error = node->Error;
    EXPECT_EQ(node->GetValue(), value);
    EXPECT_EQ(node->GetError(), error);
    outcome.NodeIDs.push_back(node->ID);
  }
  for (const auto& link : network.Links) {
    const double weight = link->Weight;
    EXPECT_EQ(link->GetWeight(), weight);
    if (auto* bp = dynamic_cast<TBackpropagationLink*>(link.get())) {
      const double lastDelta = bp->LastDelta;
      EXPECT_EQ(bp->GetLastDelta(), lastDelta);
    }
    outcome.Weights.push_back(weight);
    outcome.LinkIDs.push_back(link->ID);
  }
}

void ReadPatterns(const TNeuroPatterns& patterns, TOutcome& outcome) {
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    outcome.PatternIDs.push_back(patterns.Pattern(p)->ID);
  }
}

// Saves to file, loads the file with the class's own loader and checks that
// the copy describes itself the same and saves the same bytes.
template <typename TNetwork>
void SaveAndReload(TNetwork& network, const std::string& file) {
  network.SaveToFile(file);
  const std::string bytes = ReadFileBytes(file);
  auto loaded = TNetwork::CreateFromFile(file);
  EXPECT_EQ(loaded->DescribeToString(), network.DescribeToString());
  EXPECT_EQ(SavedBytes(*loaded), bytes);
}

// A pattern set whose values come from the pattern's and value's positions.
std::unique_ptr<TNeuroPatterns> MakePatterns(std::int32_t count, std::int32_t inputs,
                                             std::int32_t outputs,
                                             const std::function<double(int, int)>& input,
                                             const std::function<double(int, int)>& output) {
  auto patterns = std::make_unique<TNeuroPatterns>(count, inputs, outputs);
  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t i = 0; i < inputs; ++i) patterns->Pattern(p)->SetInput(i, input(p, i));
    for (std::int32_t j = 0; j < outputs; ++j) patterns->Pattern(p)->SetOutput(j, output(p, j));
  }
  return patterns;
}

// +1 or -1 from a pattern number and a position, for BAM pairs.
double Bipolar(int seed, int index) { return ((seed * 7 + index * 3) % 5) < 2 ? 1.0 : -1.0; }

TOutcome RunAdaline(const std::string& file) {
  TOutcome outcome;
  TAdalineNetwork network(3, 0.1);
  SetStartWeights(network, -0.5);
  // Three-input majority: linearly separable.
  auto patterns = MakePatterns(
      8, 3, 1, [](int p, int i) { return (p >> i) & 1 ? 1.0 : -1.0; },
      [](int p, int) { return ((p & 1) + ((p >> 1) & 1) + ((p >> 2) & 1)) >= 2 ? 1.0 : -1.0; });
  for (int call = 0; call < 5; ++call) network.TrainBounded(patterns.get(), 4);
  network.SetInputs(patterns->Pattern(3));
  network.LastOutputNode()->Compute();
  outcome.Readings.push_back(network.LastOutputNode()->GetValue());
  ReadNetwork(network, outcome);
  ReadPatterns(*patterns, outcome);
  SaveAndReload(network, file);
  return outcome;
}

TOutcome RunBackpropagation(const std::string& file) {
  TOutcome outcome;
  TBackpropagationNetwork network(3, 0.5, 0.9, {4, 8, 3});
  SetStartWeights(network, -0.5);
  auto patterns = MakePatterns(
      8, 4, 3, [](int p, int i) { return ((p + i) % 3) / 2.0; },
      [](int p, int j) { return (p + j) % 2 == 0 ? 0.9 : 0.1; });
  for (int call = 0; call < 4; ++call) network.TrainBounded(patterns.get(), 10);
  for (std::int32_t i = 0; i < 4; ++i) network.InputNode(i)->SetValue(0.25 * i);
  network.Compute();
  for (std::int32_t j = 0; j < 3; ++j) outcome.Readings.push_back(network.OutputNode(j)->Value);
  ReadNetwork(network, outcome);
  ReadPatterns(*patterns, outcome);
  SaveAndReload(network, file);
  return outcome;
}

TOutcome RunBAMNetwork(const std::string& file) {
  TOutcome outcome;
  TBidirectionalAssociativeMemoryNetwork network(8, 5);
  auto patterns = MakePatterns(3, 8, 5, Bipolar, [](int p, int j) { return Bipolar(p + 11, j); });
  network.Train(patterns.get());
  for (std::int32_t p = 0; p < patterns->Count(); ++p) {
    network.SetInputs(patterns->Pattern(p));
    network.Compute();
    for (std::int32_t j = 0; j < 5; ++j) outcome.Readings.push_back(network.GetOutputValue(j));
    outcome.Readings.push_back(network.GetError());
  }
  ReadNetwork(network, outcome);
  ReadPatterns(*patterns, outcome);
  SaveAndReload(network, file);
  return outcome;
}

TOutcome RunBAMSystem(const std::string& file) {
  TOutcome outcome;
  TBidirectionalAssociativeMemorySystem system(8, 5);
  // More pairs than one 8 x 5 network holds: the system spreads them.
  auto patterns = MakePatterns(7, 8, 5, Bipolar, [](int p, int j) { return Bipolar(p + 3, j); });
  system.Train(patterns.get());
  EXPECT_GT(system.NetworkCount, 1);
  for (std::int32_t p = 0; p < patterns->Count(); ++p) {
    system.SetInputs(patterns->Pattern(p));
    system.Compute();
    for (std::int32_t j = 0; j < 5; ++j) outcome.Readings.push_back(system.GetOutputValue(j));
    outcome.Readings.push_back(system.GetError());
    outcome.Readings.push_back(system.BestError);
  }
  outcome.Readings.push_back(system.NetworkCount);
  outcome.NodeIDs.push_back(system.ID);
  for (const auto& member : system.Networks) ReadNetwork(*member, outcome);
  ReadPatterns(*patterns, outcome);
  outcome.PatternIDs.push_back(system.WorkPattern->ID);
  SaveAndReload(system, file);
  return outcome;
}

TOutcome RunSelfOrganizing(const std::string& file) {
  TOutcome outcome;
  TSelfOrganizingNetwork network(2, 5, 6, 0.5, 0.05, 2, 4, 12);
  SetStartWeights(network, 0.0);
  auto patterns = MakePatterns(
      20, 2, 1, [](int p, int i) { return ((p * (i + 3)) % 17) / 17.0; },
      [](int, int) { return 0.0; });
  network.Train(patterns.get());
  network.SetInputs(patterns->Pattern(5));
  network.Compute();
  outcome.Readings.push_back(network.WinnerRow);
  outcome.Readings.push_back(network.WinnerColumn);
  outcome.Readings.push_back(network.CurrentLearningRate);
  outcome.Readings.push_back(network.Neighborhood);
  ReadNetwork(network, outcome);
  for (std::int32_t r = 0; r < network.Rows; ++r) {
    for (std::int32_t c = 0; c < network.Columns; ++c) {
      TSelfOrganizingNode* node = network.GridNode(r, c);
      const double value = node->Value;
      EXPECT_EQ(node->GetValue(), value);
      outcome.NodeIDs.push_back(node->ID);
    }
  }
  ReadPatterns(*patterns, outcome);
  SaveAndReload(network, file);
  return outcome;
}

struct TKind {
  const char* Name;
  TOutcome (*Run)(const std::string& file);
};

// Names the kind in test listings (and so in ctest's test names).
void PrintTo(const TKind& kind, std::ostream* out) { *out << kind.Name; }

const TKind Kinds[] = {
    {"Adaline", RunAdaline},
    {"Backpropagation", RunBackpropagation},
    {"BAMNetwork", RunBAMNetwork},
    {"BAMSystem", RunBAMSystem},
    {"SelfOrganizing", RunSelfOrganizing},
};

// Runs per thread, so that one thread's training overlaps the other's
// building, reading and saving.
constexpr int Rounds = 3;

// Runs the kinds on two threads at once (thread 1 in the reverse order when
// there are several, so that different kinds overlap too) and checks every
// run against a run on this thread alone, and that no identifier of one
// family was drawn twice.
void CheckOnTwoThreads(const std::vector<TKind>& kinds) {
  TTempDir dir;
  std::vector<TOutcome> reference;
  for (const TKind& kind : kinds) reference.push_back(kind.Run(dir.File("alone.net")));

  std::vector<std::vector<std::pair<std::size_t, TOutcome>>> runs(ThreadCount);
  OnThreadsAtOnce([&](int t) {
    for (int round = 0; round < Rounds; ++round) {
      for (std::size_t n = 0; n < kinds.size(); ++n) {
        const std::size_t k = t == 0 ? n : kinds.size() - 1 - n;
        const std::string file =
            dir.File("thread" + std::to_string(t) + "-" + std::to_string(round) + "-" +
                     kinds[k].Name + ".net");
        runs[t].emplace_back(k, kinds[k].Run(file));
      }
    }
  });

  std::vector<std::int32_t> nodeIDs, linkIDs, patternIDs;
  for (int t = 0; t < ThreadCount; ++t) {
    for (const auto& [k, outcome] : runs[t]) {
      SCOPED_TRACE(std::string(kinds[k].Name) + " on thread " + std::to_string(t));
      EXPECT_EQ(outcome.Weights, reference[k].Weights);
      EXPECT_EQ(outcome.Readings, reference[k].Readings);
      nodeIDs.insert(nodeIDs.end(), outcome.NodeIDs.begin(), outcome.NodeIDs.end());
      linkIDs.insert(linkIDs.end(), outcome.LinkIDs.begin(), outcome.LinkIDs.end());
      patternIDs.insert(patternIDs.end(), outcome.PatternIDs.begin(), outcome.PatternIDs.end());
    }
  }
  for (auto* ids : {&nodeIDs, &linkIDs, &patternIDs}) {
    std::sort(ids->begin(), ids->end());
    EXPECT_EQ(std::adjacent_find(ids->begin(), ids->end()), ids->end()) << "an identifier twice";
  }
}

class ThreadsEveryKind : public ::testing::TestWithParam<TKind> {};

TEST_P(ThreadsEveryKind, BuildTrainReadSaveOnTwoThreadsAtOnce) { CheckOnTwoThreads({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(Kinds, ThreadsEveryKind, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Threads, AllKindsOverlappingOnTwoThreads) {
  CheckOnTwoThreads(std::vector<TKind>(std::begin(Kinds), std::end(Kinds)));
}

// --- Process-wide settings and the file reader's rewind ----------------------

// One thread replaces the decimal separator while the other formats: each
// number comes out whole, with the old separator or the new one.
TEST(Threads, DecimalSeparatorReplacedWhileAnotherThreadFormats) {
  constexpr int PerThread = 20000;
  const char saved = DecimalSeparator();
  std::vector<std::string> formatted;
  OnThreadsAtOnce([&](int t) {
    for (int i = 0; i < PerThread; ++i) {
      if (t == 0) {
        SetDecimalSeparator(i % 2 == 0 ? ',' : '.');
      } else {
        formatted.push_back(FormatGeneral(-2.5));
      }
    }
  });
  const auto torn = std::find_if(formatted.begin(), formatted.end(),
                                 [](const std::string& text) { return text != "-2,5" && text != "-2.5"; });
  EXPECT_EQ(torn, formatted.end()) << *torn;
  EXPECT_EQ(DecimalSeparator(), '.');
  SetDecimalSeparator(saved);
}

// One thread forces kernel after kernel (and the automatic choice) while the
// other trains a call an epoch, each call choosing its kernel afresh. Every
// kernel gives the same bits, so the training ends where it ends alone.
TEST(Threads, KernelForcedWhileAnotherThreadTrains) {
  constexpr int Calls = 200;
  RandSeed(31);
  TBackpropagationNetwork built(3, 0.5, 0.9, {6, 9, 4});
  const std::string start = SavedBytes(built);
  const auto patterns = MakePatterns(
      10, 6, 4, [](int p, int i) { return ((p * 5 + i) % 7) / 6.0; },
      [](int p, int j) { return (p + j) % 3 == 0 ? 0.9 : 0.1; });
  const auto train = [&] {
    TMemoryStream file(start);
    const auto network = CreateNetworkFromStream<TBackpropagationNetwork>(file);
    EXPECT_TRUE(TBackpropagationTrainer(*network).FastPath());
    for (int call = 0; call < Calls; ++call) network->TrainBounded(patterns.get(), 1);
    return SavedBytes(*network);
  };
  const std::string alone = train();
  EXPECT_NE(alone, start);

  const std::span<const bpkernel::TKernel* const> kernels = bpkernel::SupportedKernels();
  std::atomic<std::size_t> forced{0};
  std::atomic<bool> trained{false};
  std::string together;
  OnThreadsAtOnce([&](int t) {
    if (t == 0) {
      for (std::size_t i = 0; !trained.load(); ++i) {
        const std::size_t k = i % (kernels.size() + 1);
        bpkernel::ForceKernel(k < kernels.size() ? kernels[k] : nullptr);
        forced.store(i + 1);
      }
    } else {
      // Ends the other thread's loop however the training ends.
      struct TDone {
        std::atomic<bool>& Flag;
        ~TDone() { Flag.store(true); }
      } done{trained};
      // Starts once the choice has begun to change.
      while (forced.load() == 0) std::this_thread::yield();
      together = train();
    }
  });
  bpkernel::ForceKernel(nullptr);
  EXPECT_EQ(together, alone);
}

// One thread reads a damaged file again and again, every class's try
// drawing starting weights and then putting the generator back, while the
// other draws numbers. The generator goes back whole, under its lock, so
// every number drawn belongs to the seeded sequence (a state torn between a
// draw and a rewind would give numbers outside it).
TEST(Threads, FileReadsRewindTheGeneratorWholeWhileAnotherThreadDraws) {
  constexpr int Draws = 20000;
  constexpr int Reads = 100;
  TBackpropagationNetwork network(3, 0.5, 0.9, {4, 8, 3});
  std::string damaged = SavedBytes(network);
  damaged.pop_back();

  // The drawing thread's numbers lie within its own draws plus one read's
  // worth of draws not yet given back: far fewer than this many.
  RandSeed(5);
  std::vector<double> sequence(Draws + 10000);
  for (double& value : sequence) value = RandomDouble();
  std::sort(sequence.begin(), sequence.end());

  RandSeed(5);
  std::vector<double> drawn;
  OnThreadsAtOnce([&](int t) {
    if (t == 0) {
      for (int i = 0; i < Draws; ++i) drawn.push_back(RandomDouble());
    } else {
      for (int r = 0; r < Reads; ++r) {
        EXPECT_FALSE(ReadFileContents(damaged).Problem.empty());
      }
    }
  });
  const auto outside = std::find_if(drawn.begin(), drawn.end(), [&](double value) {
    return !std::binary_search(sequence.begin(), sequence.end(), value);
  });
  EXPECT_EQ(outside, drawn.end()) << *outside << " is not in the sequence";
}

}  // namespace
}  // namespace lumivex

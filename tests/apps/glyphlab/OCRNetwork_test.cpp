// The OCR network without a window: a recording observer stands in for it.
#include "OCRNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PlatformFormat.h"
#include "PlatformRandom.h"
#include "GeneralPath.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;
using testing::TTempDir;

// Records every call as a line of text; a progress bar of range 0 to
// Maximum keeps its position within the range.
class TRecordingObserver : public TOCRObserver {
 public:
  std::int32_t TrainingNoise() override {
    Log.push_back("noise");
    return Noise;
  }
  void SetProgressPosition(std::int32_t position) override {
    Position = std::clamp(position, 0, Maximum);
    Log.push_back("position " + std::to_string(position));
  }
  std::int32_t ProgressPosition() override { return Shown >= 0 ? Shown : Position; }
  std::int32_t ProgressMaximum() override { return Maximum; }
  void SetProgressText(const std::string& text) override { Log.push_back(text); }
  void SetErrorText(const std::string& text) override { Log.push_back(text); }
  bool Terminating() override {
    Log.push_back("terminating?");
    return TerminateAfter >= 0 && ++Asked > TerminateAfter;
  }
  void ProcessMessages() override {
    Log.push_back("process");
  }
  bool StopRequested() override { return StopAfter >= 0 && ++StopAsked > StopAfter; }
  void EpochEnded(const TOCREpochReport& report) override { Reports.push_back(report); }

  std::int32_t Noise = 0;
  std::int32_t Maximum = 58;
  std::int32_t Position = 0;
  std::int32_t Shown = -1;  // when set, the bar reads back this position
  int TerminateAfter = -1;  // answers yes from this many questions on
  int Asked = 0;
  int StopAfter = -1;  // asks to stop from this many questions on
  int StopAsked = 0;
  std::vector<std::string> Log;
  std::vector<TOCREpochReport> Reports;
};

// Four patterns over four inputs, one-of-four coded.
std::unique_ptr<TNeuroPatterns> FourPatterns() {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 4, 4);
  const double inputs[4][4] = {{1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}};
  for (int p = 0; p < 4; ++p) {
    for (int j = 0; j < 4; ++j) patterns->Pattern(p)->SetInput(j, inputs[p][j]);
    patterns->Pattern(p)->SetOutput(p, 1.0);
  }
  return patterns;
}

class OCRNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDecimalSeparator('.');
    network.Observer = &observer;
  }

  // Seeded before the network draws its weights, so every run is the same.
  const bool Seeded = (RandSeed(4242), true);
  TOCRNetwork network{3, 0.2, 0.6, {4, 5, 4}};
  TRecordingObserver observer;
};

TEST_F(OCRNetworkTest, AnEmptySetRunsNoPassAndShowsTheStartingError) {
  TNeuroPatterns empty;
  EXPECT_TRUE(network.TrainBounded(&empty, 0));
  // 2147483647 / 4 outputs.
  EXPECT_EQ(observer.Log, std::vector<std::string>{"AVG Error: 536870911.75  Iteration: 0"});

  TOCRNetwork glyphs(3, 0.17, 0.6, {100, 79, 58});
  glyphs.Observer = &observer;
  observer.Log.clear();
  glyphs.Train(&empty);
  EXPECT_EQ(observer.Log, std::vector<std::string>{"AVG Error: " +
                                                   FormatGeneral(2147483647.0 / 58) +
                                                   "  Iteration: 0"});
  EXPECT_EQ(observer.Log[0], "AVG Error: 37025580.1206897  Iteration: 0");

  observer.Log.clear();
  network.Train(nullptr);
  EXPECT_TRUE(observer.Log.empty());
}

// Every pass: the bar at the previous pass's count and the progress text;
// every pattern: noise read, then "terminating?", then events processed;
// the error text when the presentations are a multiple of 10 after a pass,
// and once at the end.
TEST_F(OCRNetworkTest, ReportsAtTheDescribedPoints) {
  const auto patterns = FourPatterns();
  ASSERT_TRUE(network.TrainBounded(patterns.get(), 5000));

  std::size_t at = 0;
  int passes = 0;
  std::int32_t previousCorrect = 0;
  std::string lastError;
  const auto& log = observer.Log;
  while (at < log.size() && log[at].starts_with("position ")) {
    ++passes;
    EXPECT_EQ(log[at], "position " + std::to_string(previousCorrect));
    EXPECT_EQ(log[at + 1], "Training progress: " + std::to_string(previousCorrect * 100 / 58) + "%");
    at += 2;
    for (int p = 0; p < 4; ++p, at += 3) {
      ASSERT_LT(at + 2, log.size());
      EXPECT_EQ(log[at], "noise");
      EXPECT_EQ(log[at + 1], "terminating?");
      EXPECT_EQ(log[at + 2], "process");
    }
    if (passes * 4 % 10 == 0) {
      ASSERT_LT(at, log.size());
      EXPECT_EQ(log[at], "AVG Error: " + log[at].substr(11, log[at].find("  ") - 11) +
                             "  Iteration: " + std::to_string(passes * 4));
      ++at;
    }
    // The next pass shows how many this one recognised; only the last pass
    // (never shown) recognises all four.
    if (at < log.size() && log[at].starts_with("position ")) {
      previousCorrect = std::stoi(log[at].substr(9));
      EXPECT_LT(previousCorrect, 4);
    }
  }
  ASSERT_GT(passes, 10);
  ASSERT_EQ(at + 1, log.size());
  EXPECT_TRUE(log[at].starts_with("AVG Error: ")) << log[at];
  EXPECT_TRUE(log[at].ends_with("  Iteration: " + std::to_string(passes * 4))) << log[at];
}

// The percentage is (the position read back from the bar x 100) div the
// bar's maximum; a bar without a range shows 0 %.
TEST_F(OCRNetworkTest, TheProgressPercentageComesFromTheBar) {
  struct Case {
    std::int32_t Maximum;
    std::int32_t Shown;
    const char* Text;
  };
  const Case cases[] = {{58, 29, "Training progress: 50%"}, {58, 57, "Training progress: 98%"},
                        {4, 1, "Training progress: 25%"}, {0, 5, "Training progress: 0%"}};
  TNeuroPatterns neverRecognized(1, 4, 4);  // no desired output of 1.0
  for (const Case& c : cases) {
    observer.Maximum = c.Maximum;
    observer.Shown = c.Shown;
    observer.Log.clear();
    EXPECT_FALSE(network.TrainBounded(&neverRecognized, 1));
    ASSERT_GE(observer.Log.size(), 2u);
    EXPECT_EQ(observer.Log[0], "position 0");
    EXPECT_EQ(observer.Log[1], c.Text);
  }
}

TEST_F(OCRNetworkTest, TerminatingEndsTrainingAfterTheCurrentPattern) {
  const auto patterns = FourPatterns();
  observer.TerminateAfter = 3;  // the fourth question is answered yes
  EXPECT_FALSE(network.TrainBounded(patterns.get(), 0));
  // Four patterns presented, three of them followed by processing; no
  // error text.
  int presented = 0;
  int processed = 0;
  for (const auto& line : observer.Log) {
    presented += line == "noise";
    processed += line == "process";
    EXPECT_FALSE(line.starts_with("AVG Error"));
  }
  EXPECT_EQ(presented, 4);
  EXPECT_EQ(processed, 3);
  EXPECT_EQ(observer.Log.back(), "terminating?");
  // The window tells a training the application ended from one the user
  // stopped.
  observer.Asked = 0;
  const TOCRTrainingResult result = network.TrainPasses(patterns.get(), 0);
  EXPECT_EQ(result.End, TTrainingEnd::Stopped);
  EXPECT_TRUE(result.Terminated);
  EXPECT_EQ(result.Presentations, 4);
}

// Each pass report holds what a replay of the same presentations on a twin
// network computes: the recognised count and the mean of |desired - value|
// over every pattern and output of the pass.
TEST_F(OCRNetworkTest, PassReportsHoldWhatThePassComputed) {
  const auto patterns = FourPatterns();
  const TOCRTrainingResult result = network.TrainPasses(patterns.get(), 30);
  ASSERT_GE(result.Passes, 2);
  ASSERT_EQ(observer.Reports.size(), static_cast<std::size_t>(result.Passes));

  RandSeed(4242);
  TOCRNetwork twin(3, 0.2, 0.6, {4, 5, 4});
  for (const TOCREpochReport& report : observer.Reports) {
    double error = 0.0;
    std::int32_t recognized = 0;
    for (std::int32_t p = 0; p < 4; ++p) {
      const TNeuroPattern& pattern = *patterns->Pattern(p);
      twin.PresentPattern(pattern, 0);
      double patternError = 0.0;  // summed per pattern, then over the pass
      for (std::int32_t k = 0; k < 4; ++k) {
        patternError += std::fabs(pattern.GetOutput(k) - twin.OutputNode(k)->GetValue());
      }
      error += patternError;
      recognized += TOCRNetwork::DesiredOutputIndex(&pattern) == twin.WinningOutputIndex();
    }
    EXPECT_EQ(report.Recognized, recognized) << report.Epoch;
    EXPECT_EQ(report.MeanAbsError, error / 16) << report.Epoch;
    EXPECT_EQ(report.Patterns, 4);
    EXPECT_EQ(report.Presentations, report.Epoch * 4);
  }
  EXPECT_EQ(observer.Reports.back().Epoch, result.Passes);
  EXPECT_EQ(result.LastPassRecognized, observer.Reports.back().Recognized);
  EXPECT_EQ(result.End, result.LastPassRecognized == 4 ? TTrainingEnd::Converged : TTrainingEnd::Limit);
}

// A stop asked for while events are processed ends training before the
// next pattern; the error text is written once more, and the result tells
// the passes completed and what the last of them recognised.
TEST_F(OCRNetworkTest, AStopEndsTrainingAfterTheCurrentPattern) {
  auto patterns = FourPatterns();
  patterns->Pattern(3)->SetOutput(3, 0.0);  // never a flawless pass
  struct Case {
    int StopAfter;
    std::int64_t Presentations;
    std::int64_t Passes;
  };
  for (const Case c : {Case{5, 6, 1}, Case{7, 8, 2}, Case{0, 1, 0}}) {
    observer.Log.clear();
    observer.Reports.clear();
    observer.StopAfter = c.StopAfter;
    observer.StopAsked = 0;
    const TOCRTrainingResult result = network.TrainPasses(patterns.get(), 0);
    EXPECT_EQ(result.End, TTrainingEnd::Stopped);
    EXPECT_FALSE(result.Terminated);
    EXPECT_EQ(result.Presentations, c.Presentations);
    EXPECT_EQ(result.Passes, c.Passes);
    EXPECT_EQ(observer.Reports.size(), static_cast<std::size_t>(c.Passes));
    EXPECT_EQ(result.LastPassRecognized, c.Passes > 0 ? observer.Reports.back().Recognized : -1);
    EXPECT_EQ(observer.Log.back().substr(observer.Log.back().find("  Iteration")),
              "  Iteration: " + std::to_string(c.Presentations));
  }
  EXPECT_FALSE(network.TrainBounded(patterns.get(), 0));
}

TEST_F(OCRNetworkTest, ThePassLimitEndsTrainingWithoutSuccess) {
  auto patterns = FourPatterns();
  patterns->Pattern(3)->SetOutput(3, 0.0);
  const TOCRTrainingResult result = network.TrainPasses(patterns.get(), 3);
  EXPECT_EQ(result.End, TTrainingEnd::Limit);
  EXPECT_EQ(result.Passes, 3);
  EXPECT_EQ(result.Presentations, 12);
  EXPECT_EQ(observer.Reports.size(), 3u);
}

TEST_F(OCRNetworkTest, APatternWithoutADesiredOneNeverEndsTraining) {
  auto patterns = FourPatterns();
  patterns->Pattern(3)->SetOutput(3, 0.0);
  EXPECT_FALSE(network.TrainBounded(patterns.get(), 200));
}

TEST_F(OCRNetworkTest, PatternsTooSmallAreRefusedBeforeAnyWeightChanges) {
  TNeuroPatterns patterns(1, 3, 4);
  const std::string before = SavedBytes(network);
  EXPECT_THROW(network.Train(&patterns), ENeuroException);
  EXPECT_EQ(SavedBytes(network), before);
  EXPECT_TRUE(observer.Log.empty());
}

TEST(OCRNetwork, DesiredOutputIndexIsTheFirstExactOne) {
  struct Case {
    std::vector<double> Outputs;
    std::int32_t Index;
  };
  const Case cases[] = {{{0, 1, 0}, 1}, {{0, 0}, -1}, {{1, 1}, 0}, {{0.999, 2, -1}, -1}, {{}, -1}};
  for (const Case& c : cases) {
    TNeuroPattern pattern(0, static_cast<std::int32_t>(c.Outputs.size()));
    for (std::size_t k = 0; k < c.Outputs.size(); ++k) {
      pattern.SetOutput(static_cast<std::int32_t>(k), c.Outputs[k]);
    }
    EXPECT_EQ(TOCRNetwork::DesiredOutputIndex(&pattern), c.Index);
  }
  EXPECT_EQ(TOCRNetwork::DesiredOutputIndex(nullptr), -1);
}

TEST(OCRNetwork, TheGreatestValueWinsThenTheSmallerErrorThenTheFirst) {
  struct Case {
    double Values[3];
    double Errors[3];
    std::int32_t Winner;
  };
  const Case cases[] = {
      {{0.2, 0.9, 0.5}, {0, 0, 0}, 1},
      {{0.5, 0.5, 0.5}, {0.1, -0.3, -0.3}, 1},  // equal values: smaller signed error, first
      {{0.5, 0.5, 0.5}, {0, 0, 0}, 0},
      {{0.0, 0.0, 0.0}, {0, 0, 0}, 0},          // 0 = bestValue, 0 < 2147483647
      {{-0.5, -0.1, -0.2}, {0, 0, 0}, -1},      // below 0 never wins
  };
  TOCRNetwork network(2, 0.1, 0.0, {1, 3});
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      network.OutputNode(k)->Value = c.Values[k];
      network.OutputNode(k)->Error = c.Errors[k];
    }
    EXPECT_EQ(network.WinningOutputIndex(), c.Winner);
  }
  EXPECT_EQ(TOCRNetwork::AnswerCharacter(-1), '@');
  EXPECT_EQ(TOCRNetwork::AnswerCharacter(57), 'z');
}

// Outputs ranked as the winner is chosen; a NaN value ranks last.
TEST(OCRNetwork, RankOutputsOrdersAsTheWinnerIsChosen) {
  struct Case {
    double Values[4];
    double Errors[4];
    std::int32_t Count;
    std::vector<std::int32_t> Order;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{0.2, 0.9, 0.5, 0.1}, {0, 0, 0, 0}, 3, {1, 2, 0}},
      {{0.5, 0.5, 0.5, 0.7}, {0.1, -0.3, -0.3, 0}, 4, {3, 1, 2, 0}},
      {{nan, 0.1, 0.3, 0.2}, {0, nan, 0, 0}, 9, {2, 3, 1, 0}},
      {{0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 0}, 0, {}},
  };
  TOCRNetwork network(2, 0.1, 0.0, {1, 4});
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      network.OutputNode(k)->Value = c.Values[k];
      network.OutputNode(k)->Error = c.Errors[k];
    }
    const std::vector<TOCROutputRank> ranks = network.RankOutputs(c.Count);
    std::vector<std::int32_t> order;
    for (const TOCROutputRank& rank : ranks) order.push_back(rank.Index);
    EXPECT_EQ(order, c.Order);
    if (!ranks.empty() && !std::isnan(c.Values[ranks[0].Index])) {
      EXPECT_EQ(ranks[0].Index, network.WinningOutputIndex());
      EXPECT_EQ(ranks[0].Value, c.Values[ranks[0].Index]);
    }
  }
}

// ((inputs - 1) x percent) div 100 overwrites of two random numbers each
// (value first, then input), each writing 0.0 or 1.0.
TEST(OCRNetwork, InputNoiseOverwritesTheDescribedNumberOfInputs) {
  struct Case {
    std::int32_t Inputs;
    std::int32_t Percent;
    int Overwrites;
  };
  const Case cases[] = {{100, 20, 19}, {100, 100, 99}, {100, 0, 0}, {1, 100, 0}, {5, 50, 2}};
  for (const Case& c : cases) {
    TOCRNetwork network(2, 0.1, 0.0, {c.Inputs, 1});
    for (std::int32_t j = 0; j < c.Inputs; ++j) network.InputNode(j)->SetValue(0.5);
    RandSeed(99);
    network.AddInputNoise(c.Percent);
    const double next = RandomDouble();
    RandSeed(99);
    for (int i = 0; i < 2 * c.Overwrites; ++i) RandomDouble();
    EXPECT_EQ(next, RandomDouble()) << c.Inputs << " inputs at " << c.Percent << " %";
    int changed = 0;
    for (std::int32_t j = 0; j < c.Inputs; ++j) {
      const double v = network.InputNode(j)->Value;
      EXPECT_TRUE(v == 0.5 || v == 0.0 || v == 1.0);
      changed += v != 0.5;
    }
    EXPECT_LE(changed, c.Overwrites);
    if (c.Overwrites > 0) {
      EXPECT_GT(changed, 0);
    }
  }
}

// The error sum of a presentation is that of the error terms the previous
// presentation's Learn left in the output nodes.
TEST(OCRNetwork, PresentingAPatternSumsThePreviousErrorTerms) {
  RandSeed(7);
  TOCRNetwork network(3, 0.5, 0.6, {4, 3, 4});
  const auto patterns = FourPatterns();
  EXPECT_EQ(network.PresentPattern(*patterns->Pattern(0), 0), 0.0);
  double left = 0.0;
  for (int k = 0; k < 4; ++k) left = left + std::fabs(network.OutputNode(k)->Error);
  EXPECT_GT(left, 0.0);
  EXPECT_EQ(network.PresentPattern(*patterns->Pattern(1), 0), left);
}

TEST(OCRNetwork, ItsFileIsAPlainBackpropagationFile) {
  TTempDir dir;
  TOCRNetwork trained(3, 0.3, 0.7, {4, 3, 4});
  const auto patterns = FourPatterns();
  trained.TrainBounded(patterns.get(), 100);
  trained.SaveToFile(dir.File("ocr.net"));

  const auto plain = TBackpropagationNetwork::CreateFromFile(dir.File("ocr.net"));
  EXPECT_EQ(SavedBytes(*plain), SavedBytes(trained));
  plain->SaveToFile(dir.File("plain.net"));
  const auto back = TOCRNetwork::CreateFromFile(dir.File("plain.net"));
  EXPECT_EQ(SavedBytes(*back), SavedBytes(trained));
  EXPECT_STREQ(back->ClassName(), "TOCRNetwork");
}

// At the moment the window could run a handler, uses one of the network's
// own operations, as the weights page does, then reads every value, error,
// weight and last delta straight from the objects and folds their bits.
class TLookingObserver : public TOCRObserver {
 public:
  explicit TLookingObserver(TBackpropagationNetwork& network) : Network(network) {}
  std::int32_t TrainingNoise() override { return 20; }
  void SetProgressPosition(std::int32_t position) override { Position = position; }
  std::int32_t ProgressPosition() override { return Position; }
  std::int32_t ProgressMaximum() override { return 58; }
  void SetProgressText(const std::string&) override {}
  void SetErrorText(const std::string&) override {}
  bool Terminating() override { return false; }
  void ProcessMessages() override {
    Network.LayerWeights(1);
    std::uint64_t hash = 1469598103934665603ULL;
    const auto fold = [&hash](double x) {
      hash = (hash ^ std::bit_cast<std::uint64_t>(x)) * 1099511628211ULL;
    };
    for (std::int32_t i = 0; i < Network.NodeCount; ++i) {
      fold(Network.Nodes[i]->Value);
      fold(Network.Nodes[i]->Error);
    }
    for (std::int32_t i = 0; i < Network.LinkCount; ++i) {
      const auto* link = static_cast<const TBackpropagationLink*>(Network.Links[i].get());
      fold(link->Weight);
      fold(link->LastDelta);
    }
    Seen.push_back(hash);
  }

  TBackpropagationNetwork& Network;
  std::int32_t Position = 0;
  std::vector<std::uint64_t> Seen;
};

// Whatever path training takes, a handler running between two patterns
// that goes through the network finds every node and link object exactly as
// the virtual evaluation leaves it.
TEST(OCRNetwork, HandlersSeeTheObjectsExactAfterEveryPattern) {
  std::vector<std::uint64_t> seen[2];
  for (int general = 0; general < 2; ++general) {
    RandSeed(2024);
    TOCRNetwork network(3, 0.17, 0.6, {30, 21, 12});
    TNeuroPatterns patterns(12, 30, 12);
    for (std::int32_t p = 0; p < 12; ++p) {
      for (std::int32_t j = 0; j < 30; ++j) {
        patterns.Pattern(p)->SetInput(j, (j * 7 + p * 3) % 5 < 2 ? 1.0 : 0.0);
      }
      patterns.Pattern(p)->SetOutput(p, 1.0);
    }
    if (general == 1) testing::ForceGeneralPath(network);
    TLookingObserver observer(network);
    network.Observer = &observer;
    network.TrainBounded(&patterns, 6);
    seen[general] = observer.Seen;
  }
  ASSERT_EQ(seen[0].size(), 72u);
  for (std::size_t step = 0; step < seen[0].size(); ++step) {
    ASSERT_EQ(seen[0][step], seen[1][step]) << "after presentation " << step + 1;
  }
}

}  // namespace
}  // namespace lumivex

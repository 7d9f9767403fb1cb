#include "OCRNetwork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "NeuroCommon.h"
#include "PlatformFormat.h"

namespace lumivex {

namespace {

// The starting error sum, shown when no pass ran.
constexpr double NoErrorYet = 2147483647.0;

// Nearest whole number, halves to the even neighbour.
std::int32_t RoundEven(double x) { return static_cast<std::int32_t>(std::nearbyint(x)); }

}  // namespace

void TOCRNetwork::Train(TNeuroPatterns* patterns) { TrainBounded(patterns, 0); }

TTrainingResult TOCRNetwork::TrainBounded(TNeuroPatterns* patterns, std::int64_t maxPasses) {
  const TOCRTrainingResult passes = TrainPasses(patterns, maxPasses);
  TTrainingResult result;
  result.End = passes.End;
  result.Epochs = passes.Passes;
  return result;
}

TOCRTrainingResult TOCRNetwork::TrainPasses(TNeuroPatterns* patterns, std::int64_t maxPasses) {
  TOCRTrainingResult result;
  if (patterns == nullptr) return result;
  CheckPatternShapes(*patterns);
  RefuseNonFiniteValues(*patterns);

  // Node objects are exact after every step; link objects when the trainer
  // commits: at the end of training, or when a window handler uses one of
  // the network's own operations (Compute, SaveToFile, LayerWeights, ...).
  TBackpropagationTrainer trainer(*this, TBackpropagationTrainer::TLinkSync::Deferred);
  double errorSum = NoErrorYet;
  std::int32_t correct = 0;
  std::int64_t iteration = 0;  // pattern presentations over all passes
  for (std::int64_t pass = 0; patterns->Count() > correct; ++pass) {
    if (maxPasses > 0 && pass >= maxPasses) {
      result.End = TTrainingEnd::Limit;
      break;
    }
    ReportProgress(correct);
    correct = 0;
    double passError = 0.0;  // sum of |desired - value| over the pass
    const std::int32_t count = patterns->Count();
    for (std::int32_t p = 0; p < count; ++p) {
      const TNeuroPattern* pattern = patterns->Pattern(p);
      const std::int32_t noise = Observer != nullptr ? Observer->TrainingNoise() : 0;
      errorSum = PresentPattern(trainer, *pattern, noise);
      passError += OutputError(*pattern);
      // The winner comes from the values of the forward pass and the error
      // terms the backward pass has just left.
      if (DesiredOutputIndex(pattern) == WinningOutputIndex()) ++correct;
      ++iteration;
      result.Presentations = iteration;
      if (Observer != nullptr) {
        if (Observer->Terminating()) {
          result.End = TTrainingEnd::Stopped;
          result.Terminated = true;
          return result;
        }
        Observer->PatternLearned(p);
        Observer->ProcessMessages();
        // A stop asked for while the last pattern of a pass was processed
        // still lets that pass count as complete.
        if (Observer->StopRequested()) {
          if (p + 1 == count) CompletePass(result, pass, correct, count, passError);
          result.End = TTrainingEnd::Stopped;
          ReportError(errorSum, iteration);
          return result;
        }
      }
    }
    CompletePass(result, pass, correct, count, passError);
    if (iteration % 10 == 0) ReportError(errorSum, iteration);
    if (OnEpoch) {
      TEpochReport report;
      report.Epoch = pass + 1;
      const double cells = static_cast<double>(count) * OutputCount();
      report.MeanAbsError = cells > 0 ? passError / cells : 0.0;
      report.ShareCorrect = count > 0 ? static_cast<double>(correct) / count : 1.0;
      if (OnEpoch(report) && correct < count) {
        result.End = TTrainingEnd::Stopped;
        break;
      }
    }
  }
  ReportError(errorSum, iteration);
  return result;
}

void TOCRNetwork::CompletePass(TOCRTrainingResult& result, std::int64_t pass,
                               std::int32_t correct, std::int32_t count, double passError) {
  result.Passes = pass + 1;
  result.LastPassRecognized = correct;
  if (Observer == nullptr) return;
  TOCREpochReport report;
  report.Epoch = pass + 1;
  report.Recognized = correct;
  report.Patterns = count;
  const double cells = static_cast<double>(count) * OutputCount();
  report.MeanAbsError = cells > 0 ? passError / cells : 0.0;
  report.Presentations = result.Presentations;
  Observer->EpochEnded(report);
}

double TOCRNetwork::OutputError(const TNeuroPattern& pattern) {
  // The output values are those of the forward pass: learning does not
  // recompute them.
  double sum = 0.0;
  for (std::int32_t k = 0; k < OutputCount(); ++k) {
    sum += std::fabs(pattern.GetOutput(k) - OutputNode(k)->GetValue());
  }
  return sum;
}

double TOCRNetwork::PresentPattern(TBackpropagationTrainer& trainer, const TNeuroPattern& pattern,
                                   std::int32_t noisePercent) {
  const std::int32_t inputs = LayerSize(0);
  for (std::int32_t j = 0; j < inputs; ++j) Nodes[j]->SetValue(pattern.GetInput(j));
  AddInputNoise(noisePercent);
  // The error read here is the term the node's previous Learn left behind
  // (the forward pass does not change it).
  double errorSum = 0.0;
  for (std::int32_t k = FirstOutputIndex; k < NodeCount; ++k) {
    errorSum = errorSum + std::fabs(Nodes[k]->GetError());
  }
  // Forward pass, desired outputs into the output nodes, backward pass.
  trainer.TrainOnInputs(pattern);
  return errorSum;
}

double TOCRNetwork::PresentPattern(const TNeuroPattern& pattern, std::int32_t noisePercent) {
  TBackpropagationTrainer trainer(*this);
  return PresentPattern(trainer, pattern, noisePercent);
}

void TOCRNetwork::AddInputNoise(std::int32_t percent) {
  const std::int32_t last = LayerSize(0) - 1;
  std::int64_t n = static_cast<std::int64_t>(last) * percent / 100;
  while (n > 0) {
    const std::int32_t v = RoundEven(RandomRange(0.0, 1.0));
    const std::int32_t k = RoundEven(RandomRange(0.0, last));
    Nodes[k]->SetValue(v == 1 ? 1.0 : 0.0);
    --n;
  }
}

std::int32_t TOCRNetwork::DesiredOutputIndex(const TNeuroPattern* pattern) {
  if (pattern == nullptr) return -1;
  for (std::int32_t k = 0; k < pattern->OutputCount(); ++k) {
    if (pattern->GetOutput(k) == 1.0) return k;
  }
  return -1;
}

std::int32_t TOCRNetwork::WinningOutputIndex() {
  std::int32_t best = -1;
  double bestValue = 0.0;
  double bestError = NoErrorYet;
  for (std::int32_t k = 0; k < OutputCount(); ++k) {
    TCustomNeuroNode* node = OutputNode(k);
    const double v = node->GetValue();
    const double e = node->GetError();
    if (v > bestValue || (v == bestValue && e < bestError)) {
      best = k;
      bestValue = v;
      bestError = e;
    }
  }
  return best;
}

std::vector<TOCROutputRank> TOCRNetwork::RankOutputs(std::int32_t count) {
  struct TEntry {
    TOCROutputRank Rank;
    double Value;  // NaN ranks last, so the order stays a strict one
    double Error;
  };
  constexpr double Infinity = std::numeric_limits<double>::infinity();
  std::vector<TEntry> entries;
  for (std::int32_t k = 0; k < OutputCount(); ++k) {
    TCustomNeuroNode* node = OutputNode(k);
    const double v = node->GetValue();
    const double e = node->GetError();
    entries.push_back({{k, v}, std::isnan(v) ? -Infinity : v, std::isnan(e) ? Infinity : e});
  }
  const auto before = [](const TEntry& a, const TEntry& b) {
    if (a.Value != b.Value) return a.Value > b.Value;
    if (a.Error != b.Error) return a.Error < b.Error;
    return a.Rank.Index < b.Rank.Index;
  };
  const std::size_t kept = std::min<std::size_t>(entries.size(), std::max(count, 0));
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept),
                    entries.end(), before);
  std::vector<TOCROutputRank> ranks;
  for (std::size_t i = 0; i < kept; ++i) ranks.push_back(entries[i].Rank);
  return ranks;
}

std::int32_t TOCRNetwork::CountRecognized(const TNeuroPatterns& patterns) {
  // The forward pass reads the links itself: a trainer's results go into
  // them first.
  CommitLiveCopies();
  CheckPatternShapes(patterns);
  const auto inputs = static_cast<std::size_t>(InputCount());
  const auto outputs = static_cast<std::size_t>(OutputCount());
  const auto count = static_cast<std::size_t>(patterns.Count());
  // All rows in one call: the objects are checked once, not per pattern.
  std::vector<double> rows;
  rows.reserve(count * inputs);
  for (std::size_t p = 0; p < count; ++p) {
    const TNeuroValueArray& values = patterns.Pattern(static_cast<std::int32_t>(p))->InputValues();
    rows.insert(rows.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(inputs));
  }
  std::vector<double> answers(count * outputs);
  ForwardRows(rows, answers);
  std::int32_t recognized = 0;
  for (std::size_t p = 0; p < count && outputs > 0; ++p) {
    const double* row = answers.data() + p * outputs;
    std::size_t best = 0;
    for (std::size_t k = 1; k < outputs; ++k) {
      if (row[k] > row[best]) best = k;
    }
    const std::int32_t desired = DesiredOutputIndex(patterns.Pattern(static_cast<std::int32_t>(p)));
    if (desired >= 0 && static_cast<std::size_t>(desired) == best) ++recognized;
  }
  return recognized;
}

void TOCRNetwork::CheckPatternShapes(const TNeuroPatterns& patterns) {
  const std::int32_t inputs = InputCount();
  const std::int32_t outputs = OutputCount();
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern* pattern = patterns.Pattern(p);
    if (pattern->InputCount() < inputs || pattern->OutputCount() < outputs) {
      throw ENeuroException("Pattern " + std::to_string(p) +
                            " has fewer inputs or desired outputs than the network needs.");
    }
  }
}

void TOCRNetwork::ReportProgress(std::int32_t correct) {
  if (Observer == nullptr) return;
  Observer->SetProgressPosition(correct);
  const std::int64_t position = Observer->ProgressPosition();
  const std::int64_t maximum = Observer->ProgressMaximum();
  // A bar without a range shows 0 % rather than dividing by zero.
  const std::int64_t percent = maximum != 0 ? position * 100 / maximum : 0;
  Observer->SetProgressText("Training progress: " + std::to_string(percent) + "%");
}

void TOCRNetwork::ReportError(double errorSum, std::int64_t iteration) {
  if (Observer == nullptr) return;
  Observer->SetErrorText("AVG Error: " + FormatGeneral(errorSum / OutputCount()) +
                         "  Iteration: " + std::to_string(iteration));
}

}  // namespace lumivex

// OCRNetwork: the backpropagation network glyphlab teaches to recognise the
// 58 characters of codes 65 to 122, and the observer through which its
// training reports to a window. Nothing here needs a window toolkit: the
// window (or a console tool, or a test) implements TOCRObserver.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroBP.h"
#include "NeuroBPTrainer.h"
#include "NeuroPattern.h"

namespace lumivex {

// What one epoch (a complete training pass) did, as training reports it to
// the window; the library's TEpochReport, which OnEpoch hears, has the
// share where this has the counts.
struct TOCREpochReport {
  std::int64_t Epoch = 0;          // 1 for the first pass of this training
  std::int32_t Recognized = 0;     // patterns recognised as their own character
  std::int32_t Patterns = 0;       // patterns presented in the pass
  // Mean over the pass's patterns and the output nodes of
  // |desired output - computed value| (the values of the forward pass,
  // noise included); 0 for a pass without patterns or outputs.
  double MeanAbsError = 0.0;
  std::int64_t Presentations = 0;  // over all passes so far
};

struct TOCRTrainingResult {
  // Why training ended: Converged when a pass recognised every pattern,
  // Limit when the pass limit came first, Stopped when the observer asked
  // to stop (after the current pattern) or the application is ending.
  TTrainingEnd End = TTrainingEnd::Converged;
  // Stopped because the application is ending.
  bool Terminated = false;
  std::int64_t Passes = 0;         // complete passes
  // What the last complete pass recognised; -1 when no pass completed.
  std::int32_t LastPassRecognized = -1;
  std::int64_t Presentations = 0;  // including those of an unfinished pass
};

// One output in a ranking of the outputs by value.
struct TOCROutputRank {
  std::int32_t Index = -1;
  double Value = 0.0;
};

// What training reads from and writes to the window, in the order Train
// uses it. Every call happens on the training thread (the only thread).
class TOCRObserver {
 public:
  virtual ~TOCRObserver() = default;

  // The training-noise setting in percent (0 to 100), read before every
  // pattern.
  virtual std::int32_t TrainingNoise() = 0;
  // The progress bar: its position is set before every pass and read back
  // (the bar keeps it within its range); its maximum is read.
  virtual void SetProgressPosition(std::int32_t position) = 0;
  virtual std::int32_t ProgressPosition() = 0;
  virtual std::int32_t ProgressMaximum() = 0;
  // "Training progress: N%", set before every pass.
  virtual void SetProgressText(const std::string& text) = 0;
  // "AVG Error: e  Iteration: n", set after some passes and at the end.
  virtual void SetErrorText(const std::string& text) = 0;
  // Whether the application has been asked to end; asked after every
  // pattern, and training returns at once when it has.
  virtual bool Terminating() = 0;
  // Pattern index (of the pass's set) has just been learned; called after
  // every pattern, once Terminating has said no, before ProcessMessages.
  // The node objects hold the step's values and error terms.
  virtual void PatternLearned(std::int32_t index) { (void)index; }
  // Handles whatever the user did meanwhile; called after every pattern.
  // The node objects are exact here; the link objects are brought up to
  // date by the first of the network's own operations a handler calls
  // (Compute, SaveToFile, LayerWeights, ...): a handler reads the links,
  // by name or through their getters, only after one of those.
  virtual void ProcessMessages() = 0;
  // Whether the user asked training to stop; asked after every pattern,
  // once pending messages have been processed. Training then ends with the
  // network as it has learned so far.
  virtual bool StopRequested() { return false; }
  // Called after every complete pass, before the error label's update.
  virtual void EpochEnded(const TOCREpochReport& report) { (void)report; }
};

// The character network: layers 100, 79, 58 as glyphlab's window builds
// it (any shape works). Topology, nodes, learning rule and file form are the
// backpropagation network's; only training differs: it adds noise to the
// inputs of every pattern, reports to the observer and stops after the
// first pass that recognises every pattern as its own character.
class TOCRNetwork : public TBackpropagationNetwork {
 public:
  // Empty (used by loading).
  TOCRNetwork() = default;
  TOCRNetwork(std::int32_t layerCount, double learningRate, double momentum,
              std::span<const std::int32_t> layerSizes)
      : TBackpropagationNetwork(layerCount, learningRate, momentum, layerSizes) {}
  TOCRNetwork(std::int32_t layerCount, double learningRate, double momentum,
              std::initializer_list<std::int32_t> layerSizes)
      : TBackpropagationNetwork(layerCount, learningRate, momentum, layerSizes) {}
  const char* ClassName() const override { return "TOCRNetwork"; }

  // An OCR network read from a plain backpropagation network file (kind 1).
  static std::unique_ptr<TOCRNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TOCRNetwork>(name);
  }

  // Trains until a pass recognises every pattern, or until the observer
  // says the application is terminating; no bound (see TrainBounded).
  void Train(TNeuroPatterns* patterns) override;

  // Train with at most maxPasses passes (0: no bound): TrainPasses's end
  // and complete passes. Raises ENeuroException, before any weight changes,
  // when a pattern has fewer inputs or desired outputs than the network
  // needs.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxPasses) override;
  // The same with an observer for this call alone (the library's).
  using TBackpropagationNetwork::TrainBounded;

  // TrainBounded, telling why and when training ended. A null pattern set
  // ends at once as Converged with no pass.
  TOCRTrainingResult TrainPasses(TNeuroPatterns* patterns, std::int64_t maxPasses);

  // One training presentation of a pattern: its inputs into the input
  // nodes, noisePercent % input noise, the forward pass, the error sum and
  // the desired outputs into the output nodes, the backward pass. Returns
  // the sum of |Error| of the output nodes as they stood before the desired
  // outputs replaced them. The pattern must have InputCount inputs and
  // OutputCount desired outputs. The trainer (of this network) does the
  // forward and backward pass; the second form makes its own.
  double PresentPattern(TBackpropagationTrainer& trainer, const TNeuroPattern& pattern,
                        std::int32_t noisePercent);
  double PresentPattern(const TNeuroPattern& pattern, std::int32_t noisePercent);

  // Overwrites ((InputCount - 1) x percent) div 100 randomly drawn input
  // values with 0.0 or 1.0 (the same input may be drawn twice).
  void AddInputNoise(std::int32_t percent);

  // The index of the first desired output equal to 1.0, or -1 (also for a
  // null pattern).
  static std::int32_t DesiredOutputIndex(const TNeuroPattern* pattern);

  // The output node with the greatest value; among equal values the one
  // with the smaller error term, then the first. -1 when no output's value
  // is above 0.0 (never, with logistic outputs, unless there are none).
  std::int32_t WinningOutputIndex();

  // The count outputs (fewer when the network has fewer) with the greatest
  // values, best first, ranked as WinningOutputIndex ranks them: greater
  // value, then smaller error term, then lower index.
  std::vector<TOCROutputRank> RankOutputs(std::int32_t count);

  // How many of patterns the network recognises as their own character
  // (the largest output, the first of equals, against DesiredOutputIndex),
  // each from its inputs alone, without noise, by the forward pass that
  // changes nothing (ForwardRows, the bits of Compute). Commits a trainer
  // that is stepping, so an observer may call it between two patterns or
  // passes. Raises ENeuroException, before anything is computed, when a
  // pattern has fewer inputs or desired outputs than the network needs;
  // otherwise what ForwardRows raises.
  std::int32_t CountRecognized(const TNeuroPatterns& patterns);

  // The character an answer stands for: code 65 + index (64 for -1).
  static char AnswerCharacter(std::int32_t winningIndex) {
    return static_cast<char>(65 + winningIndex);
  }

  // Where training reports to; not owned, may be null (then there is no
  // noise, no report and no early end).
  TOCRObserver* Observer = nullptr;

 private:
  void CheckPatternShapes(const TNeuroPatterns& patterns);
  void ReportProgress(std::int32_t correct);
  void CompletePass(TOCRTrainingResult& result, std::int64_t pass, std::int32_t correct,
                    std::int32_t count, double passError);
  // Sum over the outputs of |desired output - value|.
  double OutputError(const TNeuroPattern& pattern);
  void ReportError(double errorSum, std::int64_t iteration);
};

}  // namespace lumivex

/// \file
/// NeuroBPTrainer: online training of a backpropagation network one pattern
/// at a time, for callers that need control between two patterns (the OCR
/// network reads its window after each one). TBackpropagationNetwork::Train
/// runs on it too.
///
/// Each step does what the network's Train does for one pattern: compute
/// every non-input node in index order, store the desired outputs in the
/// output nodes' Error, let every non-input node learn from the last to the
/// first, and test the outputs against the network's Tolerance (0.2 unless set).
///
/// Two paths give the same results bit for bit. The general path calls the
/// virtual operations of the node and link objects, as the network's
/// description has it. The fast path runs when the network's objects are
/// exactly the library's own classes joined as BuildTopology joins them: it
/// works on the network's flat copy of its state (NeuroBPFlat.h), with
/// arithmetic (vectorised, or one double at a time for the smallest layers)
/// that takes every sum in the objects' order, and writes the results into
/// the objects as the trainer's mode says. A node or link of any other class
/// (a subclass that overrides a virtual operation, say) sends the network
/// down the general path; the network's own class does not matter.
///
/// The fast path keeps its copy of the state for as long as the trainer
/// steps: from its first step until Commit(), its destruction, or any of the
/// network's own operations (Compute, Learn, Train and TrainBounded,
/// SaveToStream and SaveToFile, LoadFromStream, BuildTopology,
/// RandomizeWeights, LayerWeights and SetLayerWeights, Describe, EpochDone),
/// each of which commits it first. The const Forward cannot: commit before
/// it. Commit writes every result
/// into the node and link objects and forgets the copy, so the next step
/// reads the objects again and a field written by name in between counts.
/// Between two steps without a commit, the node objects hold the step's
/// values and errors (default mode) but the link objects lag: read or write
/// links by name, or through their getters and setters, only after a
/// commit. Nothing of this is shared beyond the one network.
///
/// A training loop with a window between patterns, as the OCR network's:
///
/// \code
///   TBackpropagationTrainer trainer(network);
///   for each pattern p:
///     set the input nodes from p (SetValue) and add noise to them;
///     read the output nodes' errors (the error terms of the last step);
///     trainer.TrainOnInputs(*p);   // compute, desired outputs, learn
///     read the output nodes' values and errors; let the window run
/// \endcode
///
/// The window may compute, save or train the network between two steps:
/// those operations commit the copy first.
#pragma once

#include "NeuroBP.h"
#include "NeuroPattern.h"

// The trainer comes with the network it steps (NeuroBP.h, included above);
// the network's header does not include this one.

namespace lumivex {

class TBackpropagationFlatState;
enum class TBackpropagationCommit;

/// Steps a backpropagation network through training one pattern (or one
/// run of epochs) at a time, on the fast path when it applies (see the
/// module's page, NeuroBPTrainer.h).
/// Holds the network by reference and owns none of it; like the network,
/// it is used by one thread at a time. It registers with the network while
/// it lives (TCustomNeuroNetwork::TLiveCopy), and the network commits it
/// before each of its own operations.
///
/// A trainer must not outlive its network. When the network goes first, the
/// trainer is cut off: it writes nothing more into the freed objects, and
/// every call that would step raises ENeuroException "The trainer's network
/// no longer exists.".
class TBackpropagationTrainer : private TCustomNeuroNetwork::TLiveCopy {
 public:
  /// When the objects receive the results of a fast step. The general path
  /// works on the objects themselves.
  enum class TLinkSync {
    /// Nodes and links after every step, and each step reads them again:
    /// every field always holds exactly what the virtual evaluation would
    /// have left, and a field written directly between two steps counts,
    /// as on the general path. Each step then reads and writes every link
    /// object, which on a large network costs several times the step itself.
    EveryStep,
    /// The default. Node objects (values, errors) after every step; link
    /// objects at the next commit (Commit(), the trainer's end, or one of
    /// the network's own operations).
    Deferred,
    /// For loops that look at nothing between two steps: node objects too
    /// wait for the next commit.
    Unattended,
  };

  /// Commits any other trainer stepping on network first.
  explicit TBackpropagationTrainer(TBackpropagationNetwork& network,
                                   TLinkSync linkSync = TLinkSync::Deferred);
  /// Commits: the node and link objects hold every result.
  ~TBackpropagationTrainer();
  TBackpropagationTrainer(const TBackpropagationTrainer&) = delete;
  TBackpropagationTrainer& operator=(const TBackpropagationTrainer&) = delete;

  /// One training step on pattern: sets the input nodes from its inputs,
  /// then trains as TrainOnInputs. Returns whether every output was within
  /// Tolerance of its desired value (the values computed before learning; a NaN
  /// fails). Raises ENeuroException, changing nothing, when the pattern has
  /// fewer inputs or desired outputs than the network needs.
  bool TrainPattern(const TNeuroPattern& pattern);
  /// One training step from the values the input nodes hold now (set them,
  /// add noise, ...), towards the desired outputs of pattern; its inputs are
  /// not read. Same result and errors as TrainPattern.
  bool TrainOnInputs(const TNeuroPattern& pattern);

  /// Training by epochs, as the network's TrainBounded: at most maxEpochs
  /// epochs (0: no bound) over every pattern in order, until one passes
  /// every pattern, the network's OnEpoch observer (called after every
  /// epoch when set) asks to stop, or the bound is reached; returns which,
  /// and the epochs run. Raises ENeuroException, before any weight changes,
  /// when a pattern has fewer inputs or desired outputs than the network
  /// needs or a value that is not a finite number. The objects follow the
  /// trainer's mode, with the node objects written once at the end of the
  /// call rather than after each step; the observer sees them (and the
  /// link objects) only through what it is passed. The network's
  /// TrainBounded is this call on a trainer of its own, committed before
  /// it returns.
  TTrainingResult TrainEpochs(TNeuroPatterns* patterns, std::int64_t maxEpochs);
  /// The same, reporting to observer for this call alone in place of the
  /// network's OnEpoch, which is as it was when the call returns or raises.
  TTrainingResult TrainEpochs(TNeuroPatterns* patterns, std::int64_t maxEpochs, TEpochObserver observer);

  /// Writes everything the steps so far have computed into the node and
  /// link objects, and forgets the copy: the next step reads the objects
  /// again, so fields written by name in between count.
  void Commit() override;

  /// Whether the fast path applies now (checks the objects when they may
  /// have changed).
  bool FastPath();
  /// "general", or the name of the kernel ("avx512", "avx2", "sse2", or
  /// "scalar" for the smallest layers).
  const char* PathName();
  /// The mode given at construction.
  TLinkSync Mode() const { return LinkSync; }

  // --- Extra methods (for testing) ---
  /// Whether the link objects lag behind the fast path's copy while the
  /// node objects hold the latest step (Deferred between two steps).
  bool TEST_LinksAhead();

 private:
  /// The network's copy; raises ENeuroException once the trainer is cut off.
  TBackpropagationFlatState& Flat();
  void CheckPattern(const TNeuroPattern& pattern, bool inputsNeeded, bool fast);
  /// What the objects get when one of the trainer's operations ends.
  TBackpropagationCommit AfterStep() const;
  bool GeneralStep(const TNeuroPattern& pattern);
  double OutputAbsError(const TNeuroPattern& pattern);

  TBackpropagationNetwork* Network;
  TBackpropagationFlatState* FlatState;
  TLinkSync LinkSync;
};

}  // namespace lumivex

// NeuroBPTrainer: online training of a backpropagation network one pattern
// at a time, for callers that need control between two patterns (the OCR
// network reads its window after each one). TBackpropagationNetwork::Train
// runs on it too.
//
// Each step does what the network's Train does for one pattern: compute
// every non-input node in index order, store the desired outputs in the
// output nodes' Error, let every non-input node learn from the last to the
// first, and test the outputs against the tolerance 0.2.
//
// Two paths give the same results bit for bit. The general path calls the
// virtual operations of the node and link objects, as the network's
// description has it. The fast path runs when the network's objects are
// exactly the library's own classes joined as BuildTopology joins them
// (checked whenever the trainer reads the objects: at its start and after
// anything has settled it): it copies the weights into flat arrays, runs
// arithmetic (vectorised, or one double at a time for the smallest layers)
// that takes every sum in the objects' order, and writes the results back
// into the objects. A node or link of any other
// class (a subclass that overrides a virtual operation, say) sends the
// network down the general path; the network's own class does not matter.
//
// A training loop with a window between patterns, as the OCR network's:
//
//   TBackpropagationTrainer trainer(network, TBackpropagationTrainer::TLinkSync::Deferred);
//   for each pattern p:
//     set the input nodes from p (SetValue) and add noise to them;
//     read the output nodes' errors (the error terms of the last step);
//     trainer.TrainOnInputs(*p);   // compute, desired outputs, learn
//     read the output nodes' values and errors; let the window run
//
// The window may compute, save or train the network between two steps:
// those operations settle the trainer first.
#pragma once

#include <memory>

#include "NeuroPattern.h"

namespace lumivex {

class TBackpropagationNetwork;

class TBackpropagationTrainer {
 public:
  // When the link objects receive the weights and last deltas of a fast
  // step. The node objects (values, errors) receive theirs after every step
  // either way, and the general path works on the objects themselves.
  enum class TLinkSync {
    // After every step: the link objects always hold exactly what the
    // virtual evaluation would have left, and a link changed directly
    // between two steps counts in the next one. Each step then reads and
    // writes every link object, which on a large network costs several
    // times the step itself (100-79-58: about ten times).
    EveryStep,
    // The link objects may lag behind until Synchronize(), the trainer's
    // end, or any operation of the network itself that reads or changes
    // links: Compute, Learn, SaveToStream (and SaveToFile), LoadFromStream,
    // BuildTopology, Describe (and DescribeToString), EpochDone, Train,
    // TrainBounded, or another trainer of the network. Those settle the
    // trainer first; it reads the objects again at its next step. Between
    // two steps, read or change a link object directly only after
    // Synchronize().
    Deferred,
  };

  // The network must outlive the trainer. Settles any other trainer of the
  // network.
  explicit TBackpropagationTrainer(TBackpropagationNetwork& network,
                                   TLinkSync linkSync = TLinkSync::EveryStep);
  // Synchronizes: the objects hold every result.
  ~TBackpropagationTrainer();
  TBackpropagationTrainer(const TBackpropagationTrainer&) = delete;
  TBackpropagationTrainer& operator=(const TBackpropagationTrainer&) = delete;

  // One training step on pattern: sets the input nodes from its inputs,
  // then trains as TrainOnInputs. Returns whether every output was within
  // 0.2 of its desired value (the values computed before learning; a NaN
  // fails). Raises ENeuroException, changing nothing, when the pattern has
  // fewer inputs or desired outputs than the network needs.
  bool TrainPattern(const TNeuroPattern& pattern);
  // One training step from the values the input nodes hold now (set them,
  // add noise, ...), towards the desired outputs of pattern; its inputs are
  // not read. Same result and errors as TrainPattern.
  bool TrainOnInputs(const TNeuroPattern& pattern);

  // Writes everything the steps so far have computed into the node and
  // link objects; the next step reads the objects again, so changes made
  // to them in between count.
  void Synchronize();

  // Whether the fast path is in use (decided at the start and again after
  // the network's own operations have settled the trainer).
  bool FastPath() const { return Fast; }
  // "general", or the name of the kernel ("avx512", "avx2", "sse2", or
  // "scalar" for the smallest layers).
  const char* PathName() const;

 private:
  friend class TBackpropagationNetwork;
  struct TFlat;
  struct TFlatDeleter {
    void operator()(TFlat* flat) const;
  };
  using TFlatPointer = std::unique_ptr<TFlat, TFlatDeleter>;

  void CheckPattern(const TNeuroPattern& pattern, bool inputsNeeded);
  // TrainPattern for a pattern already known to be large enough.
  bool TrainCheckedPattern(const TNeuroPattern& pattern);
  bool GeneralStep(const TNeuroPattern& pattern);
  bool FastStep(const TNeuroPattern& pattern, bool inputsFromPattern);
  // Decides the path and, for the fast one, copies the objects' state into
  // the flat arrays and becomes the network's active trainer.
  void Prepare();
  // Called by the network before its own operations run; detach when the
  // network is being destroyed (nothing may be written to it any more).
  void Settle(bool detach);

  TBackpropagationNetwork* Network;
  TLinkSync LinkSync;
  // Train's own trainer: nothing can look at the nodes between its steps,
  // so they are written only at the end, and the links at the end are the
  // link objects its start found.
  bool NodesEachStep = true;
  bool Fast = false;
  // The flat arrays must be read again from the objects before the next
  // fast step.
  bool Stale = true;
  TFlatPointer Flat;
};

}  // namespace lumivex

// The network the trainer works on. Included last: the network keeps a
// trainer's arrays between two trainers, so NeuroBP.h needs the class above.
#include "NeuroBP.h"

// NeuroBPFlat: the flat copy of a backpropagation network's state that the
// training fast path works on, and the only owner of it. Not part of the
// public interface: the network owns one (made on first use, its arrays
// kept for the next call) and its trainers (NeuroBPTrainer.h) step through
// it.
//
// Capture checks (CheckJoins, below) that the network's objects are exactly
// the library's own classes joined as BuildTopology joins them and copies
// rates, momenta, weights and last deltas into arrays laid out for the
// kernel (NeuroBPKernel.h); Step runs one training step on them; Settle
// writes what the steps computed back into the node and link objects. One
// value, TFlatSync, says which side holds the latest state.
//
// The copy belongs to the training under way: a training call captures the
// objects at its start and commits (settles, then forgets the copy) before
// it returns; a trainer keeps it from its first step until it commits. So
// the objects are the reference whenever no trainer is stepping, and a
// field written by name before a call is what that call trains from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "NeuroBPKernel.h"
#include "NeuroCustom.h"

namespace lumivex {

class TBackpropagationNetwork;

// What a path reads of a network's links: the forward pass each node's
// in-links and their sources; training also each link's destination and
// each middle node's out-links (its error term sums over them in order).
enum class TBackpropagationReader { Forward, Training };

// How a network's objects compare with what BuildTopology builds.
enum class TBackpropagationJoins {
  // Exactly the library's classes (TInputNeuroNode, TBackpropagationMiddleNode,
  // TBackpropagationOutputNode, TBackpropagationLink), joined as
  // BuildTopology joins them, in everything the reader reads.
  AsBuilt,
  // LayerCount, Layers, NodeCount, the node array, FirstMiddleIndex and
  // FirstOutputIndex do not describe one another.
  TableDisagrees,
  // A node or link of another class (a subclass included), or joined
  // otherwise: each node's in-links are one from every node of the layer
  // before, in order (for training: each ending at that node, and each
  // middle node's out-links the next layer's in-links from it, in order).
  OtherObjects,
};

// The one answer, for every path that reads the fields as plain data (the
// const Forward, the training fast path's capture). Reads only; defined
// beside BuildTopology (NeuroBP.cpp).
TBackpropagationJoins CheckJoins(const TBackpropagationNetwork& network,
                                 TBackpropagationReader reader);

class TBackpropagationFlatState final {
 public:
  // Which side holds the latest state.
  enum class TFlatSync {
    // Nothing captured (or the copy was committed and forgotten): the next
    // step captures the objects.
    ObjectsAhead,
    // The objects are not the library's own classes joined as BuildTopology
    // joins them (or there was no room for the copy): training goes through
    // them until the next commit, after which the next step looks again.
    ObjectsOnly,
    // Both hold the same.
    InSync,
    // The node objects are current; the link objects lag behind.
    LinksAhead,
    // Neither the node nor the link objects hold the latest step's results.
    FlatAhead,
  };

  // What a step writes into the objects before it returns.
  enum class TStepWrite {
    Nothing,        // everything waits for Settle
    Nodes,          // values and errors of every node; the links wait
    // Everything, and the next step reads the objects again: exact after
    // each step even for fields read or written directly.
    NodesAndLinks,
  };

  explicit TBackpropagationFlatState(TBackpropagationNetwork& network);
  TBackpropagationFlatState(const TBackpropagationFlatState&) = delete;
  TBackpropagationFlatState& operator=(const TBackpropagationFlatState&) = delete;

  // Captures the objects unless the copy already holds the training under
  // way. Returns whether the fast path applies (false: train through the
  // objects).
  bool Ready();
  // One training step on the copy; Ready() has just returned true. inputs:
  // the pattern's inputs, or null to take the input nodes' values. Returns
  // whether every output was within tolerance of its desired value.
  bool Step(const double* inputs, const double* desired, double tolerance, TStepWrite write);
  // Writes whatever the copy is ahead with into the objects.
  void Settle();
  // Writes the node objects only, when they lag behind.
  void SettleNodes();
  // Settles, then forgets the copy: the next step captures the objects
  // again, with whatever was written into them meanwhile.
  void Commit();
  // Sum over the output nodes, in order, of |desired - value| for the
  // values of the last step's forward pass.
  double OutputAbsError(const double* desired) const;

  TFlatSync Sync() const { return State; }
  // The kernel's name ("avx512", "avx2", "sse2", "scalar").
  const char* KernelName() const;
  // The layer sizes of the copy (valid while Ready() holds).
  std::int32_t InputCount() const { return Shape.front(); }
  std::int32_t OutputCount() const { return Shape.back(); }
  // Expires when the copy (and its network) is destroyed.
  std::weak_ptr<const void> Liveness() const { return Alive; }

 private:
  bool Capture();
  bool Allocate(const std::vector<std::int32_t>& shape);
  void Gather();
  void WriteNodes();
  void WriteLinks();

  TBackpropagationNetwork& Network;
  TFlatSync State = TFlatSync::ObjectsAhead;
  std::shared_ptr<const void> Alive;

  const bpkernel::TKernel* Kernel = nullptr;
  std::vector<std::int32_t> Shape;  // the layer sizes the arrays are made for
  std::vector<std::int32_t> Start;  // index in Nodes of each layer's first node
  std::vector<double> Storage;
  std::vector<bpkernel::TLayer> Layers;
  std::vector<bpkernel::TWeights> Weights;
  // The link objects the capture found, laid out as the weights (one block
  // per matrix, from LinkStart[c]): the out-links are compared with them,
  // and Settle writes through them.
  std::vector<TCustomNeuroLink*> Cells;
  std::vector<std::size_t> LinkStart;
  bpkernel::TState Arrays;
};

}  // namespace lumivex

// NeuroBPFlat: the flat copy of a backpropagation network's state that the
// training fast path works on, and the only owner of it. Not part of the
// public interface: the network owns one (made on first use, its arrays
// kept for the next call) and its trainers (NeuroBPTrainer.h) step through
// it.
//
// Capture checks (CheckJoins, below) that the network's objects are exactly
// the library's own classes joined as BuildTopology joins them and copies
// rates, momenta, weights and last deltas into arrays laid out for the
// kernel (NeuroBPKernel.h); Step runs one training step on them; Commit
// writes what the steps computed back into the node and link objects. One
// flag says whether the copy is ahead of the objects.
//
// The copy belongs to the training under way: each operation of a trainer
// enters it through one TFlatOperation (NeuroFlatOperation.h), which
// captures on entry (unless the copy is ahead) and commits on exit what the
// trainer's mode says; a trainer keeps the copy ahead from its first step
// until it commits everything (its Commit, its end, or the network's own
// operations). So the objects are the reference whenever no trainer is
// stepping, and a field written by name before a call is what that call
// trains from.
#pragma once

#include <cstdint>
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

// Where the training capture puts what it reads: the link from node a of
// layer l - 1 to node b of layer l at a x Weights[l - 1].Stride + b of that
// matrix's Weight and LastDelta, and its address there in Cells, from
// LinkStart[l - 1].
struct TBackpropagationGather {
  const bpkernel::TWeights* Weights;
  const TCustomNeuroLink** Cells;
  const std::size_t* LinkStart;
  // The caller has just found LayerTableAgrees: the check need not again.
  bool TableAgrees = false;
};

// CheckJoins for training, copying every link into `into` as it passes
// (valid only when it answers AsBuilt): the capture reads the links once.
// The arrays must be made for the layer table, which LayerTableAgrees has
// found to describe the nodes.
TBackpropagationJoins CheckJoins(const TBackpropagationNetwork& network,
                                 const TBackpropagationGather& into);
// The layer-table part of CheckJoins: LayerCount, Layers, NodeCount, the
// node array, FirstMiddleIndex and FirstOutputIndex describe one another.
bool LayerTableAgrees(const TBackpropagationNetwork& network);

// What a commit writes into the objects.
enum class TBackpropagationCommit {
  Nothing,
  // The node objects (values, errors), when they lag behind; the links stay
  // ahead.
  Nodes,
  // Whatever the copy is ahead with, and the copy is forgotten: the next
  // capture reads the objects again, with whatever was written into them
  // meanwhile.
  Everything,
};

class TBackpropagationFlatState final {
 public:
  explicit TBackpropagationFlatState(TBackpropagationNetwork& network);
  TBackpropagationFlatState(const TBackpropagationFlatState&) = delete;
  TBackpropagationFlatState& operator=(const TBackpropagationFlatState&) = delete;

  // For an operation after which the objects get `after` (Commit()): true
  // when the copy holds the training under way (it is ahead), or the
  // objects were captured now; false: train through the objects, which are
  // then the only state (nothing is kept: the next step looks again).
  bool Capture(TBackpropagationCommit after);
  // Writes what the operation's capture said.
  void Commit() { Commit(After); }
  void Commit(TBackpropagationCommit what);
  // One training step on the copy; Capture has just returned true. inputs:
  // the pattern's inputs, or null to take the input nodes' values. Returns
  // whether every output was within tolerance of its desired value. The
  // copy is then ahead of the node and link objects alike.
  bool Step(const double* inputs, const double* desired, double tolerance);
  // Sum over the output nodes, in order, of |desired - value| for the
  // values of the last step's forward pass.
  double OutputAbsError(const double* desired) const;

  // Whether the copy is ahead of the objects: the link objects lack the
  // steps' results (and the node objects too, when NodesAhead).
  bool Ahead() const { return CopyAhead; }
  bool NodesAhead() const { return CopyAhead && NodesBehind; }
  // The kernel's name ("avx512", "avx2", "sse2", "scalar"); valid while
  // the capture holds.
  const char* KernelName() const;
  // The layer sizes of the copy (valid while the capture holds).
  std::int32_t InputCount() const { return Shape.front(); }
  std::int32_t OutputCount() const { return Shape.back(); }

 private:
  // The capture's check and copy of the objects.
  bool Read();
  bool Allocate(const std::vector<std::int32_t>& shape);
  void Gather();
  void WriteNodes();
  void WriteLinks();

  TBackpropagationNetwork& Network;
  // The one "copy ahead" flag: the arrays hold the training under way, and
  // the link objects lack its results. NodesBehind: the node objects lack
  // the latest step's values and errors too (read only while CopyAhead).
  bool CopyAhead = false;
  bool NodesBehind = false;
  // What the operation under way commits when it ends.
  TBackpropagationCommit After = TBackpropagationCommit::Nothing;

  const bpkernel::TKernel* Kernel = nullptr;
  std::vector<std::int32_t> Shape;  // the layer sizes the arrays are made for
  std::vector<std::int32_t> Start;  // index in Nodes of each layer's first node
  std::vector<double> Storage;
  std::vector<bpkernel::TLayer> Layers;
  std::vector<bpkernel::TWeights> Weights;
  // The link objects the capture found, laid out as the weights (one block
  // per matrix, from LinkStart[c]), which Commit writes through.
  std::vector<const TCustomNeuroLink*> Cells;
  std::vector<std::size_t> LinkStart;
  bpkernel::TState Arrays;
};

}  // namespace lumivex

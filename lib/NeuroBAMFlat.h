// NeuroBAMFlat: a BAM network's learning, recall and recall error on flat
// arrays. Used by TBidirectionalAssociativeMemoryNetwork when the network,
// its nodes and its links are exactly the library's own classes, joined as
// BuildTopology joins them; every other network goes through the virtual
// calls. Results are bit for bit those of the virtual-call path: every sum
// is taken in the objects' order.
//
// The objects stay the reference: every operation captures them afresh
// (weights, node values) and settles what it changed before it returns, so
// anything written to a node or link between two operations counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class TBidirectionalAssociativeMemoryNetwork;
class TCustomNeuroLink;
class TCustomNeuroNode;
class TNeuroPattern;

class TBidirectionalAssociativeMemoryFlatState {
 public:
  // Which side holds the latest values. ObjectsAhead: nothing captured, or
  // the objects may have changed since; InSync: both hold the same;
  // FlatAhead: an operation has moved the arrays, the objects wait for
  // Settle.
  enum class TFlatSync { InSync, FlatAhead, ObjectsAhead };

  // Copies weights and node state in. Returns false, capturing nothing,
  // unless the network, its nodes and links are exactly the library's
  // classes joined as BuildTopology joins them.
  bool Capture(TBidirectionalAssociativeMemoryNetwork& network);

  // The network's operations on the arrays (Capture first).
  // SetInputs: the pattern's inputs and outputs into the two layers.
  void SetInputs(const TNeuroPattern& pattern);
  // Learn: w(i, j) += x_i y_j.
  void Learn();
  // Unlearn: the outputs negated, then Learn.
  void Unlearn();
  // GetError: the recall error of the current state.
  double Error() const;
  // Compute: passes (outputs from inputs, then inputs from outputs) until
  // a pass after the first changes nothing.
  void Recall();

  // Writes what the operations changed back into the captured network's
  // objects: weights when `weights`, and every node's Value, Error and
  // PrevValue.
  void Settle(TBidirectionalAssociativeMemoryNetwork& network, bool weights);

  TFlatSync Sync() const { return State; }

 private:
  void Pass();
  bool Stable() const;

  TFlatSync State = TFlatSync::ObjectsAhead;
  std::int32_t N = 0;  // inputs
  std::int32_t M = 0;  // outputs
  // w(i, j) at [i x M + j], the order of the network's Links.
  std::vector<double> W;
  std::vector<double> Captured;  // W as captured, to settle only what moved
  // Input layer: Value, Error (the presented input), PrevValue.
  std::vector<double> X, XError, PrevX;
  // Output layer: Value (Error always equals it), PrevValue.
  std::vector<double> Y, PrevY;
  // Output nodes whose Error differs from Value until something sets both.
  std::vector<double> YError;
  std::vector<double> Net;  // scratch
  // Scratch of Capture: the output nodes and a walk through each one's
  // in-links.
  std::vector<const TCustomNeuroNode*> Outputs;
  std::vector<std::vector<TCustomNeuroLink*>::const_iterator> InLinks;
};

}  // namespace lumivex

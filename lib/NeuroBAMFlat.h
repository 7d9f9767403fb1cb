// NeuroBAMFlat: a BAM network's learning, recall and recall error on flat
// arrays. Used by TBidirectionalAssociativeMemoryNetwork when the network,
// its nodes and its links are exactly the library's own classes, joined as
// BuildTopology joins them; every other network goes through the virtual
// calls. Results are bit for bit those of the virtual-call path: every sum
// is taken in the objects' order, or, where every term and partial sum is
// a whole number the doubles hold exactly (as with the +1/-1 pairs a BAM
// is made for), in an order that cannot give another number.
//
// The objects stay the reference: every operation of the network enters
// its copy through one TFlatOperation (NeuroFlatOperation.h), which
// captures the objects afresh (weights, node values) and commits what the
// operation changed before it returns, so anything written to a node or
// link between two operations counts. The tries of a BAM system (a pair
// learned, tested and unlearned; a query recalled, on every member) present
// every node a value first and so read nothing of the objects but their
// weights and their joins: within one call of the system (its Train), a
// member's copy is kept from one try to the next (TBAMMemberCopies); each
// call of the system begins by reading every member afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumivex {

class TBidirectionalAssociativeMemoryNetwork;
class TCustomNeuroLink;
class TCustomNeuroLinkIterator;
class TCustomNeuroNode;
class TNeuroPattern;

// Recall repeats its passes until one changes nothing, which a network with
// finite weights reaches; with a weight that is not a finite number (a
// damaged file) the layers can instead cycle through the same states for
// ever. This watch recognises a state already seen (Brent's method: one
// saved state, saved again at every power of two passes), so that recall
// ends there. Both recall paths feed it the same values, in node order.
class TRecallCycle {
 public:
  // Whether `values` (every node's value after a pass) repeats a state of
  // an earlier pass of this recall, bit for bit.
  bool Repeats(const std::vector<double>& values);

 private:
  std::vector<double> Saved;
  std::int64_t Power = 1;
  std::int64_t Steps = 0;
};

// What a capture reads of the objects.
enum class TBAMCapture {
  // Weights and every node's Value, Error and PrevValue.
  Everything,
  // For an operation that presents a value to every node before it reads
  // one: a copy still level with this network's objects (committed, and
  // nothing but the copy's own operations between) is kept as it is.
  // Only the member copies of a BAM system ask for it, within one call.
  KeepWeights,
  // For a network of exactly the library's class that its BuildTopology
  // has just built and nothing has touched since: every weight and node
  // field 0, as the constructors leave them, without walking the objects.
  JustBuilt,
};

class TBidirectionalAssociativeMemoryFlatState {
 public:
  // Whether the network, its nodes and links are exactly the library's
  // classes joined as BuildTopology joins them. Reads only.
  static bool Applies(const TBidirectionalAssociativeMemoryNetwork& network);
  // Brings the copy level with the network's objects, as `what` says.
  // False, capturing nothing, unless Applies holds.
  bool Capture(TBidirectionalAssociativeMemoryNetwork& network,
               TBAMCapture what = TBAMCapture::Everything);
  // Writes what the operations since the capture changed (weights whose
  // bits moved, node values and errors, previous values) into the captured
  // network's objects; the copy is then level with them.
  void Commit();

  // The network's operations on the arrays (Capture first).
  // SetInputs: the pattern's inputs and outputs into the two layers.
  void SetInputs(const TNeuroPattern& pattern);
  // Learn: w(i, j) += x_i y_j.
  void Learn();
  // Unlearn: the outputs negated, then Learn.
  void Unlearn();
  // A BAM system's try: SetInputs, Learn, and Unlearn unless Error is then
  // 0. Returns whether the pair was kept (Error 0). Where every step is
  // exact, the error after learning is worked out without learning, and a
  // pair refused leaves the weights alone (Learn and Unlearn would give
  // back the same bits).
  bool TryPair(const TNeuroPattern& pattern);
  // GetError: the recall error of the current state.
  double Error();
  // Compute: passes (outputs from inputs, then inputs from outputs) until
  // a pass after the first changes nothing.
  void Recall();

 private:
  void Pass();
  bool Stable() const;
  // Whether sum over i, j of w(i, j) x_i y_j, with x each of `inputs`, is
  // the same number whatever order it is taken in (every term and partial
  // sum a whole number the doubles hold exactly).
  bool ExactInAnyOrder(const std::vector<double>& inputs);
  // The same with the three bounds given (a weight's, an input's, an
  // output's magnitude).
  bool ExactBelow(double weightBound, double inputBound, double outputBound) const;
  // WeightBound, worked out first if need be.
  double KnownWeightBound();
  // That sum for such values, taken row by row with independent sums.
  double WholeSum(const std::vector<double>& inputs) const;
  // Error after a Learn of the two layers, without it, when every number
  // of it is a whole number held exactly (false, nothing done, when not).
  bool WholeErrorAfterLearn(double& error);

  void Size(std::int32_t n, std::int32_t m);
  // Capture's walk: checks the objects and copies them in.
  bool Read(const TBidirectionalAssociativeMemoryNetwork& network);
  // Capture of a network just built.
  void ReadBuilt(const TBidirectionalAssociativeMemoryNetwork& network);

  // The network captured; null when the copy holds none.
  TBidirectionalAssociativeMemoryNetwork* Network = nullptr;
  // The copy holds what the objects hold: captured or committed, and not
  // moved by an operation since (the one case KeepWeights keeps it).
  bool Level = false;
  // What the operations since the capture changed, for Commit: the node
  // values and errors, the previous values.
  bool NodesMoved = false;
  bool PreviousMoved = false;
  std::int32_t N = 0;  // inputs
  std::int32_t M = 0;  // outputs
  // w(i, j) at [i x M + j], the order of the network's Links.
  std::vector<double> W;
  std::vector<double> Captured;  // W as captured, to commit only what moved
  // Every weight is a whole number of magnitude at most WeightBound, and
  // none is -0 (infinity: not known to be so), when BoundKnown; a capture
  // leaves it to be worked out when first needed, Learn carries it forward.
  bool BoundKnown = false;
  double WeightBound = 0.0;
  // Learn has run since W last matched Captured.
  bool WeightsMoved = false;
  // Input layer: Value, Error (the presented input), PrevValue.
  std::vector<double> X, XError, PrevX;
  // Output layer: Value (Error always equals it), PrevValue.
  std::vector<double> Y, PrevY;
  // Output nodes whose Error differs from Value until something sets both.
  std::vector<double> YError;
  std::vector<double> Net;  // scratch
  // Scratch of Read: the output nodes and a walk through each one's
  // in-links.
  std::vector<const TCustomNeuroNode*> Outputs;
  std::vector<TCustomNeuroLinkIterator> InLinks;
};

// The copies of a BAM system's members, one per member by index, and the
// guard of one call of the system (TFlatOperation): each outermost call
// begins with every member to be read afresh, and within it a member's
// copy, once committed by a try, is kept for its next try (nothing but the
// call touches the members while it runs). Every try commits its own copy.
class TBAMMemberCopies {
 public:
  // Enters a call of the system (a call within a call, as Train's Learns,
  // keeps what the outer one has read).
  bool Capture();
  // Leaves it.
  void Commit();
  // The copy of member `index`, made on first use.
  TBidirectionalAssociativeMemoryFlatState& Copy(std::size_t index);
  // How a try on member `index` may capture, for a pattern that fills both
  // layers or not, within the call under way.
  TBAMCapture CaptureFor(std::size_t index, bool fillsBothLayers) const;
  // A try on member `index` has committed its copy in this call.
  void Tried(std::size_t index);
  // The members are gone (the system freed or replaced them): so are
  // their copies.
  void Release();

 private:
  std::vector<std::unique_ptr<TBidirectionalAssociativeMemoryFlatState>> Copies;
  std::vector<bool> Current;  // per member: committed by a try in this call
  std::int32_t Depth = 0;
};

}  // namespace lumivex

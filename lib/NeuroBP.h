/// \file
/// NeuroBP: the layered backpropagation network of Rumelhart, Hinton and
/// Williams, with logistic nodes and a momentum term, trained online pattern
/// by pattern until every output is within 0.2 of its target. Holds the
/// nodes, the link and the network; input nodes are the plain core ones and
/// there are no bias nodes.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// The constructor sets the layer table, NodeCount, LinkCount, LearningRate
/// and Momentum, then calls BuildTopology, which makes the input nodes
/// (TInputNeuroNode), the middle and output nodes (with the network's rate
/// and momentum) and the links (TBackpropagationLink), in that order, and
/// connects them.
///
/// Train (TrainBounded, TBackpropagationTrainer) checks every pattern
/// first, then runs epochs over the set in order. For each pattern it calls
/// 1. SetValue of every input node, with the pattern's inputs;
/// 2. Compute of every middle and output node in index order (the
///    in-links' WeightedSourceValue, then Transfer, then SetValue);
/// 3. SetError of every output node, with its desired value;
/// 4. Learn of every middle and output node, the last first: ErrorTerm
///    (for a middle node, the sum of its out-links' WeightedDestError),
///    SetError, then per in-link GetLearningRate, the source's GetValue and
///    the link's AdjustWeight, which reads the Dest's GetMomentum, then
///    GetWeight and GetLastDelta, and calls SetWeight and SetLastDelta;
/// 5. GetValue of every output node, for the tolerance test.
///
/// After each epoch it calls OnEpoch when set. It does not call the
/// network's own SetInputs, Compute, Learn or EpochDone. A node or link of
/// any class but the library's own (a subclass overriding one of these
/// operations) sends training down the general path, which makes exactly
/// these calls; the fast path, for the library's own classes, gives the
/// same bits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex {

class TBackpropagationFlatState;

/// A feed-forward node with the logistic transfer 1 / (e^-x + 1).
class TBackpropagationNode : public TFeedForwardNeuroNode {
 public:
  TBackpropagationNode() = default;
  const char* ClassName() const override { return "TBackpropagationNode"; }

  /// Lies in [0, 1]; 0.5 at 0, exactly 0.0 for large negative x, no error.
  double Transfer(double x) override;
};

/// A link with a random starting weight in [-1, 1) that remembers the delta
/// of its latest adjustment for the momentum term.
class TBackpropagationLink : public TCustomNeuroLink {
 public:
  /// One draw from random (by default the process generator).
  explicit TBackpropagationLink(TRandomSource random = {});
  const char* ClassName() const override { return "TBackpropagationLink"; }

  /// Record: the core link record, then LastDelta (28 bytes).
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// Weight := (Weight + delta) + LastDelta x Dest's momentum, then
  /// LastDelta := delta. Dest must be a TBackpropagationOutputNode (or a
  /// middle node), as every link the network builds is.
  void AdjustWeight(double delta) override;

  /// The delta of the latest adjustment, as AdjustWeight reads it.
  virtual double GetLastDelta();
  /// Sets it; AdjustWeight writes it through here.
  virtual void SetLastDelta(double delta);

  /// The delta of the latest adjustment, for the momentum term; 0 at first.
  double LastDelta = 0.0;
};

/// An output-layer node. Before Learn its Error holds the desired output;
/// Learn replaces it with the node's error term and moves every in-link by
/// LearningRate x error term x source value.
class TBackpropagationOutputNode : public TBackpropagationNode {
 public:
  /// A node learning at learningRate, its in-links with momentum.
  TBackpropagationOutputNode(double learningRate, double momentum);
  const char* ClassName() const override { return "TBackpropagationOutputNode"; }

  /// Record: the core node record, then Momentum, then LearningRate (36 bytes).
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// SetError(ErrorTerm()), then for every in-link AdjustWeight(rate x
  /// error term x source value). Does not recompute Value.
  void Learn() override;

  /// (desired - Value) x ((1 - Value) x Value), the desired value read from
  /// Error.
  virtual double ErrorTerm();
  /// The momentum the node's in-links read in AdjustWeight.
  virtual double GetMomentum();
  /// Sets the momentum.
  virtual void SetMomentum(double momentum);
  /// The rate Learn reads, once per in-link.
  virtual double GetLearningRate();
  /// Sets the rate.
  virtual void SetLearningRate(double rate);

  /// Share of an in-link's previous delta added to each adjustment.
  double Momentum = 0.0;
  /// The step size of gradient descent.
  double LearningRate = 0.0;
};

/// A hidden-layer node: its error term comes from the error terms of the
/// nodes it feeds, through the (already adjusted) weights of its out-links.
class TBackpropagationMiddleNode : public TBackpropagationOutputNode {
 public:
  /// A node learning at learningRate, its in-links with momentum.
  using TBackpropagationOutputNode::TBackpropagationOutputNode;
  const char* ClassName() const override { return "TBackpropagationMiddleNode"; }

  /// (sum of the out-links' WeightedDestError) x ((1 - Value) x Value).
  double ErrorTerm() override;
};

/// How RandomizeWeights draws the starting weights.
enum class TWeightInit {
  /// Uniform in [-1, 1), as every new link starts.
  Classic,
  /// Uniform in [-1/sqrt(n), 1/sqrt(n)) with n the fan-in of the link's
  /// destination: a large layer's sums then start near 0, where the logistic
  /// still learns, instead of saturating.
  Scaled,
};

/// The outputs that name classes, for TBackpropagationNetwork::Evaluate:
/// class c is output First + c, for every output from First to the last.
struct TClassOutputs {
  /// The first class output.
  std::int32_t First = 0;
  /// Each pattern's class, in pattern order; -1 for a pattern of no known
  /// class, which counts in no class and is never answered right. Not owned:
  /// read during the call only.
  std::span<const std::int32_t> Classes;
};

/// Rumelhart, Hinton and Williams' layered backpropagation network.
///
/// Layers fully connected in order, the input layer first. Nodes: the input
/// nodes, the middle layers, the output nodes. Links: for each pair of
/// layers, for each node of the later layer, one link from each node of the
/// earlier layer, all in index order.
class TBackpropagationNetwork : public TAdalineNetwork {
 public:
  /// Empty: no layers, nodes or links (used by loading).
  TBackpropagationNetwork();
  /// Reads the first layerCount entries of layerSizes. Raises ENeuroException
  /// when layerCount < 2, layerSizes holds fewer entries, a size is negative
  /// or the node or link count does not fit a 32-bit integer.
  /// Every node gets learningRate and momentum; weights start random in
  /// [-1, 1), drawn from random (by default the process generator) in link
  /// order.
  ///@{
  TBackpropagationNetwork(std::int32_t layerCount, double learningRate, double momentum,
                          std::span<const std::int32_t> layerSizes, TRandomSource random = {});
  TBackpropagationNetwork(std::int32_t layerCount, double learningRate, double momentum,
                          std::initializer_list<std::int32_t> layerSizes, TRandomSource random = {});
  ///@}
  /// A trainer still alive is cut off (see TBackpropagationTrainer: it
  /// must not outlive its network).
  ~TBackpropagationNetwork() override;
  const char* ClassName() const override { return "TBackpropagationNetwork"; }

  /// A backpropagation network read from a file written by SaveToFile; every
  /// node has its stored learning rate and momentum. Momentum of the network
  /// itself is not stored and stays 0.
  static std::unique_ptr<TBackpropagationNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TBackpropagationNetwork>(name);
  }

  /// Record: the network's ID, LayerCount, the layer sizes, then the Adaline
  /// record (kind 1). Loading refuses a layer table that does not describe the
  /// stored counts; a load that fails leaves the network as it was.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// Values of the middle and output nodes from the input nodes' values.
  void Compute() override;
  /// As a node of a larger graph: output node i takes the Error of the
  /// destination of out-link i as its desired value, then every non-input
  /// node learns, the last first. Raises ENeuroException (nothing changed)
  /// when the network has more out-links than output nodes.
  void Learn() override;
  /// Builds the nodes and links the layer table describes, laid out as the
  /// class comment says, after any trainer has written its results. Raises
  /// ENeuroException "The layer table does not match the node and link
  /// counts." when Layers, LayerCount, NodeCount and LinkCount disagree.
  void BuildTopology() override;
  /// Kind 1: a backpropagation network.
  std::uint8_t NetworkKind() const override { return 1; }
  /// The first and last layers' sizes; 0 for an empty network.
  ///@{
  std::int32_t InputCount() const override;
  std::int32_t OutputCount() const override;
  ///@}
  /// Nodes[FirstOutputIndex + index]; raises ENeuroException "OutputNode
  /// index out of bounds." outside 0..OutputCount-1.
  TCustomNeuroNode* OutputNode(std::int32_t index) override;
  /// Online training with the tolerance (0.2) until an epoch passes every pattern;
  /// no bound (see TrainBounded). Runs on a TBackpropagationTrainer
  /// (NeuroBPTrainer.h), whose fast path gives the virtual evaluation's
  /// results bit for bit. It starts from the node and link fields as they
  /// are (written by name or through setters alike), and every node and
  /// link field holds the results when it returns.
  /// Callers that need control between two patterns use the trainer itself.
  void Train(TNeuroPatterns* patterns) override;

  /// Train with at most maxEpochs epochs (0: no bound), calling OnEpoch
  /// after each epoch when it is set. Returns why training ended
  /// (Converged: an epoch passed every pattern) and the epochs run. Raises
  /// ENeuroException, before any weight changes, when a pattern has fewer
  /// inputs or desired outputs than the network needs or holds a value that
  /// is not a finite number. A trainer still stepping on this network is
  /// committed first.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs) override;
  /// The same with an observer for this call alone (TAdalineNetwork's).
  using TAdalineNetwork::TrainBounded;

  /// A fresh starting weight for every link, in link order, drawn from
  /// random (by default the process generator; a seeded run repeats);
  /// every LastDelta becomes 0. Values, errors, rates and momentum are left
  /// as they are.
  void RandomizeWeights(TWeightInit init, TRandomSource random = {});

  /// Size of layer index; ERangeError outside 0..LayerCount-1.
  std::int32_t LayerSize(std::int32_t index) const;

  /// The weights of the links into layer `layer` (1..LayerCount-1), through
  /// GetWeight: one row per node of the layer, in node order, each row the
  /// node's in-links in order (LayerSize(layer) x LayerSize(layer - 1)
  /// values for a network as BuildTopology builds it). A trainer stepping
  /// on this network is committed first. Raises ERangeError for another
  /// layer index.
  std::vector<double> LayerWeights(std::int32_t layer);
  /// Sets them, in the same order, through SetWeight. Raises
  /// ENeuroException, changing nothing, unless `weights` holds exactly one
  /// value for each of those links.
  void SetLayerWeights(std::int32_t layer, std::span<const double> weights);

  // --- Forward pass that changes nothing ---
  /// Writes into outputs what setting input node k to inputs[k] with
  /// SetValue, then Compute, would leave in OutputNode(k)->Value: the same
  /// bits (each node's sum over its in-links in order, weight times source
  /// value, then the logistic). Nothing in the network changes and nothing is
  /// kept between calls, so several threads may run it over one network at
  /// once while no thread changes the network.
  /// It reads the node and link fields itself, so it raises ENeuroException
  /// (outputs untouched) unless the nodes and links are exactly the library's
  /// classes (TInputNeuroNode, TBackpropagationMiddleNode,
  /// TBackpropagationOutputNode, TBackpropagationLink), joined as
  /// BuildTopology joins them and as the layer table says; a subclass of the
  /// network may be used, but its own Compute or GatherInputs is not consulted.
  /// Raises ENeuroException when a trainer has results not yet written into
  /// the links (a trainer between steps, or inside an OnEpoch observer):
  /// commit it, or call one of the network's own operations, first.
  /// Raises ENeuroException when inputs does not hold InputCount values or
  /// outputs does not hold OutputCount. An empty network takes and gives
  /// nothing.
  void Forward(std::span<const double> inputs, std::span<double> outputs) const;
  /// The same, returning the OutputCount output values.
  std::vector<double> Forward(std::span<const double> inputs) const;
  /// Forward for many rows at once: inputs holds the rows' InputCount values
  /// one row after another, outputs receives their OutputCount values in the
  /// same order. The same bits as Forward row by row, and the same errors
  /// (outputs untouched), but the classes and joins are checked once, for
  /// the whole call, so a call of many short rows costs what the arithmetic
  /// costs. Raises ENeuroException unless inputs holds a whole number of
  /// rows and outputs exactly that many rows' outputs.
  void ForwardRows(std::span<const double> inputs, std::span<double> outputs) const;
  /// ForwardRows giving every node's value in place of the outputs alone:
  /// values receives, for each row, one value per node in node order (the
  /// row's own inputs for the input layer, then each later layer's values),
  /// the bits Compute leaves in the nodes after SetInputs with that row.
  /// Checks and raises as ForwardRows does, unless values holds exactly the
  /// rows' node values (the sum of Layers a row).
  void ForwardNodeRows(std::span<const double> inputs, std::span<double> values) const;

  // --- Scoring a pattern set, changing nothing ---
  /// Forward for every pattern, in order, against its desired outputs: the
  /// mean of |desired - output| and the patterns whose every output is
  /// within Tolerance of its desired value, as training counts passes
  /// (TEvaluation). Every pattern must hold InputCount inputs and
  /// OutputCount desired outputs, else ENeuroException before any is
  /// evaluated; raises as Forward does otherwise. Changes nothing, as
  /// Forward.
  TEvaluation Evaluate(const TNeuroPatterns& patterns) const;
  /// The same, with the counts per class of classes: a pattern is answered
  /// with the class whose output is the largest of the class outputs, found
  /// by a scan from the first that moves only to a strictly greater value
  /// (the first of equals; a NaN never wins). Raises ENeuroException, before
  /// any pattern is evaluated, unless 0 <= First < OutputCount and Classes
  /// holds one class per pattern, each -1 or below OutputCount - First.
  TEvaluation Evaluate(const TNeuroPatterns& patterns, const TClassOutputs& classes) const;

  /// The number of layers, the input and output layers included.
  std::int32_t LayerCount = 0;
  /// Index in Nodes of the first middle node (the input count).
  std::int32_t FirstMiddleIndex = 0;
  /// Index in Nodes of the first output node.
  std::int32_t FirstOutputIndex = 0;
  /// The layer sizes, the input layer first (LayerCount entries).
  std::vector<std::int32_t> Layers;
  /// The momentum new nodes are built with. Not part of the file: loading
  /// leaves it as it was (0 after CreateFromFile); the nodes get their
  /// stored momentum.
  double Momentum = 0.0;
  /// A pattern passes in training when every output is closer than this to
  /// its target; an epoch that passes every pattern ends training. Callers
  /// that fit continuous targets use a smaller value. Not part of the file:
  /// a loaded network has DefaultTolerance.
  double Tolerance = DefaultTolerance;
  /// The tolerance of the described training rule.
  static constexpr double DefaultTolerance = 0.2;

 protected:
  /// The stored counts must be those of the layer table already read.
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;

 private:
  // The trainer steps through the network's flat copy.
  friend class TBackpropagationTrainer;

  /// The flat copy of the state that the training fast path works on
  /// (NeuroBPFlat.h, not part of the public interface), made on first use.
  TBackpropagationFlatState& FlatState();
  std::unique_ptr<TBackpropagationFlatState> Flat;

  // What both forward passes check first: no trainer's results missing
  // from the links, and a layer table that describes the nodes. Whether the
  // network is empty (no layers, no nodes), which they answer at once.
  bool ForwardPrerequisites() const;
  // ForwardRows and ForwardNodeRows: every layer's values a row, or the
  // last layer's.
  void ForwardRowsOf(std::span<const double> inputs, std::span<double> outputs, bool everyNode) const;
};

/// A new network of class Net (TBackpropagationNetwork, or a subclass with
/// its constructors) whose starting weights are of the kind init, drawn as
/// construction and RandomizeWeights draw them: the constructor draws every
/// link's classic weight, in link order; for Scaled, RandomizeWeights(Scaled)
/// then draws every link's weight anew, in link order. One seed thus gives
/// one network of each kind; Scaled takes twice LinkCount draws from the
/// process generator, Classic LinkCount. Raises what the constructor
/// raises. The caller owns the network.
template <typename Net = TBackpropagationNetwork>
std::unique_ptr<Net> CreateBackpropagationNetwork(std::int32_t layerCount, double learningRate, double momentum,
                                                  std::span<const std::int32_t> layerSizes, TWeightInit init) {
  auto network = std::make_unique<Net>(layerCount, learningRate, momentum, layerSizes);
  if (init == TWeightInit::Scaled) network->RandomizeWeights(TWeightInit::Scaled);
  return network;
}

/// The same, every draw from the caller's generator (which Net's
/// constructor must take as its fifth argument, as the library's does): a
/// generator seeded with s gives the network RandSeed(s) and the form above
/// give, and the process generator does not move.
template <typename Net = TBackpropagationNetwork>
std::unique_ptr<Net> CreateBackpropagationNetwork(std::int32_t layerCount, double learningRate, double momentum,
                                                  std::span<const std::int32_t> layerSizes, TWeightInit init,
                                                  TRandomGenerator& generator) {
  auto network = std::make_unique<Net>(layerCount, learningRate, momentum, layerSizes, TRandomSource(generator));
  if (init == TWeightInit::Scaled) network->RandomizeWeights(TWeightInit::Scaled, generator);
  return network;
}

}  // namespace lumivex

/// \file
/// NeuroAdaline: Widrow and Hoff's Adaline, one sign-output neuron fed by the
/// input nodes and a bias node, trained by error correction until every
/// pattern is answered correctly. TAdalineNetwork is also the base of every
/// other network class (learning rate, SetInputs, InputNode, LastOutputNode).
///
/// \par Which operations a subclass overrides, and when the library calls them
/// The constructor sets NodeCount, LinkCount and LearningRate, then calls
/// BuildTopology, which makes the input nodes, the bias node, the output
/// node (a TAdalineNode) and the links (TAdalineLink), then connects them.
///
/// Train (TrainBounded) checks every pattern first, then sweeps the set in
/// order. For each pattern it calls
/// 1. SetInputs, which calls SetValue of each input node;
/// 2. LastOutputNode (OutputCount, then OutputNode);
/// 3. the output node's Compute (the in-links' WeightedSourceValue, then
///    Transfer, then SetValue);
/// 4. when the output node's Value differs from the desired output, the
///    node's Learn (GetValue, SetError, then per in-link GetLearningRate,
///    the source's GetValue, GetError and the link's AdjustWeight), and the
///    sweep ends there.
///
/// After each sweep it calls OnEpoch when set. Training never calls the
/// network's own Compute or Learn, nor EpochDone.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex {

/// The output neuron: +1 when the weighted sum is >= 0, -1 otherwise.
class TAdalineNode : public TFeedForwardNeuroNode {
 public:
  TAdalineNode() = default;
  /// A node that learns at learningRate.
  explicit TAdalineNode(double learningRate) { LearningRate = learningRate; }
  const char* ClassName() const override { return "TAdalineNode"; }

  /// Called only after a wrong answer: the error is -2 x Value and every
  /// in-link moves by LearningRate x source value x Error.
  void Learn() override;
  double Transfer(double x) override { return Sign(x); }
  /// The rule Transfer applies: +1 for x >= 0, -1 otherwise (NaN included).
  static double Sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }

  /// The rate Learn reads, once per in-link.
  virtual double GetLearningRate() { return LearningRate; }
  /// Sets the rate.
  virtual void SetLearningRate(double rate) { LearningRate = rate; }

  /// The step size of error correction.
  double LearningRate = 0.0;
};

/// A link that starts with a random weight in [-1, 1).
class TAdalineLink : public TCustomNeuroLink {
 public:
  /// One draw from random (by default the process generator).
  explicit TAdalineLink(TRandomSource random = {}) { SetWeight(RandomRange(-1.0, 1.0, random)); }
  const char* ClassName() const override { return "TAdalineLink"; }
};

/// How a network answers a pattern set, from Evaluate (the Adaline's and
/// the backpropagation network's). A mean or share over no patterns is NaN.
struct TEvaluation {
  /// The patterns evaluated.
  std::int32_t Patterns = 0;
  /// The mean of |desired - output| over every output of every pattern: one
  /// sum, pattern by pattern and output by output, over the number of terms.
  double MeanAbsError = std::numeric_limits<double>::quiet_NaN();
  /// The patterns answered well, by the rule training counts them with:
  /// every output within the network's Tolerance of its desired value
  /// (backpropagation; a NaN output is not), or the desired sign (Adaline).
  std::int32_t Correct = 0;
  /// Correct / Patterns.
  double ShareCorrect = std::numeric_limits<double>::quiet_NaN();
  /// Only when classes were asked for (TClassOutputs), one entry per class:
  /// the patterns of the class, and of those the ones answered with it.
  ///@{
  std::vector<std::int32_t> ClassPatterns;
  std::vector<std::int32_t> ClassCorrect;
  ///@}
  /// The share of all the Patterns answered with their own class (a pattern
  /// of no known class counts against it); NaN without classes or patterns.
  double ClassAccuracy() const {
    if (ClassCorrect.empty() || Patterns == 0) return std::numeric_limits<double>::quiet_NaN();
    std::int64_t correct = 0;
    for (const std::int32_t count : ClassCorrect) correct += count;
    return static_cast<double>(correct) / static_cast<double>(Patterns);
  }
};

/// Widrow and Hoff's Adaline network: one sign-output node, trained by
/// error correction.
///
/// Nodes: the N input nodes, the bias node (value 1), the output node.
/// Links: input k -> output for k < N, then the bias link.
class TAdalineNetwork : public TCustomNeuroNetwork {
 public:
  /// Empty: no nodes, no links, learning rate 0. Subclasses start here.
  TAdalineNetwork() = default;
  /// inputCount inputs, random weights in [-1, 1) drawn from random (by
  /// default the process generator) in link order, the output node learning
  /// at learningRate. Raises ENeuroException "Adaline input count must lie
  /// between 0 and 2147483645." for a count outside that range.
  TAdalineNetwork(std::int32_t inputCount, double learningRate, TRandomSource random = {});
  const char* ClassName() const override { return "TAdalineNetwork"; }

  /// An Adaline network read from a file written by SaveToFile.
  static std::unique_ptr<TAdalineNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TAdalineNetwork>(name);
  }

  /// Record: the network base record, then LearningRate. Loading gives the
  /// output node the stored rate; a load that fails leaves the network as
  /// it was.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// Builds NodeCount - 2 TInputNeuroNode, a TBiasNeuroNode of value 1, a
  /// TAdalineNode at LearningRate and LinkCount TAdalineLink (one draw each
  /// from TopologyRandom), and connects link k from node k to the output node.
  void BuildTopology() override;
  /// Kind 0: an Adaline network.
  std::uint8_t NetworkKind() const override { return 0; }
  /// NodeCount - 2: every node but the bias and output nodes.
  std::int32_t InputCount() const override { return NodeCount - 2; }
  /// 1: the one output node.
  std::int32_t OutputCount() const override { return 1; }
  /// Nodes[index] / the output node. Raise ENeuroException "InputNode index
  /// out of bounds." / "OutputNode index out of bounds." outside
  /// 0..InputCount-1 / 0..OutputCount-1.
  ///@{
  TCustomNeuroNode* InputNode(std::int32_t index) override;
  TCustomNeuroNode* OutputNode(std::int32_t index) override;
  ///@}
  /// Sweeps the set until a whole sweep answers every pattern correctly;
  /// no bound (see TrainBounded).
  void Train(TNeuroPatterns* patterns) override;

  /// Copies the pattern's inputs into Nodes[0] upward, through SetValue. A
  /// pattern with more inputs than the network has input nodes raises
  /// ENeuroException "Pattern has more inputs than the network has input
  /// nodes." before any node changes.
  virtual void SetInputs(TNeuroPattern* pattern);

  /// OutputNode(OutputCount() - 1), both asked virtually; not owned by the
  /// caller.
  TCustomNeuroNode* LastOutputNode();

  /// The sign answer for inputs (InputCount values): what SetInputs with
  /// them, then the output node's Compute, would leave in the output node's
  /// Value, the same bits (the sum over its in-links in order of weight times
  /// source value, the bias node's value for the bias link, then Sign).
  /// Nothing in the network changes, so several threads may predict with one
  /// network at once while no thread changes it.
  /// It reads the node and link fields itself, so it raises ENeuroException
  /// unless the nodes and links are exactly the library's classes
  /// (TInputNeuroNode, TBiasNeuroNode, TAdalineNode, TAdalineLink), joined as
  /// BuildTopology joins them; a subclass of the network may be used, but its
  /// own SetInputs is not consulted. Raises ENeuroException when inputs does
  /// not hold InputCount values.
  double Predict(std::span<const double> inputs) const;
  /// Predict for every pattern, in order, against its desired output: the
  /// mean of |desired - answer| and the patterns answered with the desired
  /// value (TEvaluation; no classes). Every pattern must hold InputCount
  /// inputs and one desired output, else ENeuroException before any is
  /// evaluated; raises as Predict does otherwise. Changes nothing, as
  /// Predict. (A backpropagation network has an Evaluate of its own.)
  TEvaluation Evaluate(const TNeuroPatterns& patterns) const;

  /// Train with at most maxSweeps sweeps (0: no bound), calling OnEpoch
  /// after each sweep when it is set. Returns why training ended
  /// (Converged: a sweep answered every pattern correctly) and the sweeps
  /// run. Raises ENeuroException on a
  /// network without an output node, and before any weight changes when a
  /// pattern has more inputs than the network, no desired output, or a
  /// value that is not a finite number. Subclasses bound their own training
  /// through this operation.
  virtual TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxSweeps);
  /// TrainBounded (the class's own, through the virtual call) reporting to
  /// observer, for this call alone, in place of OnEpoch, which is as it was
  /// when the call returns or raises.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxSweeps, TEpochObserver observer);

  /// The rate the output node is built with and the record stores.
  double LearningRate = 0.0;

 protected:
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;
};

}  // namespace lumivex

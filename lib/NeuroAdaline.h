/// \file
/// NeuroAdaline: Widrow and Hoff's Adaline, one sign-output neuron fed by the
/// input nodes and a bias node, trained by error correction until every
/// pattern is answered correctly. TAdalineNetwork is also the base of every
/// other network class (learning rate, SetInputs, InputNode, LastOutputNode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex {

/// The output neuron: +1 when the weighted sum is >= 0, -1 otherwise.
class TAdalineNode : public TFeedForwardNeuroNode {
 public:
  TAdalineNode() = default;
  explicit TAdalineNode(double learningRate) { LearningRate = learningRate; }
  const char* ClassName() const override { return "TAdalineNode"; }

  /// Called only after a wrong answer: the error is -2 x Value and every
  /// in-link moves by LearningRate x source value x Error.
  void Learn() override;
  double Transfer(double x) override { return x >= 0.0 ? 1.0 : -1.0; }

  virtual double GetLearningRate() { return LearningRate; }
  virtual void SetLearningRate(double rate) { LearningRate = rate; }

  double LearningRate = 0.0;
};

/// A link that starts with a random weight in [-1, 1).
class TAdalineLink : public TCustomNeuroLink {
 public:
  TAdalineLink() { SetWeight(RandomRange(-1.0, 1.0)); }
  const char* ClassName() const override { return "TAdalineLink"; }
};

/// Nodes: the N input nodes, the bias node (value 1), the output node.
/// Links: input k -> output for k < N, then the bias link.
class TAdalineNetwork : public TCustomNeuroNetwork {
 public:
  /// Empty: no nodes, no links, learning rate 0. Subclasses start here.
  TAdalineNetwork() = default;
  TAdalineNetwork(std::int32_t inputCount, double learningRate);
  const char* ClassName() const override { return "TAdalineNetwork"; }

  /// An Adaline network read from a file written by SaveToFile.
  static std::unique_ptr<TAdalineNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TAdalineNetwork>(name);
  }

  /// Record: the network base record, then LearningRate.
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  void BuildTopology() override;
  std::uint8_t NetworkKind() override { return 0; }
  std::int32_t InputCount() override { return NodeCount - 2; }
  std::int32_t OutputCount() override { return 1; }
  /// Raise ENeuroException outside 0..InputCount-1 / 0..OutputCount-1.
  TCustomNeuroNode* InputNode(std::int32_t index) override;
  TCustomNeuroNode* OutputNode(std::int32_t index) override;
  /// Sweeps the set until a whole sweep answers every pattern correctly;
  /// no bound (see TrainBounded).
  void Train(TNeuroPatterns* patterns) override;

  /// Copies the pattern's inputs into Nodes[0] upward. A pattern with more
  /// inputs than the network has input nodes raises ENeuroException.
  virtual void SetInputs(TNeuroPattern* pattern);

  /// OutputNode(OutputCount() - 1), both asked virtually.
  TCustomNeuroNode* LastOutputNode();

  /// Train with at most maxSweeps sweeps (0: no bound), calling OnEpoch
  /// after each sweep when it is set. Returns why training ended
  /// (Converged: a sweep answered every pattern correctly) and the sweeps
  /// run. Raises ENeuroException on a
  /// network without an output node, and before any weight changes when a
  /// pattern has more inputs than the network, no desired output, or a
  /// value that is not a finite number. Subclasses bound their own training
  /// through this operation.
  virtual TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxSweeps);

  double LearningRate = 0.0;

 protected:
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;
};

}  // namespace lumivex

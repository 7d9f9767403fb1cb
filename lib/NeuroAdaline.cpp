#include "NeuroAdaline.h"

#include <cmath>
#include <limits>
#include <string>

#include "NeuroExactClass.h"

namespace lumivex {

// --- TAdalineNode -----------------------------------------------------------

void TAdalineNode::Learn() {
  // With a sign output a wrong answer means the desired value is -Value.
  SetError(GetValue() * -2.0);
  for (TCustomNeuroLink* link : InLinks) {
    const double rate = GetLearningRate();
    const double source = link->Source->GetValue();
    link->AdjustWeight(rate * source * GetError());
  }
}

// --- TAdalineNetwork --------------------------------------------------------

TAdalineNetwork::TAdalineNetwork(std::int32_t inputCount, double learningRate, TRandomSource random) {
  // Two more nodes than inputs must still be a 32-bit count.
  if (inputCount < 0 || inputCount > std::numeric_limits<std::int32_t>::max() - 2) {
    throw ENeuroException("Adaline input count must lie between 0 and 2147483645.");
  }
  NodeCount = inputCount + 2;
  LinkCount = inputCount + 1;
  LearningRate = learningRate;
  BuildTopologyDrawingFrom(random);
}

void TAdalineNetwork::BuildTopology() {
  AllocObjectArray(NodeCount, Nodes);
  AllocObjectArray(LinkCount, Links);
  // Nodes and links each in one run of memory, in index order.
  TNeuroObjectSlab nodeSlab(TNeuroObjectSlab::Room<TInputNeuroNode>(InputCount()) +
                            TNeuroObjectSlab::Room<TBiasNeuroNode>(1) +
                            TNeuroObjectSlab::Room<TAdalineNode>(1));
  TNeuroObjectSlab linkSlab(TNeuroObjectSlab::Room<TAdalineLink>(LinkCount));
  for (std::int32_t i = 0; i < InputCount(); ++i) Nodes[i] = nodeSlab.Make<TInputNeuroNode>();
  Nodes[NodeCount - 2] = nodeSlab.Make<TBiasNeuroNode>(1.0);
  Nodes[NodeCount - 1] = nodeSlab.Make<TAdalineNode>(LearningRate);
  for (std::int32_t k = 0; k < LinkCount; ++k) Links[k] = linkSlab.Make<TAdalineLink>(TopologyRandom());
  TCustomNeuroNode* output = Nodes[NodeCount - 1].get();
  for (std::int32_t k = 0; k < LinkCount; ++k) Nodes[k]->Connect(output, Links[k].get());
}

void TAdalineNetwork::CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) {
  TCustomNeuroNetwork::CheckTopologyCounts(nodeCount, linkCount);
  if (nodeCount < 2 || linkCount != nodeCount - 1) throw ENeuroException(InvalidFormatMessage);
}

void TAdalineNetwork::SaveToStream(TStream& stream) {
  TCustomNeuroNetwork::SaveToStream(stream);
  WriteDouble(stream, LearningRate);
}

void TAdalineNetwork::LoadFromStream(TStream& stream) {
  TNetworkLoad load(*this);
  load.Keep(LearningRate);
  TCustomNeuroNetwork::LoadFromStream(stream);
  LearningRate = ReadDouble(stream);
  // The output node was built before the stored rate was read; without the
  // rate a loaded network could never learn again (training would not end).
  if (NetworkKind() == 0) {
    if (auto* output = dynamic_cast<TAdalineNode*>(Nodes[NodeCount - 1].get())) {
      output->LearningRate = LearningRate;
    }
  }
  load.Commit();
}

TCustomNeuroNode* TAdalineNetwork::InputNode(std::int32_t index) {
  if (index < 0 || index >= InputCount()) throw ENeuroException(InputNodeOutOfBoundsMessage);
  return Nodes[index].get();
}

TCustomNeuroNode* TAdalineNetwork::OutputNode(std::int32_t index) {
  if (index < 0 || index >= OutputCount()) throw ENeuroException(OutputNodeOutOfBoundsMessage);
  return Nodes[NodeCount - 1].get();
}

TCustomNeuroNode* TAdalineNetwork::LastOutputNode() { return OutputNode(OutputCount() - 1); }

namespace {

// Whether the network's nodes and links are exactly the library's classes,
// joined as BuildTopology joins them: what Predict needs to read the fields
// in place of the virtual calls.
bool BuiltOfOwnClasses(const TAdalineNetwork& network) {
  const std::int32_t nodes = network.NodeCount;
  const std::int32_t links = network.LinkCount;
  if (nodes < 2 || links != nodes - 1 || network.Nodes.size() != static_cast<std::size_t>(nodes) ||
      network.Links.size() != static_cast<std::size_t>(links)) {
    return false;
  }
  const TCustomNeuroNode* output = network.Nodes[nodes - 1].get();
  if (!IsExactly(output, typeid(TAdalineNode)) ||
      !IsExactly(network.Nodes[nodes - 2].get(), typeid(TBiasNeuroNode)) || output->InLinks.Count() != links) {
    return false;
  }
  for (std::int32_t k = 0; k < links; ++k) {
    const TCustomNeuroLink* link = output->InLinks.Items(k);
    const TCustomNeuroNode* source = network.Nodes[k].get();
    if (link != network.Links[k].get() || !IsExactly(link, typeid(TAdalineLink)) || link->Source != source ||
        link->Dest != output || (k < nodes - 2 && !IsExactly(source, typeid(TInputNeuroNode)))) {
      return false;
    }
  }
  return true;
}

// The answer from the fields, for a network BuiltOfOwnClasses: Compute's sum
// (link k from input node k, the bias link last; the bias node's value stays
// as built or loaded), then the sign.
double AnswerFromFields(const TAdalineNetwork& network, std::span<const double> inputs) {
  const std::size_t inputCount = inputs.size();
  double sum = 0.0;
  for (std::size_t k = 0; k <= inputCount; ++k) {
    const double value = k < inputCount ? inputs[k] : network.Nodes[inputCount]->Value;
    sum += network.Links[k]->Weight * value;
  }
  return TAdalineNode::Sign(sum);
}

void RefuseOtherClasses(const TAdalineNetwork& network) {
  if (!BuiltOfOwnClasses(network)) {
    throw ENeuroException(
        "The prediction needs the library's own Adaline nodes and links, joined as the network builds them.");
  }
}

}  // namespace

double TAdalineNetwork::Predict(std::span<const double> inputs) const {
  RefuseOtherClasses(*this);
  const std::size_t inputCount = static_cast<std::size_t>(NodeCount - 2);
  if (inputs.size() != inputCount) {
    throw ENeuroException("The prediction takes " + std::to_string(inputCount) + " input values, not " +
                          std::to_string(inputs.size()) + ".");
  }
  return AnswerFromFields(*this, inputs);
}

TEvaluation TAdalineNetwork::Evaluate(const TNeuroPatterns& patterns) const {
  RefuseOtherClasses(*this);
  RefuseOtherSizes(patterns, NodeCount - 2, 1);
  TEvaluation evaluation;
  evaluation.Patterns = patterns.Count();
  if (evaluation.Patterns == 0) return evaluation;
  double sum = 0.0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    const double answer = AnswerFromFields(*this, pattern.InputValues());
    const double desired = pattern.GetOutput(0);
    sum += std::fabs(desired - answer);
    if (answer == desired) ++evaluation.Correct;
  }
  evaluation.MeanAbsError = sum / static_cast<double>(evaluation.Patterns);
  evaluation.ShareCorrect = static_cast<double>(evaluation.Correct) / static_cast<double>(evaluation.Patterns);
  return evaluation;
}

void TAdalineNetwork::SetInputs(TNeuroPattern* pattern) {
  const std::int32_t count = pattern->InputCount();
  if (count > InputCount()) {
    throw ENeuroException("Pattern has more inputs than the network has input nodes.");
  }
  for (std::int32_t i = 0; i < count; ++i) Nodes[i]->SetValue(pattern->GetInput(i));
}

void TAdalineNetwork::Train(TNeuroPatterns* patterns) { TrainBounded(patterns, 0); }

TTrainingResult TAdalineNetwork::TrainBounded(TNeuroPatterns* patterns, std::int64_t maxSweeps,
                                              TEpochObserver observer) {
  const TObserverForCall call(*this, std::move(observer));
  return TrainBounded(patterns, maxSweeps);
}

TTrainingResult TAdalineNetwork::TrainBounded(TNeuroPatterns* patterns, std::int64_t maxSweeps) {
  if (patterns == nullptr) return {};
  // Before any weight moves: a pattern that SetInputs or the output test
  // would refuse part-way, or a value the sign rule can never settle on.
  for (std::int32_t i = 0; i < patterns->Count(); ++i) {
    const TNeuroPattern* pattern = patterns->Pattern(i);
    if (pattern->InputCount() > InputCount() || pattern->OutputCount() < 1) {
      throw ENeuroException("Pattern " + std::to_string(i) +
                            " has more inputs than the network or no desired output.");
    }
  }
  RefuseNonFiniteValues(*patterns);
  TTrainingResult result;
  // A sweep ends at its first wrong answer (after learning from it); the
  // observer hears of the patterns the sweep presented.
  std::int32_t passed = 0;
  while (passed < patterns->Count()) {
    if (maxSweeps > 0 && result.Epochs >= maxSweeps) {
      result.End = TTrainingEnd::Limit;
      return result;
    }
    passed = 0;
    std::int32_t presented = 0;
    double errorSum = 0.0;
    for (std::int32_t i = 0; i < patterns->Count(); ++i) {
      TNeuroPattern* pattern = patterns->Pattern(i);
      SetInputs(pattern);
      TCustomNeuroNode* output = LastOutputNode();
      // A subclass without output nodes (the self-organizing map) has
      // nothing this rule could train.
      if (output == nullptr) throw ENeuroException("Network has no output node to train.");
      output->Compute();
      ++presented;
      if (OnEpoch) errorSum += std::fabs(pattern->GetOutput(0) - output->Value);
      if (output->Value != pattern->GetOutput(0)) {
        output->Learn();
        break;
      }
      ++passed;
    }
    ++result.Epochs;
    if (OnEpoch) {
      TEpochReport report;
      report.Epoch = result.Epochs;
      report.MeanAbsError = presented > 0 ? errorSum / presented : 0.0;
      report.ShareCorrect =
          patterns->Count() > 0 ? static_cast<double>(passed) / patterns->Count() : 1.0;
      if (OnEpoch(report) && passed < patterns->Count()) {
        result.End = TTrainingEnd::Stopped;
        return result;
      }
    }
  }
  return result;
}

}  // namespace lumivex

#include "NeuroBAM.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>

#include "NeuroBAMFlat.h"
#include "NeuroExactClass.h"

namespace lumivex {

namespace {

constexpr const char* LayerSizesMessage =
    "BAM layer sizes must not be negative, and their node and link counts must fit 32 bits.";
constexpr const char* OutputValueOutOfBoundsMessage = "GetOutputValue index out of bounds.";
constexpr const char* InputValueOutOfBoundsMessage = "SetInputValue index out of bounds.";
constexpr const char* PatternInputsMessage =
    "Pattern has more inputs than the network has input nodes.";
constexpr const char* PatternOutputsMessage =
    "Pattern has more outputs than the network has output nodes.";
constexpr const char* SystemHasNoNodesMessage = "A BAM system has no nodes of its own.";
constexpr const char* NoBestNetworkMessage =
    "No network of the BAM system has answered yet: call Compute first.";

bool OutsideRange(std::int32_t index, std::int32_t count) { return index < 0 || index >= count; }

}  // namespace

// --- TBidirectionalAssociativeMemoryOutputNode ------------------------------

void TBidirectionalAssociativeMemoryOutputNode::SaveToStream(TStream& stream) {
  TAdalineNode::SaveToStream(stream);
  WriteDouble(stream, PrevValue);
}

void TBidirectionalAssociativeMemoryOutputNode::LoadFromStream(TStream& stream) {
  TAdalineNode::LoadFromStream(stream);
  PrevValue = ReadDouble(stream);
}

void TBidirectionalAssociativeMemoryOutputNode::SetValue(double v) {
  Error = v;
  Value = v;
}

void TBidirectionalAssociativeMemoryOutputNode::Compute() {
  SetPrevValue(GetValue());
  double net = 0.0;
  for (TCustomNeuroLink* link : InLinks) net += link->WeightedSourceValue();
  SetValue(Transfer(net));
}

void TBidirectionalAssociativeMemoryOutputNode::Learn() {
  for (TCustomNeuroLink* link : InLinks) {
    const double source = link->Source->GetValue();
    link->AdjustWeight(source * GetValue());
  }
}

// --- TBidirectionalAssociativeMemoryInputNode -------------------------------

void TBidirectionalAssociativeMemoryInputNode::Compute() {
  SetPrevValue(GetValue());
  double net = 0.0;
  for (TCustomNeuroLink* link : OutLinks) net += link->WeightedDestValue();
  // Straight into Value: Error keeps the presented input.
  Value = Transfer(net);
}

void TBidirectionalAssociativeMemoryInputNode::Learn() {}

// --- TBidirectionalAssociativeMemoryNetwork ---------------------------------

TBidirectionalAssociativeMemoryNetwork::TBidirectionalAssociativeMemoryNetwork() = default;

TBidirectionalAssociativeMemoryNetwork::~TBidirectionalAssociativeMemoryNetwork() = default;

TBidirectionalAssociativeMemoryNetwork::TBidirectionalAssociativeMemoryNetwork(
    std::int32_t inputCount, std::int32_t outputCount) {
  if (!ValidLayerSizes(inputCount, outputCount)) throw ENeuroException(LayerSizesMessage);
  InputLayerSize = inputCount;
  OutputLayerSize = outputCount;
  NodeCount = InputCount() + OutputCount();
  LinkCount = InputCount() * OutputCount();
  BuildTopology();
}

bool TBidirectionalAssociativeMemoryNetwork::ValidLayerSizes(std::int32_t inputCount,
                                                            std::int32_t outputCount) {
  constexpr std::int64_t Largest = std::numeric_limits<std::int32_t>::max();
  const std::int64_t n = inputCount;
  const std::int64_t m = outputCount;
  return n >= 0 && m >= 0 && n + m <= Largest && n * m <= Largest;
}

std::int64_t TBidirectionalAssociativeMemoryNetwork::RecordSize(std::int32_t inputCount,
                                                               std::int32_t outputCount) {
  const std::int64_t n = inputCount;
  const std::int64_t m = outputCount;
  return 25 + 28 * (n + m) + 20 * n * m;
}

void TBidirectionalAssociativeMemoryNetwork::BuildTopology() {
  AllocObjectArray(NodeCount, Nodes);
  AllocObjectArray(LinkCount, Links);
  const std::int32_t n = InputCount();
  const std::int32_t last = InputCount() + OutputCount();
  // Nodes and links each in one run of memory, in index order.
  TNeuroObjectSlab nodeSlab(
      TNeuroObjectSlab::Room<TBidirectionalAssociativeMemoryInputNode>(n) +
      TNeuroObjectSlab::Room<TBidirectionalAssociativeMemoryOutputNode>(OutputCount()));
  TNeuroObjectSlab linkSlab(TNeuroObjectSlab::Room<TBidirectionalAssociativeMemoryLink>(LinkCount));
  for (std::int32_t i = 0; i < n; ++i) {
    Nodes[i] = nodeSlab.Make<TBidirectionalAssociativeMemoryInputNode>();
  }
  for (std::int32_t i = n; i < last; ++i) {
    Nodes[i] = nodeSlab.Make<TBidirectionalAssociativeMemoryOutputNode>();
  }
  for (std::int32_t i = 0; i < n; ++i) Nodes[i]->OutLinks.Reserve(OutputCount());
  for (std::int32_t j = n; j < last; ++j) Nodes[j]->InLinks.Reserve(n);
  // Links[i x m + j] joins input i to output j. Each link is connected as
  // soon as it is made: the links are made, and connected, in Links order
  // either way, and nothing a link's construction does can see another's
  // connection.
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    TCustomNeuroNode* source = Nodes[i].get();
    for (std::int32_t j = n; j < last; ++j, ++k) {
      Links[k] = linkSlab.Make<TBidirectionalAssociativeMemoryLink>();
      source->Connect(Nodes[j].get(), Links[k].get());
    }
  }
}

void TBidirectionalAssociativeMemoryNetwork::CheckTopologyCounts(std::int32_t nodeCount,
                                                                std::int32_t linkCount) {
  TCustomNeuroNetwork::CheckTopologyCounts(nodeCount, linkCount);
  const std::int64_t n = InputLayerSize;
  const std::int64_t m = OutputLayerSize;
  if (!ValidLayerSizes(InputLayerSize, OutputLayerSize) || nodeCount != n + m ||
      linkCount != n * m) {
    throw ENeuroException(InvalidFormatMessage);
  }
}

void TBidirectionalAssociativeMemoryNetwork::SaveToStream(TStream& stream) {
  WriteInt32(stream, InputLayerSize);
  WriteInt32(stream, OutputLayerSize);
  TAdalineNetwork::SaveToStream(stream);
}

void TBidirectionalAssociativeMemoryNetwork::LoadFromStream(TStream& stream) {
  const std::int32_t inputCount = ReadInt32(stream);
  const std::int32_t outputCount = ReadInt32(stream);
  LoadAfterSizes(stream, inputCount, outputCount);
}

void TBidirectionalAssociativeMemoryNetwork::LoadAfterSizes(TStream& stream,
                                                           std::int32_t inputCount,
                                                           std::int32_t outputCount) {
  // The base load checks the counts against these sizes before it rebuilds
  // the nodes.
  TNetworkLoad load(*this);
  load.Keep(InputLayerSize);
  load.Keep(OutputLayerSize);
  InputLayerSize = inputCount;
  OutputLayerSize = outputCount;
  TAdalineNetwork::LoadFromStream(stream);
  // Recall settles because every update raises x W y, which holds only while
  // the layer sums are numbers: a NaN sum is read as -1 whatever its
  // direction, and recall can then cycle for ever. After its first pass
  // every node holds +1 or -1, so sums stay numbers exactly when each node's
  // weights have a finite sum of magnitudes.
  std::vector<double> magnitudes(static_cast<std::size_t>(NodeCount), 0.0);
  for (std::int32_t k = 0; k < LinkCount; ++k) {
    const double magnitude = std::fabs(Links[k]->Weight);
    magnitudes[static_cast<std::size_t>(k / OutputLayerSize)] += magnitude;
    magnitudes[static_cast<std::size_t>(InputLayerSize + k % OutputLayerSize)] += magnitude;
  }
  for (const double sum : magnitudes) {
    if (!std::isfinite(sum)) throw ENeuroException(InvalidFormatMessage);
  }
  load.Commit();
}

TBidirectionalAssociativeMemoryOutputNode* TBidirectionalAssociativeMemoryNetwork::LayerNode(
    std::int32_t index) const {
  // BuildTopology makes every node of a BAM network an output node or an
  // input node, which derives from it.
  return static_cast<TBidirectionalAssociativeMemoryOutputNode*>(Nodes[index].get());
}

bool TBidirectionalAssociativeMemoryNetwork::CaptureFlat() {
  if (!Flat) Flat = std::make_unique<TBidirectionalAssociativeMemoryFlatState>();
  return Flat->Capture(*this);
}

// A capture into a copy of its own: the network's copy, and so what its
// next operation reads, stays as it was.
bool TBidirectionalAssociativeMemoryNetwork::FlatPathApplies() const {
  TBidirectionalAssociativeMemoryFlatState probe;
  return probe.Capture(*this);
}

bool TBidirectionalAssociativeMemoryNetwork::CaptureFlatFor(const TNeuroPattern& pattern) {
  if (pattern.InputCount() > InputCount() || pattern.OutputCount() > OutputCount()) return false;
  if (!Flat) Flat = std::make_unique<TBidirectionalAssociativeMemoryFlatState>();
  // A pattern that fills both layers overwrites every node value the try
  // reads: the weights are all it needs of the objects.
  if (pattern.InputCount() == InputCount() && pattern.OutputCount() == OutputCount()) {
    return Flat->CaptureWeights(*this);
  }
  return Flat->Capture(*this);
}

bool TBidirectionalAssociativeMemoryNetwork::TryPairFlat(TNeuroPattern* pattern, bool& accepted) {
  if (!CaptureFlatFor(*pattern)) return false;
  accepted = Flat->TryPair(*pattern);
  // Learning, testing and unlearning leave every PrevValue as it was.
  Flat->Settle(*this, true, false);
  return true;
}

bool TBidirectionalAssociativeMemoryNetwork::LearnNewFlat(TNeuroPattern* pattern) {
  // Only a network of exactly this class, just built and not yet touched,
  // holds what CaptureNew takes for granted.
  if (!IsExactly(this, typeid(TBidirectionalAssociativeMemoryNetwork)) ||
      pattern->InputCount() > InputCount() || pattern->OutputCount() > OutputCount()) {
    return false;
  }
  if (!Flat) Flat = std::make_unique<TBidirectionalAssociativeMemoryFlatState>();
  Flat->CaptureNew(*this);
  Flat->SetInputs(*pattern);
  Flat->Learn();
  Flat->Settle(*this, true);
  return true;
}

bool TBidirectionalAssociativeMemoryNetwork::RecallFlat(TNeuroPattern* pattern, double& error) {
  // In-links of the network itself would feed its inputs (GatherInputs).
  if (InLinks.Count() != 0 || !CaptureFlatFor(*pattern)) return false;
  Flat->SetInputs(*pattern);
  Flat->Recall();
  error = Flat->Error();
  Flat->Settle(*this, false);
  return true;
}

double TBidirectionalAssociativeMemoryNetwork::GetError() {
  if (CaptureFlat()) return Flat->Error();
  const std::int32_t n = InputCount();
  double s1 = 0.0;
  double s2 = 0.0;
  for (std::int32_t j = n; j < n + OutputCount(); ++j) {
    TCustomNeuroNode* output = Nodes[j].get();
    for (TCustomNeuroLink* link : output->InLinks) {
      s1 += link->WeightedSourceValue() * output->GetValue();
      s2 += link->WeightedSourceError() * output->GetValue();
    }
  }
  // s2 uses the presented inputs (the input nodes' Error): the two differ
  // only when recall changed the input layer.
  if (s1 != s2) return BAMNoMatchError;
  const std::int32_t cells = n * OutputCount();  // fits: the sizes were checked
  return std::fabs(s1 - cells);
}

void TBidirectionalAssociativeMemoryNetwork::Compute() {
  GatherInputs();
  if (CaptureFlat()) {
    Flat->Recall();
    Flat->Settle(*this, false);
    return;
  }
  // One pass: the output layer from the input layer, then the input layer
  // from the new output layer (every node, last index first).
  const auto pass = [this] {
    for (std::int32_t i = NodeCount - 1; i >= 0; --i) Nodes[i]->Compute();
  };
  const auto stable = [this] {
    for (std::int32_t i = 0; i < NodeCount; ++i) {
      TBidirectionalAssociativeMemoryOutputNode* node = LayerNode(i);
      if (node->GetValue() != node->GetPrevValue()) return false;
    }
    return true;
  };
  // A damaged network can cycle instead of settling: see TRecallCycle.
  TRecallCycle cycle;
  std::vector<double> values;
  const auto repeats = [&] {
    values.clear();
    for (std::int32_t i = 0; i < NodeCount; ++i) values.push_back(Nodes[i]->GetValue());
    return cycle.Repeats(values);
  };
  pass();
  do {
    pass();
  } while (!stable() && !repeats());
}

void TBidirectionalAssociativeMemoryNetwork::Learn() {
  if (CaptureFlat()) {
    Flat->Learn();
    Flat->Settle(*this, true);
    return;
  }
  const std::int32_t n = InputCount();
  for (std::int32_t j = n; j < n + OutputCount(); ++j) Nodes[j]->Learn();
}

void TBidirectionalAssociativeMemoryNetwork::Unlearn() {
  // Through OutputNode, so a system (which has no nodes) raises instead.
  for (std::int32_t j = 0; j < OutputCount(); ++j) {
    TCustomNeuroNode* output = OutputNode(j);
    output->SetValue(-output->GetValue());
  }
  Learn();
}

void TBidirectionalAssociativeMemoryNetwork::GatherInputs() {
  std::int32_t k = 0;
  for (TCustomNeuroLink* link : InLinks) SetInputValue(k++, link->Source->GetValue());
}

TCustomNeuroNode* TBidirectionalAssociativeMemoryNetwork::OutputNode(std::int32_t index) {
  if (OutsideRange(index, OutputCount())) throw ENeuroException(OutputNodeOutOfBoundsMessage);
  return Nodes[InputCount() + index].get();
}

void TBidirectionalAssociativeMemoryNetwork::Train(TNeuroPatterns* patterns) {
  if (patterns == nullptr) return;
  // Every pair is checked before the first is learned: a pair of other
  // sizes would store a partial pattern (or, in a system, make a network of
  // sizes no pair has backed).
  for (std::int32_t i = 0; i < patterns->Count(); ++i) {
    const TNeuroPattern* pattern = patterns->Pattern(i);
    if (pattern->InputCount() != InputCount() || pattern->OutputCount() != OutputCount()) {
      throw ENeuroException("Pattern " + std::to_string(i) + " does not have the network's " +
                            std::to_string(InputCount()) + " inputs and " +
                            std::to_string(OutputCount()) + " outputs.");
    }
  }
  RefuseNonFiniteValues(*patterns);
  // Every pair fits the layers now: on the flat arrays when they apply.
  if (patterns->Count() > 0 && CaptureFlat()) {
    for (std::int32_t i = 0; i < patterns->Count(); ++i) {
      Flat->SetInputs(*patterns->Pattern(i));
      Flat->Learn();
    }
    Flat->Settle(*this, true);
    return;
  }
  for (std::int32_t i = 0; i < patterns->Count(); ++i) {
    SetInputs(patterns->Pattern(i));
    Learn();
  }
}

void TBidirectionalAssociativeMemoryNetwork::SetInputs(TNeuroPattern* pattern) {
  if (pattern->InputCount() > InputCount()) throw ENeuroException(PatternInputsMessage);
  if (pattern->OutputCount() > OutputCount()) throw ENeuroException(PatternOutputsMessage);
  const std::int32_t n = InputCount();
  for (std::int32_t i = 0; i < pattern->InputCount(); ++i) {
    Nodes[i]->SetValue(pattern->GetInput(i));
  }
  for (std::int32_t j = 0; j < pattern->OutputCount(); ++j) {
    Nodes[n + j]->SetValue(pattern->GetOutput(j));
  }
}

double TBidirectionalAssociativeMemoryNetwork::GetOutputValue(std::int32_t index) {
  if (OutsideRange(index, OutputCount())) throw ENeuroException(OutputValueOutOfBoundsMessage);
  return Nodes[InputCount() + index]->GetValue();
}

void TBidirectionalAssociativeMemoryNetwork::SetInputValue(std::int32_t index, double value) {
  if (OutsideRange(index, InputCount())) throw ENeuroException(InputValueOutOfBoundsMessage);
  Nodes[index]->SetValue(value);
}

// --- TBidirectionalAssociativeMemorySystem ----------------------------------

// The empty object made for loading holds no work pattern until the load
// makes it (one pattern identifier per loaded system).
TBidirectionalAssociativeMemorySystem::TBidirectionalAssociativeMemorySystem() = default;

TBidirectionalAssociativeMemorySystem::TBidirectionalAssociativeMemorySystem(
    std::int32_t inputCount, std::int32_t outputCount) {
  if (!ValidLayerSizes(inputCount, outputCount)) throw ENeuroException(LayerSizesMessage);
  InputLayerSize = inputCount;
  OutputLayerSize = outputCount;
  BuildTopology();
  WorkPattern = std::make_unique<TNeuroPattern>(InputCount(), OutputCount());
}

void TBidirectionalAssociativeMemorySystem::BuildTopology() {
  BestNetwork = nullptr;
  Networks.clear();
  NetworkCount = 0;
  BestError = BAMNoMatchError;
}

void TBidirectionalAssociativeMemorySystem::SaveToStream(TStream& stream) {
  // The system's own BAM network record (no nodes, no links), then its
  // networks.
  TBidirectionalAssociativeMemoryNetwork::SaveToStream(stream);
  WriteInt32(stream, NetworkCount);
  for (std::int32_t i = 0; i < NetworkCount; ++i) Networks[i]->SaveToStream(stream);
}

void TBidirectionalAssociativeMemorySystem::LoadFromStream(TStream& stream) {
  // Everything is read and checked into locals first; the system changes
  // only once the whole record has been read.
  const std::int32_t n = ReadInt32(stream);
  const std::int32_t m = ReadInt32(stream);
  if (ReadUInt8(stream) != NetworkKind()) throw ENeuroException(InvalidFormatMessage);
  const std::int32_t nodeCount = ReadInt32(stream);
  const std::int32_t linkCount = ReadInt32(stream);
  if (!ValidLayerSizes(n, m) || nodeCount != 0 || linkCount != 0) {
    throw ENeuroException(InvalidFormatMessage);
  }
  const double learningRate = ReadDouble(stream);
  const std::int32_t count = ReadInt32(stream);
  if (count < 0) throw ENeuroException(InvalidFormatMessage);
  // Every member has the system's sizes, so each record takes the same bytes.
  const std::int64_t recordSize = RecordSize(n, m);
  if (count > std::numeric_limits<std::int64_t>::max() / recordSize) throw EReadError();
  stream.Require(count * recordSize);

  std::vector<std::unique_ptr<TBidirectionalAssociativeMemoryNetwork>> loaded;
  loaded.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t memberInputs = ReadInt32(stream);
    const std::int32_t memberOutputs = ReadInt32(stream);
    if (memberInputs != n || memberOutputs != m) throw ENeuroException(InvalidFormatMessage);
    auto network = std::make_unique<TBidirectionalAssociativeMemoryNetwork>();
    network->LoadAfterSizes(stream, memberInputs, memberOutputs);
    loaded.push_back(std::move(network));
  }
  // Nothing in a file without members backs its sizes: its work pattern is
  // made at first use, so a 29-byte file cannot claim a huge allocation.
  auto workPattern = std::make_unique<TNeuroPattern>(count > 0 ? n : 0, count > 0 ? m : 0);

  // Commit. BestNetwork is cleared before the networks it may point at go.
  BestNetwork = nullptr;
  InputLayerSize = n;
  OutputLayerSize = m;
  LearningRate = learningRate;
  WorkPattern = std::move(workPattern);
  Networks = std::move(loaded);
  NetworkCount = count;
  BestError = BAMNoMatchError;
}

TNeuroPattern* TBidirectionalAssociativeMemorySystem::Work() {
  return Work(InputCount(), OutputCount());
}

TNeuroPattern* TBidirectionalAssociativeMemorySystem::Work(std::int32_t inputs,
                                                          std::int32_t outputs) {
  const std::int32_t haveInputs = WorkPattern ? WorkPattern->InputCount() : 0;
  const std::int32_t haveOutputs = WorkPattern ? WorkPattern->OutputCount() : 0;
  if (WorkPattern && haveInputs >= inputs && haveOutputs >= outputs) return WorkPattern.get();
  // Grown to what is asked, keeping the values already presented.
  auto grown = std::make_unique<TNeuroPattern>(std::max(inputs, haveInputs),
                                               std::max(outputs, haveOutputs));
  for (std::int32_t i = 0; i < haveInputs; ++i) grown->SetInput(i, WorkPattern->GetInput(i));
  for (std::int32_t j = 0; j < haveOutputs; ++j) grown->SetOutput(j, WorkPattern->GetOutput(j));
  WorkPattern = std::move(grown);
  return WorkPattern.get();
}

double TBidirectionalAssociativeMemorySystem::GetError() { return BestError; }

void TBidirectionalAssociativeMemorySystem::ForgetMemberCopies() {
  for (const auto& network : Networks) {
    if (network->Flat) network->Flat->Forget();
  }
}

void TBidirectionalAssociativeMemorySystem::Train(TNeuroPatterns* patterns) {
  ForgetMemberCopies();
  TrainingCall = true;
  struct TCallEnd {
    bool& Flag;
    ~TCallEnd() { Flag = false; }
  } callEnd{TrainingCall};
  TBidirectionalAssociativeMemoryNetwork::Train(patterns);
}

void TBidirectionalAssociativeMemorySystem::Compute() {
  ForgetMemberCopies();
  GatherInputs();
  BestError = BAMNoMatchError;
  for (std::int32_t i = 0; i < NetworkCount; ++i) {
    TBidirectionalAssociativeMemoryNetwork* network = Networks[i].get();
    double error = 0.0;
    if (!network->RecallFlat(Work(), error)) {
      network->SetInputs(Work());
      network->Compute();
      error = network->GetError();
    }
    // Not greater: a tie goes to the later network.
    if (error <= BestError) {
      BestError = error;
      BestNetwork = network;
    }
  }
}

void TBidirectionalAssociativeMemorySystem::Learn() {
  if (!TrainingCall) ForgetMemberCopies();
  bool accepted = false;
  for (std::int32_t i = 0; i < NetworkCount && !accepted; ++i) {
    TBidirectionalAssociativeMemoryNetwork* network = Networks[i].get();
    if (network->TryPairFlat(Work(), accepted)) continue;
    network->SetInputs(Work());
    network->Learn();
    if (network->GetError() == 0.0) {
      accepted = true;
    } else {
      network->Unlearn();
    }
  }
  if (accepted) return;
  // No network takes the pair: a new one holds it alone, untested.
  auto network =
      std::make_unique<TBidirectionalAssociativeMemoryNetwork>(InputCount(), OutputCount());
  if (!network->LearnNewFlat(Work())) {
    network->SetInputs(Work());
    network->Learn();
  }
  Networks.push_back(std::move(network));
  ++NetworkCount;
}

TCustomNeuroNode* TBidirectionalAssociativeMemorySystem::InputNode(std::int32_t index) {
  if (OutsideRange(index, InputCount())) throw ENeuroException(InputNodeOutOfBoundsMessage);
  throw ENeuroException(SystemHasNoNodesMessage);
}

TCustomNeuroNode* TBidirectionalAssociativeMemorySystem::OutputNode(std::int32_t index) {
  if (OutsideRange(index, OutputCount())) throw ENeuroException(OutputNodeOutOfBoundsMessage);
  throw ENeuroException(SystemHasNoNodesMessage);
}

void TBidirectionalAssociativeMemorySystem::SetInputs(TNeuroPattern* pattern) {
  if (pattern->InputCount() > InputCount()) throw ENeuroException(PatternInputsMessage);
  if (pattern->OutputCount() > OutputCount()) throw ENeuroException(PatternOutputsMessage);
  // Only as much work pattern as the pattern fills: a system without
  // networks (loaded from a file that claims any sizes) answers a query
  // without one of its full size.
  TNeuroPattern* work = Work(pattern->InputCount(), pattern->OutputCount());
  for (std::int32_t i = 0; i < pattern->InputCount(); ++i) work->SetInput(i, pattern->GetInput(i));
  for (std::int32_t j = 0; j < pattern->OutputCount(); ++j) {
    work->SetOutput(j, pattern->GetOutput(j));
  }
}

double TBidirectionalAssociativeMemorySystem::GetOutputValue(std::int32_t index) {
  if (OutsideRange(index, OutputCount())) throw ENeuroException(OutputValueOutOfBoundsMessage);
  if (BestNetwork == nullptr) throw ENeuroException(NoBestNetworkMessage);
  return BestNetwork->GetOutputValue(index);
}

void TBidirectionalAssociativeMemorySystem::SetInputValue(std::int32_t index, double value) {
  if (OutsideRange(index, InputCount())) throw ENeuroException(InputValueOutOfBoundsMessage);
  Work(index + 1, 0)->SetInput(index, value);
}

// --- Recall of one vector ------------------------------------------------------

TBAMRecall RecallVector(TBidirectionalAssociativeMemoryNetwork& network,
                        std::span<const double> inputs) {
  const std::int32_t inputCount = network.InputCount();
  if (inputs.size() != static_cast<std::size_t>(inputCount)) {
    throw ENeuroException("Recall takes " + std::to_string(inputCount) + " input values, not " +
                          std::to_string(inputs.size()) + ".");
  }
  // A system without networks would choose none, and GetOutputValue would
  // then ask for a Compute that has just run.
  const auto* system = dynamic_cast<const TBidirectionalAssociativeMemorySystem*>(&network);
  if (system != nullptr && system->NetworkCount == 0) {
    throw ENeuroException("The BAM system holds no pairs yet: there is nothing to recall.");
  }
  for (std::int32_t i = 0; i < inputCount; ++i) {
    network.SetInputValue(i, inputs[static_cast<std::size_t>(i)]);
  }
  network.Compute();
  TBAMRecall recall;
  recall.Outputs.reserve(static_cast<std::size_t>(network.OutputCount()));
  for (std::int32_t j = 0; j < network.OutputCount(); ++j) {
    recall.Outputs.push_back(network.GetOutputValue(j));
  }
  recall.Error = network.GetError();
  return recall;
}

}  // namespace lumivex

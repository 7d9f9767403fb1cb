#include "NeuroBAM.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>

#include "NeuroBAMFlat.h"
#include "NeuroExactClass.h"
#include "NeuroFlatOperation.h"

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
    std::int32_t inputCount, std::int32_t outputCount, TRandomSource random) {
  if (!ValidLayerSizes(inputCount, outputCount)) throw ENeuroException(LayerSizesMessage);
  InputLayerSize = inputCount;
  OutputLayerSize = outputCount;
  NodeCount = InputCount() + OutputCount();
  LinkCount = InputCount() * OutputCount();
  BuildTopologyDrawingFrom(random);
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
      Links[k] = linkSlab.Make<TBidirectionalAssociativeMemoryLink>(TopologyRandom());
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

void TBidirectionalAssociativeMemoryNetwork::LoadMemberAfterSizes(
    TBidirectionalAssociativeMemoryNetwork& member, TStream& stream, std::int32_t inputCount,
    std::int32_t outputCount) {
  member.LoadAfterSizes(stream, inputCount, outputCount);
}

TBidirectionalAssociativeMemoryFlatState& TBidirectionalAssociativeMemoryNetwork::FlatCopy() {
  if (!Flat) Flat = std::make_unique<TBidirectionalAssociativeMemoryFlatState>();
  return *Flat;
}

bool TBidirectionalAssociativeMemoryNetwork::FlatPathApplies() const {
  return TBidirectionalAssociativeMemoryFlatState::Applies(*this);
}

double TBidirectionalAssociativeMemoryNetwork::GetError() {
  if (TFlatOperation<TBidirectionalAssociativeMemoryFlatState> flat(FlatCopy(), *this); flat) {
    return flat->Error();
  }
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
  if (TFlatOperation<TBidirectionalAssociativeMemoryFlatState> flat(FlatCopy(), *this); flat) {
    flat->Recall();
    return;
  }
  RecallThroughObjects(nullptr);
}

void TBidirectionalAssociativeMemoryNetwork::RecallThroughObjects(std::vector<double>* passes) {
  // One pass: the output layer from the input layer, then the input layer
  // from the new output layer (every node, last index first).
  const auto pass = [this, passes] {
    for (std::int32_t i = NodeCount - 1; i >= 0; --i) Nodes[i]->Compute();
    if (passes == nullptr) return;
    for (std::int32_t i = 0; i < NodeCount; ++i) passes->push_back(Nodes[i]->GetValue());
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

std::vector<double> TBidirectionalAssociativeMemoryNetwork::RecallPasses(std::span<const double> inputs) {
  if (dynamic_cast<const TBidirectionalAssociativeMemorySystem*>(this) != nullptr) {
    throw ENeuroException("A BAM system recalls through its networks: ask one of them for the passes.");
  }
  const std::int32_t inputCount = InputCount();
  if (inputs.size() != static_cast<std::size_t>(inputCount)) {
    throw ENeuroException("Recall takes " + std::to_string(inputCount) + " input values, not " +
                          std::to_string(inputs.size()) + ".");
  }
  for (std::int32_t i = 0; i < inputCount; ++i) SetInputValue(i, inputs[static_cast<std::size_t>(i)]);
  GatherInputs();
  std::vector<double> passes;
  for (std::int32_t i = 0; i < NodeCount; ++i) passes.push_back(Nodes[i]->GetValue());
  // Through the objects even where Compute would take the flat copy: the
  // two give the same bits, and only the objects can be watched pass by pass.
  RecallThroughObjects(&passes);
  return passes;
}

void TBidirectionalAssociativeMemoryNetwork::Learn() {
  if (TFlatOperation<TBidirectionalAssociativeMemoryFlatState> flat(FlatCopy(), *this); flat) {
    flat->Learn();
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
  if (patterns->Count() > 0) {
    if (TFlatOperation<TBidirectionalAssociativeMemoryFlatState> flat(FlatCopy(), *this); flat) {
      for (std::int32_t i = 0; i < patterns->Count(); ++i) {
        flat->SetInputs(*patterns->Pattern(i));
        flat->Learn();
      }
      return;
    }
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

TBidirectionalAssociativeMemorySystem::~TBidirectionalAssociativeMemorySystem() = default;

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
  LastKeeper = -1;
  if (Copies) Copies->Release();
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
  detail::TellKindByteRight(stream);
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
    LoadMemberAfterSizes(*network, stream, memberInputs, memberOutputs);
    loaded.push_back(std::move(network));
  }
  // Nothing in a file without members backs its sizes: its work pattern is
  // made at first use, so a 29-byte file cannot claim a huge allocation.
  auto workPattern = std::make_unique<TNeuroPattern>(count > 0 ? n : 0, count > 0 ? m : 0);

  // Commit. BestNetwork is cleared before the networks it may point at go.
  BestNetwork = nullptr;
  LastKeeper = -1;
  if (Copies) Copies->Release();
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

TBAMMemberCopies& TBidirectionalAssociativeMemorySystem::MemberCopies() {
  if (!Copies) Copies = std::make_unique<TBAMMemberCopies>();
  return *Copies;
}

namespace {

using TMemberOperation = TFlatOperation<TBidirectionalAssociativeMemoryFlatState>;

// Whether the pattern fits the member's layers (a larger one makes
// SetInputs raise, which the object path does); `fills`: it fills both, so
// that the try overwrites every node value it reads.
bool Fits(const TBidirectionalAssociativeMemoryNetwork& member, const TNeuroPattern& pattern,
          bool& fills) {
  fills = pattern.InputCount() == member.InputCount() &&
          pattern.OutputCount() == member.OutputCount();
  return pattern.InputCount() <= member.InputCount() &&
         pattern.OutputCount() <= member.OutputCount();
}

// The system's tries on member `index`, each on the member's copy when it
// applies (false, nothing done, when not).
// SetInputs(pattern) and Learn, then Unlearn unless GetError is 0.
bool TryPair(TBAMMemberCopies& copies, std::size_t index,
             TBidirectionalAssociativeMemoryNetwork& member, const TNeuroPattern& pattern,
             bool& accepted) {
  bool fills = false;
  if (!Fits(member, pattern, fills)) return false;
  TMemberOperation flat(copies.Copy(index), member, copies.CaptureFor(index, fills));
  if (!flat) return false;
  accepted = flat->TryPair(pattern);
  copies.Tried(index);
  return true;
}

// SetInputs(pattern), Compute and GetError.
bool Recall(TBAMMemberCopies& copies, std::size_t index,
            TBidirectionalAssociativeMemoryNetwork& member, const TNeuroPattern& pattern,
            double& error) {
  bool fills = false;
  // In-links of the member itself would feed its inputs (GatherInputs).
  if (member.InLinks.Count() != 0 || !Fits(member, pattern, fills)) return false;
  TMemberOperation flat(copies.Copy(index), member, copies.CaptureFor(index, fills));
  if (!flat) return false;
  flat->SetInputs(pattern);
  flat->Recall();
  error = flat->Error();
  copies.Tried(index);
  return true;
}

// SetInputs(pattern) and Learn on a member the system has just built.
bool LearnNew(TBAMMemberCopies& copies, std::size_t index,
              TBidirectionalAssociativeMemoryNetwork& member, const TNeuroPattern& pattern) {
  bool fills = false;
  if (!Fits(member, pattern, fills)) return false;
  TMemberOperation flat(copies.Copy(index), member, TBAMCapture::JustBuilt);
  if (!flat) return false;
  flat->SetInputs(pattern);
  flat->Learn();
  copies.Tried(index);
  return true;
}

}  // namespace

// One call of the system: the members' copies stay valid between its
// pairs (Learn, called for each, runs within it).
void TBidirectionalAssociativeMemorySystem::Train(TNeuroPatterns* patterns) {
  TFlatOperation<TBAMMemberCopies> call(MemberCopies());
  TBidirectionalAssociativeMemoryNetwork::Train(patterns);
}

namespace {

// Sets a field of one call's choice, and puts the old value back however
// the call ends.
struct TForTheCall {
  TRandomSource& Field;
  TRandomSource Saved;
  TForTheCall(TRandomSource& field, TRandomSource value) : Field(field), Saved(field) { Field = value; }
  TForTheCall(const TForTheCall&) = delete;
  TForTheCall& operator=(const TForTheCall&) = delete;
  ~TForTheCall() { Field = Saved; }
};

}  // namespace

void TBidirectionalAssociativeMemorySystem::Learn(TRandomSource random) {
  const TForTheCall call(MemberRandom, random);
  Learn();
}

void TBidirectionalAssociativeMemorySystem::Train(TNeuroPatterns* patterns, TRandomSource random) {
  const TForTheCall call(MemberRandom, random);
  Train(patterns);
}

void TBidirectionalAssociativeMemorySystem::Compute() {
  TBAMMemberCopies& copies = MemberCopies();
  TFlatOperation<TBAMMemberCopies> call(copies);
  GatherInputs();
  BestError = BAMNoMatchError;
  for (std::int32_t i = 0; i < NetworkCount; ++i) {
    TBidirectionalAssociativeMemoryNetwork* network = Networks[i].get();
    double error = 0.0;
    if (!Recall(copies, static_cast<std::size_t>(i), *network, *Work(), error)) {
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
  TBAMMemberCopies& copies = MemberCopies();
  TFlatOperation<TBAMMemberCopies> call(copies);
  bool accepted = false;
  for (std::int32_t i = 0; i < NetworkCount && !accepted; ++i) {
    TBidirectionalAssociativeMemoryNetwork* network = Networks[i].get();
    if (TryPair(copies, static_cast<std::size_t>(i), *network, *Work(), accepted)) {
      if (accepted) LastKeeper = i;
      continue;
    }
    network->SetInputs(Work());
    network->Learn();
    if (network->GetError() == 0.0) {
      accepted = true;
      LastKeeper = i;
    } else {
      network->Unlearn();
    }
  }
  if (accepted) return;
  // No network takes the pair: a new one holds it alone, untested.
  auto network =
      std::make_unique<TBidirectionalAssociativeMemoryNetwork>(InputCount(), OutputCount(), MemberRandom);
  if (!LearnNew(copies, static_cast<std::size_t>(NetworkCount), *network, *Work())) {
    network->SetInputs(Work());
    network->Learn();
  }
  Networks.push_back(std::move(network));
  LastKeeper = NetworkCount;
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

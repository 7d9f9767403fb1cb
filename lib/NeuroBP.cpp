#include "NeuroBP.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>

#include "NeuroBPFlat.h"
#include "NeuroBPKernel.h"
#include "NeuroBPTrainer.h"
#include "NeuroExactClass.h"
#include "NeuroBPLogistic.h"

namespace lumivex {

namespace {

struct TLayerCounts {
  std::int32_t Nodes;
  std::int32_t Links;
};

// The node and link counts a layer table describes, or nothing when it has
// fewer than two layers, a negative size, or a count past the 32-bit range.
std::optional<TLayerCounts> CountLayers(std::span<const std::int32_t> sizes) {
  if (sizes.size() < 2) return std::nullopt;
  constexpr std::int64_t Limit = std::numeric_limits<std::int32_t>::max();
  std::int64_t nodes = 0;
  std::int64_t links = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0) return std::nullopt;
    nodes += sizes[i];
    if (i > 0) links += static_cast<std::int64_t>(sizes[i - 1]) * sizes[i];
    if (nodes > Limit || links > Limit) return std::nullopt;
  }
  return TLayerCounts{static_cast<std::int32_t>(nodes), static_cast<std::int32_t>(links)};
}

}  // namespace

// --- Nodes and links ----------------------------------------------------------

double TBackpropagationNode::Transfer(double x) { return Logistic(x); }

TBackpropagationLink::TBackpropagationLink(TRandomSource random) {
  SetWeight(RandomRange(-1.0, 1.0, random));
  SetLastDelta(0.0);
}

void TBackpropagationLink::SaveToStream(TStream& stream) {
  TCustomNeuroLink::SaveToStream(stream);  // writes any copy ahead back first
  WriteDouble(stream, LastDelta);
}

void TBackpropagationLink::LoadFromStream(TStream& stream) {
  TCustomNeuroLink::LoadFromStream(stream);
  LastDelta = ReadDouble(stream);
}

// The momentum term uses the raw delta of the previous adjustment, not the
// previous total change.
void TBackpropagationLink::AdjustWeight(double delta) {
  const double momentum = static_cast<TBackpropagationOutputNode*>(Dest)->GetMomentum();
  SetWeight((GetWeight() + delta) + GetLastDelta() * momentum);
  SetLastDelta(delta);
}

double TBackpropagationLink::GetLastDelta() {
  return LastDelta;
}

void TBackpropagationLink::SetLastDelta(double delta) {
  LastDelta = delta;
}

TBackpropagationOutputNode::TBackpropagationOutputNode(double learningRate, double momentum) {
  SetLearningRate(learningRate);
  SetMomentum(momentum);
}

void TBackpropagationOutputNode::SaveToStream(TStream& stream) {
  TCustomNeuroNode::SaveToStream(stream);
  WriteDouble(stream, Momentum);
  WriteDouble(stream, LearningRate);
}

void TBackpropagationOutputNode::LoadFromStream(TStream& stream) {
  TCustomNeuroNode::LoadFromStream(stream);
  Momentum = ReadDouble(stream);
  LearningRate = ReadDouble(stream);
}

double TBackpropagationOutputNode::ErrorTerm() {
  const double desired = GetError();
  const double value = GetValue();
  return (desired - value) * ((1.0 - value) * value);
}

// One method for output and middle nodes; only ErrorTerm differs.
void TBackpropagationOutputNode::Learn() {
  const double term = ErrorTerm();
  SetError(term);
  for (TCustomNeuroLink* link : InLinks) {
    const double rate = GetLearningRate();
    const double source = link->Source->GetValue();
    link->AdjustWeight(rate * term * source);
  }
}

double TBackpropagationOutputNode::GetMomentum() { return Momentum; }

void TBackpropagationOutputNode::SetMomentum(double momentum) {
  Momentum = momentum;
}

double TBackpropagationOutputNode::GetLearningRate() { return LearningRate; }

void TBackpropagationOutputNode::SetLearningRate(double rate) {
  LearningRate = rate;
}

// The nodes downstream have already learned in this pass, so their Error is
// their error term and the weights are the adjusted ones.
double TBackpropagationMiddleNode::ErrorTerm() {
  double sum = 0.0;
  for (TCustomNeuroLink* link : OutLinks) sum += link->WeightedDestError();
  const double value = GetValue();
  return sum * ((1.0 - value) * value);
}

// --- TBackpropagationNetwork ---------------------------------------------------

TBackpropagationNetwork::TBackpropagationNetwork() = default;

TBackpropagationNetwork::TBackpropagationNetwork(std::int32_t layerCount, double learningRate,
                                                 double momentum,
                                                 std::span<const std::int32_t> layerSizes,
                                                 TRandomSource random) {
  if (layerCount < 2 || layerSizes.size() < static_cast<std::size_t>(layerCount)) {
    throw ENeuroException("A backpropagation network needs at least two layers and a size for each.");
  }
  const auto table = layerSizes.first(static_cast<std::size_t>(layerCount));
  const std::optional<TLayerCounts> counts = CountLayers(table);
  if (!counts) {
    throw ENeuroException("Layer sizes must not be negative, and the network must have fewer than 2^31 nodes and links.");
  }
  LayerCount = layerCount;
  Layers.assign(table.begin(), table.end());
  NodeCount = counts->Nodes;
  LinkCount = counts->Links;
  LearningRate = learningRate;
  Momentum = momentum;
  BuildTopologyDrawingFrom(random);
}

TBackpropagationNetwork::TBackpropagationNetwork(std::int32_t layerCount, double learningRate,
                                                 double momentum,
                                                 std::initializer_list<std::int32_t> layerSizes,
                                                 TRandomSource random)
    : TBackpropagationNetwork(layerCount, learningRate, momentum,
                              std::span<const std::int32_t>(layerSizes.begin(), layerSizes.size()), random) {}

// The flat copy goes first (a member of this class); the base then cuts
// off any trainer still alive, so nothing is written into the nodes and
// links as they go.
TBackpropagationNetwork::~TBackpropagationNetwork() = default;

TBackpropagationFlatState& TBackpropagationNetwork::FlatState() {
  if (!Flat) Flat = std::make_unique<TBackpropagationFlatState>(*this);
  return *Flat;
}

void TBackpropagationNetwork::BuildTopology() {
  CommitLiveCopies();
  const std::optional<TLayerCounts> counts = CountLayers(Layers);
  if (static_cast<std::size_t>(LayerCount) != Layers.size() || !counts ||
      counts->Nodes != NodeCount || counts->Links != LinkCount) {
    throw ENeuroException("The layer table does not match the node and link counts.");
  }
  AllocObjectArray(NodeCount, Nodes);
  AllocObjectArray(LinkCount, Links);
  // Nodes and links each in one run of memory, in index order.
  TNeuroObjectSlab nodeSlab(TNeuroObjectSlab::Room<TInputNeuroNode>(InputCount()) +
                            TNeuroObjectSlab::Room<TBackpropagationMiddleNode>(
                                NodeCount - InputCount() - OutputCount()) +
                            TNeuroObjectSlab::Room<TBackpropagationOutputNode>(OutputCount()));
  TNeuroObjectSlab linkSlab(TNeuroObjectSlab::Room<TBackpropagationLink>(LinkCount));
  std::int32_t next = 0;
  for (std::int32_t k = 0; k < InputCount(); ++k) Nodes[next++] = nodeSlab.Make<TInputNeuroNode>();
  FirstMiddleIndex = InputCount();
  for (std::int32_t layer = 1; layer < LayerCount - 1; ++layer) {
    for (std::int32_t n = 0; n < Layers[layer]; ++n) {
      Nodes[next++] = nodeSlab.Make<TBackpropagationMiddleNode>(LearningRate, Momentum);
    }
  }
  FirstOutputIndex = next;
  for (std::int32_t n = 0; n < OutputCount(); ++n) {
    Nodes[next++] = nodeSlab.Make<TBackpropagationOutputNode>(LearningRate, Momentum);
  }
  for (std::int32_t j = 0; j < LinkCount; ++j) Links[j] = linkSlab.Make<TBackpropagationLink>(TopologyRandom());

  // For each pair of layers, each node of the later layer takes one link
  // from every node of the earlier layer.
  std::int32_t link = 0;
  std::int32_t from = 0;  // first node of the earlier layer
  for (std::int32_t layer = 0; layer < LayerCount - 1; ++layer) {
    const std::int32_t to = from + Layers[layer];  // first node of the later layer
    for (std::int32_t j = 0; j < Layers[layer + 1]; ++j) {
      for (std::int32_t i = 0; i < Layers[layer]; ++i) {
        Nodes[from + i]->Connect(Nodes[to + j].get(), Links[link++].get());
      }
    }
    from = to;
  }
}

void TBackpropagationNetwork::RandomizeWeights(TWeightInit init, TRandomSource random) {
  CommitLiveCopies();
  for (std::int32_t j = 0; j < LinkCount; ++j) {
    TCustomNeuroLink* link = Links[j].get();
    // One draw per link either way; scaling it keeps the sequence of draws
    // the same for both kinds.
    double weight = RandomRange(-1.0, 1.0, random);
    if (init == TWeightInit::Scaled) weight /= std::sqrt(static_cast<double>(link->Dest->InLinks.Count()));
    link->SetWeight(weight);
    if (auto* bpLink = dynamic_cast<TBackpropagationLink*>(link)) bpLink->SetLastDelta(0.0);
  }
}

void TBackpropagationNetwork::CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) {
  // Not the Adaline's check: this shape has no bias node.
  TCustomNeuroNetwork::CheckTopologyCounts(nodeCount, linkCount);
  const std::optional<TLayerCounts> counts = CountLayers(Layers);
  if (!counts || counts->Nodes != nodeCount || counts->Links != linkCount) {
    throw ENeuroException(InvalidFormatMessage);
  }
}

void TBackpropagationNetwork::SaveToStream(TStream& stream) {
  WriteInt32(stream, ID);
  WriteInt32(stream, LayerCount);
  for (std::int32_t i = 0; i < LayerCount; ++i) WriteInt32(stream, Layers[i]);
  TAdalineNetwork::SaveToStream(stream);
}

void TBackpropagationNetwork::LoadFromStream(TStream& stream) {
  TNetworkLoad load(*this);
  load.Keep(ID);
  load.Keep(LayerCount);
  load.Keep(Layers);
  load.Keep(FirstMiddleIndex);
  load.Keep(FirstOutputIndex);
  ID = ReadInt32(stream);
  const std::int32_t layerCount = ReadInt32(stream);
  if (layerCount < 2) throw ENeuroException(InvalidFormatMessage);
  if (static_cast<std::int64_t>(layerCount) * 4 > stream.Remaining()) throw EReadError();
  // One size at a time, refusing a table no network has as soon as it shows:
  // a source that cannot tell its size (a pipe, a device) grows the table
  // only with the bytes that arrive.
  std::vector<std::int32_t> layers;
  std::int64_t nodes = 0;
  for (std::int32_t i = 0; i < layerCount; ++i) {
    const std::int32_t size = ReadInt32(stream);
    nodes += size;
    if (size < 0 || nodes > std::numeric_limits<std::int32_t>::max()) {
      throw ENeuroException(InvalidFormatMessage);
    }
    layers.push_back(size);
  }
  LayerCount = layerCount;
  Layers = std::move(layers);
  TAdalineNetwork::LoadFromStream(stream);
  load.Commit();
}

std::int32_t TBackpropagationNetwork::InputCount() const { return Layers.empty() ? 0 : Layers.front(); }

std::int32_t TBackpropagationNetwork::OutputCount() const { return Layers.empty() ? 0 : Layers.back(); }

TCustomNeuroNode* TBackpropagationNetwork::OutputNode(std::int32_t index) {
  if (index < 0 || index >= OutputCount()) throw ENeuroException(OutputNodeOutOfBoundsMessage);
  return Nodes[FirstOutputIndex + index].get();
}

std::int32_t TBackpropagationNetwork::LayerSize(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Layers.size()) throw ERangeError();
  return Layers[static_cast<std::size_t>(index)];
}

namespace {

// The nodes of layer `layer` as Nodes holds them.
std::span<const std::unique_ptr<TCustomNeuroNode>> LayerNodes(TBackpropagationNetwork& net,
                                                               std::int32_t layer) {
  if (layer < 1 || layer >= net.LayerCount) throw ERangeError();
  std::int32_t first = 0;
  for (std::int32_t l = 0; l < layer; ++l) first += net.Layers[static_cast<std::size_t>(l)];
  return std::span(net.Nodes).subspan(static_cast<std::size_t>(first),
                                      static_cast<std::size_t>(net.LayerSize(layer)));
}

}  // namespace

std::vector<double> TBackpropagationNetwork::LayerWeights(std::int32_t layer) {
  CommitLiveCopies();
  std::vector<double> weights;
  for (const auto& node : LayerNodes(*this, layer)) {
    for (TCustomNeuroLink* link : node->InLinks) weights.push_back(link->GetWeight());
  }
  return weights;
}

void TBackpropagationNetwork::SetLayerWeights(std::int32_t layer,
                                              std::span<const double> weights) {
  CommitLiveCopies();
  const auto nodes = LayerNodes(*this, layer);
  std::size_t links = 0;
  for (const auto& node : nodes) links += static_cast<std::size_t>(node->InLinks.Count());
  if (weights.size() != links) {
    throw ENeuroException("Layer " + std::to_string(layer) + " has " + std::to_string(links) +
                          " in-links; " + std::to_string(weights.size()) + " weights were given.");
  }
  std::size_t k = 0;
  for (const auto& node : nodes) {
    for (TCustomNeuroLink* link : node->InLinks) link->SetWeight(weights[k++]);
  }
}

// --- TBackpropagationNetwork: forward pass that changes nothing -------------

namespace {

constexpr const char* ForwardClassesMessage =
    "The forward pass needs the library's own backpropagation nodes and links, joined layer "
    "by layer as the network builds them.";

}  // namespace

namespace {

// The layer table's part of CheckJoins: counts and indices agree.
bool TableAgrees(const TBackpropagationNetwork& network) {
  const std::vector<std::int32_t>& layers = network.Layers;
  const std::optional<TLayerCounts> counts = CountLayers(layers);
  return static_cast<std::size_t>(network.LayerCount) == layers.size() && counts &&
         counts->Nodes == network.NodeCount &&
         network.Nodes.size() == static_cast<std::size_t>(network.NodeCount) &&
         network.FirstMiddleIndex == layers.front() &&
         network.FirstOutputIndex == network.NodeCount - layers.back();
}

// CheckJoins with a visit, for the nodes after the inputs in index order:
// StartNode(layer, j) before node j's in-links, Link(k, link) after its
// k-th in-link has passed, EndNode(j) once all have. A reader thus uses
// each part as soon as it is known to be as built: the const Forward sums
// as it goes, and the training capture copies as it goes, each in one pass
// over the links.
// How many links ahead the walk asks for.
constexpr std::size_t PrefetchDistance = 8;

// tableAgrees: the caller has just found so (TableAgrees).
template <class TVisit>
TBackpropagationJoins CheckJoinsVisiting(const TBackpropagationNetwork& network,
                                         TBackpropagationReader reader, TVisit& visit,
                                         bool tableAgrees = false) {
  if (!tableAgrees && !TableAgrees(network)) return TBackpropagationJoins::TableDisagrees;
  const std::vector<std::int32_t>& layers = network.Layers;
  const bool training = reader == TBackpropagationReader::Training;
  const auto& nodes = network.Nodes;
  for (std::int32_t i = 0; i < layers.front(); ++i) {
    if (!IsExactly(nodes[i].get(), typeid(TInputNeuroNode))) return TBackpropagationJoins::OtherObjects;
  }
  // Layer by layer: each node's in-links, one from every node of the
  // earlier layer (starting at `from`), in order.
  std::size_t from = 0;
  for (std::size_t layer = 1; layer < layers.size(); ++layer) {
    const std::size_t to = from + static_cast<std::size_t>(layers[layer - 1]);
    const std::type_info& nodeClass = layer + 1 == layers.size() ? typeid(TBackpropagationOutputNode)
                                                                 : typeid(TBackpropagationMiddleNode);
    for (std::size_t j = 0; j < static_cast<std::size_t>(layers[layer]); ++j) {
      const TCustomNeuroNode* node = nodes[to + j].get();
      if (!IsExactly(node, nodeClass) || node->InLinks.Count() != layers[layer - 1]) {
        return TBackpropagationJoins::OtherObjects;
      }
      visit.StartNode(layer, j);
      // The walk waits on each link object it reaches: the ones a few
      // places on are asked for meanwhile (a hint, which changes nothing).
      const auto inLinks = node->InLinks.begin();
      const auto count = static_cast<std::size_t>(layers[layer - 1]);
      for (std::size_t k = 0; k < count; ++k) {
        if (k + PrefetchDistance < count) __builtin_prefetch(inLinks[static_cast<std::ptrdiff_t>(k + PrefetchDistance)]);
        const TCustomNeuroLink* link = inLinks[static_cast<std::ptrdiff_t>(k)];
        if (!IsExactly(link, typeid(TBackpropagationLink)) || link->Source != nodes[from + k].get() ||
            (training && link->Dest != node)) {
          return TBackpropagationJoins::OtherObjects;
        }
        visit.Link(k, *link);
      }
      visit.EndNode(j);
    }
    from = to;
  }
  if (!training) return TBackpropagationJoins::AsBuilt;
  // Each middle node's out-links are the next layer's in-links from it, in
  // order: the same link objects.
  from = static_cast<std::size_t>(layers.front());
  for (std::size_t layer = 1; layer + 1 < layers.size(); ++layer) {
    const std::size_t to = from + static_cast<std::size_t>(layers[layer]);
    for (std::size_t a = 0; a < static_cast<std::size_t>(layers[layer]); ++a) {
      const TCustomNeuroNode* node = nodes[from + a].get();
      if (node->OutLinks.Count() != layers[layer + 1]) return TBackpropagationJoins::OtherObjects;
      std::size_t b = to;
      for (const TCustomNeuroLink* link : node->OutLinks) {
        if (link != *(nodes[b++]->InLinks.begin() + static_cast<std::ptrdiff_t>(a))) {
          return TBackpropagationJoins::OtherObjects;
        }
      }
    }
    from = to;
  }
  return TBackpropagationJoins::AsBuilt;
}

}  // namespace

TBackpropagationJoins CheckJoins(const TBackpropagationNetwork& network,
                                 TBackpropagationReader reader) {
  struct TNoVisit {
    void StartNode(std::size_t, std::size_t) {}
    void Link(std::size_t, const TCustomNeuroLink&) {}
    void EndNode(std::size_t) {}
  } none;
  return CheckJoinsVisiting(network, reader, none);
}

bool LayerTableAgrees(const TBackpropagationNetwork& network) { return TableAgrees(network); }

TBackpropagationJoins CheckJoins(const TBackpropagationNetwork& network,
                                 const TBackpropagationGather& into) {
  // Link k of node j of a layer goes to row k, column j of the layer's
  // matrix.
  struct TGatherVisit {
    const TBackpropagationGather& Into;
    const TCustomNeuroLink** Cells = nullptr;
    double* Weight = nullptr;
    double* LastDelta = nullptr;
    std::ptrdiff_t Stride = 0;
    void StartNode(std::size_t layer, std::size_t j) {
      const bpkernel::TWeights& matrix = Into.Weights[layer - 1];
      Stride = matrix.Stride;
      const auto column = static_cast<std::ptrdiff_t>(j);
      Cells = Into.Cells + Into.LinkStart[layer - 1] + column;
      Weight = matrix.Weight + column;
      LastDelta = matrix.LastDelta + column;
    }
    void Link(std::size_t k, const TCustomNeuroLink& link) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * Stride;
      Cells[at] = &link;
      Weight[at] = link.Weight;
      LastDelta[at] = static_cast<const TBackpropagationLink&>(link).LastDelta;
    }
    void EndNode(std::size_t) {}
  } visit{into};
  return CheckJoinsVisiting(network, TBackpropagationReader::Training, visit, into.TableAgrees);
}

bool TBackpropagationNetwork::ForwardPrerequisites() const {
  // The fields are what the passes read: a trainer's results not yet
  // written into them (a trainer between steps, or an observer called
  // during training) would give an answer from old weights.
  if (Flat && Flat->Ahead()) {
    throw ENeuroException(
        "Training results are not yet in the links: commit the trainer, or call one of the "
        "network's own operations (LayerWeights, Compute, ...), before the forward pass.");
  }
  const bool empty = LayerCount == 0 && Layers.empty() && NodeCount == 0;
  // The layer table must describe the nodes, as Compute's visit in index
  // order takes it to; an input node that is exactly the library's gives
  // back what SetValue took.
  if (!empty && !TableAgrees(*this)) {
    throw ENeuroException("The layer table does not match the node and link counts.");
  }
  return empty;
}

void TBackpropagationNetwork::Forward(std::span<const double> inputs,
                                      std::span<double> outputs) const {
  const bool empty = ForwardPrerequisites();
  const std::size_t inputCount = empty ? 0 : static_cast<std::size_t>(Layers.front());
  const std::size_t outputCount = empty ? 0 : static_cast<std::size_t>(Layers.back());
  if (inputs.size() != inputCount) {
    throw ENeuroException("The forward pass takes " + std::to_string(inputCount) +
                          " input values, not " + std::to_string(inputs.size()) + ".");
  }
  if (outputs.size() != outputCount) {
    throw ENeuroException("The forward pass gives " + std::to_string(outputCount) +
                          " output values, not " + std::to_string(outputs.size()) + ".");
  }
  if (empty) return;  // Compute has no node to visit

  // The values of the earlier layer (the inputs first) and of the later
  // one, each node computed as the checker passes it (TFeedForwardNeuroNode::
  // Compute with WeightedSourceValue and Transfer: the sum over the in-links
  // in order, then the logistic); nothing is written to `outputs` unless
  // every node passes.
  struct TForwardVisit {
    const std::vector<std::int32_t>& Layers;
    std::vector<double> Earlier, Later;
    std::size_t LaterLayer = 0;  // the layer Later holds (0: none yet)
    double Sum = 0.0;
    // Layers of no nodes get no visit, so the arrays move on layer by layer.
    void AdvanceTo(std::size_t layer) {
      for (; LaterLayer < layer; ++LaterLayer) {
        if (LaterLayer != 0) Earlier.swap(Later);
        Later.assign(static_cast<std::size_t>(Layers[LaterLayer + 1]), 0.0);
      }
    }
    void StartNode(std::size_t layer, std::size_t) {
      AdvanceTo(layer);
      Sum = 0.0;
    }
    void Link(std::size_t k, const TCustomNeuroLink& link) { Sum += link.Weight * Earlier[k]; }
    void EndNode(std::size_t j) { Later[j] = Logistic(Sum); }
  } visit{Layers, std::vector<double>(inputs.begin(), inputs.end()), {}};
  if (CheckJoinsVisiting(*this, TBackpropagationReader::Forward, visit, true) !=
      TBackpropagationJoins::AsBuilt) {
    throw ENeuroException(ForwardClassesMessage);
  }
  visit.AdvanceTo(static_cast<std::size_t>(LayerCount) - 1);
  // A network of inputs only (one layer) leaves them as they came.
  const std::vector<double>& last = LayerCount == 1 ? visit.Earlier : visit.Later;
  std::copy(last.begin(), last.end(), outputs.begin());
}

void TBackpropagationNetwork::ForwardRows(std::span<const double> inputs,
                                          std::span<double> outputs) const {
  ForwardRowsOf(inputs, outputs, false);
}

void TBackpropagationNetwork::ForwardNodeRows(std::span<const double> inputs,
                                              std::span<double> values) const {
  ForwardRowsOf(inputs, values, true);
}

void TBackpropagationNetwork::ForwardRowsOf(std::span<const double> inputs, std::span<double> outputs,
                                            bool everyNode) const {
  const bool empty = ForwardPrerequisites();
  const std::size_t inputCount = empty ? 0 : static_cast<std::size_t>(Layers.front());
  std::size_t outputCount = empty ? 0 : static_cast<std::size_t>(Layers.back());
  if (everyNode && !empty) {
    outputCount = 0;
    for (const std::int32_t size : Layers) outputCount += static_cast<std::size_t>(size);
  }
  if (inputCount == 0 ? !inputs.empty() : inputs.size() % inputCount != 0) {
    throw ENeuroException("The forward pass takes rows of " + std::to_string(inputCount) +
                          " input values, not " + std::to_string(inputs.size()) + " values in all.");
  }
  const std::size_t rows = inputCount == 0 ? 0 : inputs.size() / inputCount;
  if (outputs.size() != rows * outputCount) {
    throw ENeuroException("The forward pass gives " + std::to_string(rows * outputCount) +
                          (everyNode ? " node values" : " output values") + " for these rows, not " +
                          std::to_string(outputs.size()) + ".");
  }
  if (empty || rows == 0) return;

  // The weights as the checker passes them, layer by layer, node j's
  // in-link from node k of the layer before at k x (layer's size) + j: each
  // row then adds one source's terms to every node's sum at once, which
  // keeps each node's sum in the order Forward's visit adds it (from 0.0,
  // source by source) while the nodes' sums run side by side.
  struct TGatherVisit {
    const std::vector<std::int32_t>& Layers;
    std::vector<std::vector<double>> Weights;
    std::size_t Layer = 0, Node = 0;
    void StartNode(std::size_t layer, std::size_t j) {
      Layer = layer;
      Node = j;
    }
    void Link(std::size_t k, const TCustomNeuroLink& link) {
      Weights[Layer][k * static_cast<std::size_t>(Layers[Layer]) + Node] = link.Weight;
    }
    void EndNode(std::size_t) {}
  } visit{Layers, std::vector<std::vector<double>>(static_cast<std::size_t>(LayerCount))};
  for (std::size_t l = 1; l < visit.Weights.size(); ++l) {
    visit.Weights[l].assign(static_cast<std::size_t>(Layers[l]) * static_cast<std::size_t>(Layers[l - 1]), 0.0);
  }
  if (CheckJoinsVisiting(*this, TBackpropagationReader::Forward, visit, true) !=
      TBackpropagationJoins::AsBuilt) {
    throw ENeuroException(ForwardClassesMessage);
  }
  // Every layer holds nodes (the usual case): the training kernel's forward
  // pass, vectorised across each layer's nodes, gives these bits too.
  const auto layers = static_cast<std::size_t>(LayerCount);
  if (std::all_of(Layers.begin(), Layers.end(), [](std::int32_t n) { return n > 0; }) && layers > 1) {
    using bpkernel::Padded;
    std::size_t total = 0;
    for (std::size_t l = 0; l < layers; ++l) {
      total += 2 * static_cast<std::size_t>(Padded(Layers[l]));
      if (l + 1 < layers) total += static_cast<std::size_t>(Padded(Layers[l])) * Padded(Layers[l + 1]);
    }
    std::vector<double> storage(total, 0.0);
    double* next = storage.data();
    std::vector<bpkernel::TLayer> kernelLayers(layers);
    std::vector<bpkernel::TWeights> kernelWeights(layers - 1);
    for (std::size_t l = 0; l < layers; ++l) {
      kernelLayers[l].Size = Layers[l];
      kernelLayers[l].Value = next;
      next += Padded(Layers[l]);
      kernelLayers[l].Work = next;
      next += Padded(Layers[l]);
    }
    for (std::size_t c = 0; c + 1 < layers; ++c) {
      const auto to = static_cast<std::size_t>(Layers[c + 1]);
      kernelWeights[c].Weight = next;
      kernelWeights[c].Stride = Padded(Layers[c + 1]);
      for (std::size_t a = 0; a < static_cast<std::size_t>(Layers[c]); ++a)
        for (std::size_t b = 0; b < to; ++b)
          next[a * static_cast<std::size_t>(kernelWeights[c].Stride) + b] = visit.Weights[c + 1][a * to + b];
      next += static_cast<std::size_t>(Padded(Layers[c])) * Padded(Layers[c + 1]);
    }
    const bpkernel::TState state{LayerCount, kernelLayers.data(), kernelWeights.data(), true};
    const bpkernel::TKernel& kernel = bpkernel::KernelFor(*std::max_element(Layers.begin() + 1, Layers.end()));
    for (std::size_t r = 0; r < rows; ++r) {
      std::copy_n(inputs.begin() + static_cast<std::ptrdiff_t>(r * inputCount), inputCount,
                  kernelLayers.front().Value);
      kernel.Forward(state);
      auto out = outputs.begin() + static_cast<std::ptrdiff_t>(r * outputCount);
      for (std::size_t l = everyNode ? 0 : layers - 1; l < layers; ++l)
        out = std::copy_n(kernelLayers[l].Value, Layers[l], out);
    }
    return;
  }
  std::vector<double> earlier, later;
  for (std::size_t r = 0; r < rows; ++r) {
    earlier.assign(inputs.begin() + static_cast<std::ptrdiff_t>(r * inputCount),
                   inputs.begin() + static_cast<std::ptrdiff_t>((r + 1) * inputCount));
    auto out = outputs.begin() + static_cast<std::ptrdiff_t>(r * outputCount);
    if (everyNode) out = std::copy(earlier.begin(), earlier.end(), out);
    for (std::size_t l = 1; l < visit.Weights.size(); ++l) {
      const std::size_t from = static_cast<std::size_t>(Layers[l - 1]);
      const std::size_t to = static_cast<std::size_t>(Layers[l]);
      const double* w = visit.Weights[l].data();
      later.assign(to, 0.0);
      double* sums = later.data();
      for (std::size_t k = 0; k < from; ++k) {
        const double value = earlier[k];
        const double* row = w + k * to;
        for (std::size_t j = 0; j < to; ++j) sums[j] += row[j] * value;
      }
      for (std::size_t j = 0; j < to; ++j) sums[j] = Logistic(sums[j]);
      earlier.swap(later);
      if (everyNode) out = std::copy(earlier.begin(), earlier.end(), out);
    }
    if (!everyNode) std::copy(earlier.begin(), earlier.end(), out);
  }
}

std::vector<double> TBackpropagationNetwork::Forward(std::span<const double> inputs) const {
  // A negative size is refused by the full form, before anything is written.
  std::vector<double> outputs(Layers.empty() ? 0 : static_cast<std::size_t>(std::max(Layers.back(), 0)));
  Forward(inputs, outputs);
  return outputs;
}

void TBackpropagationNetwork::Compute() {
  CommitLiveCopies();
  GatherInputs();
  for (std::int32_t i = FirstMiddleIndex; i < NodeCount; ++i) Nodes[i]->Compute();
}

void TBackpropagationNetwork::Learn() {
  CommitLiveCopies();
  const std::int32_t outLinks = OutLinks.Count();
  if (outLinks > OutputCount()) {
    throw ENeuroException("The network has more out-links than output nodes.");
  }
  for (std::int32_t i = 0; i < outLinks; ++i) {
    Nodes[FirstOutputIndex + i]->SetError(OutLinks.Items(i)->Dest->GetError());
  }
  for (std::int32_t i = NodeCount - 1; i >= FirstMiddleIndex; --i) Nodes[i]->Learn();
}

void TBackpropagationNetwork::Train(TNeuroPatterns* patterns) { TrainBounded(patterns, 0); }

// A trainer of the call's own: it captures the objects as they are now,
// fields written by name included, and commits when it goes.
TTrainingResult TBackpropagationNetwork::TrainBounded(TNeuroPatterns* patterns,
                                                      std::int64_t maxEpochs) {
  TBackpropagationTrainer trainer(*this);
  return trainer.TrainEpochs(patterns, maxEpochs);
}

// --- TBackpropagationNetwork: scoring a pattern set that changes nothing ----

namespace {

// Refuses classes that do not fit the network's outputs or the patterns;
// returns the number of classes.
std::size_t CheckClasses(const TClassOutputs& classes, std::int32_t outputs, std::int32_t patterns) {
  if (classes.First < 0 || classes.First >= outputs) {
    throw ENeuroException("The class outputs must start at an output, 0 to " + std::to_string(outputs - 1) +
                          ", not " + std::to_string(classes.First) + ".");
  }
  const std::int32_t count = outputs - classes.First;
  if (classes.Classes.size() != static_cast<std::size_t>(patterns)) {
    throw ENeuroException("One class per pattern: " + std::to_string(patterns) + " patterns, " +
                          std::to_string(classes.Classes.size()) + " classes.");
  }
  for (const std::int32_t c : classes.Classes) {
    if (c < -1 || c >= count) {
      throw ENeuroException("A pattern's class must be -1 or 0 to " + std::to_string(count - 1) + ", not " +
                            std::to_string(c) + ".");
    }
  }
  return static_cast<std::size_t>(count);
}

// Both Evaluates; classes may be null.
TEvaluation EvaluatePatterns(const TBackpropagationNetwork& network, const TNeuroPatterns& patterns,
                             const TClassOutputs* classes) {
  const std::int32_t outputs = network.OutputCount();
  const std::size_t classCount = classes != nullptr ? CheckClasses(*classes, outputs, patterns.Count()) : 0;
  RefuseOtherSizes(patterns, network.InputCount(), outputs);
  TEvaluation evaluation;
  evaluation.Patterns = patterns.Count();
  evaluation.ClassPatterns.assign(classCount, 0);
  evaluation.ClassCorrect.assign(classCount, 0);
  if (evaluation.Patterns == 0) return evaluation;
  std::vector<double> out(static_cast<std::size_t>(outputs));
  double sum = 0.0;
  std::size_t terms = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    network.Forward(pattern.InputValues(), out);
    const TNeuroValueArray& desired = pattern.OutputValues();
    bool within = true;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double miss = std::fabs(desired[k] - out[k]);
      sum += miss;
      ++terms;
      within = within && miss < network.Tolerance;  // training's test: a NaN fails
    }
    if (within) ++evaluation.Correct;
    const std::int32_t actual = classes != nullptr ? classes->Classes[static_cast<std::size_t>(p)] : -1;
    if (actual >= 0) {
      const std::size_t first = static_cast<std::size_t>(classes->First);
      std::size_t best = first;
      for (std::size_t k = first; k < out.size(); ++k) {
        if (out[k] > out[best]) best = k;
      }
      const auto index = static_cast<std::size_t>(actual);
      ++evaluation.ClassPatterns[index];
      if (best - first == index) ++evaluation.ClassCorrect[index];
    }
  }
  if (terms > 0) evaluation.MeanAbsError = sum / static_cast<double>(terms);
  evaluation.ShareCorrect = static_cast<double>(evaluation.Correct) / static_cast<double>(evaluation.Patterns);
  return evaluation;
}

}  // namespace

TEvaluation TBackpropagationNetwork::Evaluate(const TNeuroPatterns& patterns) const {
  return EvaluatePatterns(*this, patterns, nullptr);
}

TEvaluation TBackpropagationNetwork::Evaluate(const TNeuroPatterns& patterns,
                                              const TClassOutputs& classes) const {
  return EvaluatePatterns(*this, patterns, &classes);
}

}  // namespace lumivex

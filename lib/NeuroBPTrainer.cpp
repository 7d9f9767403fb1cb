#include "NeuroBPTrainer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "NeuroBP.h"
#include "NeuroBPKernel.h"

namespace lumivex {

namespace {

// A training pattern passes when every output is closer than this to its
// target.
constexpr double Tolerance = 0.2;

// Larger layers stay on the general path: their padded sizes would not fit
// the kernel's 32-bit counts.
constexpr std::int32_t LargestLayer = 1 << 28;

// The object's class is exactly `type`. Compares the type_info objects'
// addresses, which are unique within the program; should two copies ever
// exist (a shared library loaded twice), the answer is a safe "no".
bool IsExactly(const TCustomNeuroObject* object, const std::type_info& type) {
  return object != nullptr && &typeid(*object) == &type;
}

// The layer table describes the network's counts and the node array holds
// that many nodes; the counts the network reports agree with it.
bool ShapeAgrees(TBackpropagationNetwork& net) {
  if (net.LayerCount < 2 || net.Layers.size() != static_cast<std::size_t>(net.LayerCount))
    return false;
  std::int64_t nodes = 0;
  for (const std::int32_t size : net.Layers) {
    if (size < 0 || size > LargestLayer) return false;
    nodes += size;
  }
  return nodes == net.NodeCount && net.Nodes.size() >= static_cast<std::size_t>(nodes) &&
         net.FirstMiddleIndex == net.Layers.front() &&
         net.FirstOutputIndex == net.NodeCount - net.Layers.back() &&
         net.InputCount() == net.Layers.front() && net.OutputCount() == net.Layers.back();
}

}  // namespace

// The flat copy of the network's state that the fast path works on.
struct TBackpropagationTrainer::TFlat {
  const bpkernel::TKernel* Kernel = nullptr;
  std::vector<std::int32_t> Shape;  // the layer sizes the arrays are made for
  std::vector<std::int32_t> Start;  // index in Nodes of each layer's first node
  std::vector<double> Storage;
  std::vector<bpkernel::TLayer> Layers;
  std::vector<bpkernel::TWeights> Weights;
  // The link objects GatherChecked found, laid out as the weights (one
  // block per matrix, from LinkStart[c]): the out-links are compared with
  // them, and Train's trainer writes its results back through them.
  std::vector<TCustomNeuroLink*> Cells;
  std::vector<std::size_t> LinkStart;
  bpkernel::TState State;
  // What the objects have not received yet.
  bool InputsAhead = false;
  bool NodesAhead = false;
  bool LinksAhead = false;

  void Allocate(const std::vector<std::int32_t>& shape);
  bool GatherChecked(TBackpropagationNetwork& net);
  void WriteNodes(TBackpropagationNetwork& net);
  // linksFound: the link objects are still those the last GatherChecked
  // found, in the same places.
  void WriteLinks(TBackpropagationNetwork& net, bool linksFound);
};

void TBackpropagationTrainer::TFlat::Allocate(const std::vector<std::int32_t>& shape) {
  using bpkernel::Padded;
  if (shape == Shape) return;
  Kernel = &bpkernel::KernelFor(*std::max_element(shape.begin() + 1, shape.end()));
  const std::size_t count = shape.size();
  std::size_t total = bpkernel::Block;  // room to align the start
  for (std::size_t l = 0; l < count; ++l) {
    total += 7 * static_cast<std::size_t>(Padded(shape[l]));
    if (l + 1 < count) {
      total += 2 * static_cast<std::size_t>(Padded(shape[l])) *
               static_cast<std::size_t>(Padded(shape[l + 1]));
    }
  }
  Storage.assign(total, 0.0);
  // Whole vectors start on a cache line.
  double* next = Storage.data();
  while (reinterpret_cast<std::uintptr_t>(next) % (bpkernel::Block * sizeof(double)) != 0) ++next;
  auto take = [&next](std::size_t n) {
    double* block = next;
    next += n;
    return block;
  };
  Layers.assign(count, bpkernel::TLayer{});
  Weights.assign(count - 1, bpkernel::TWeights{});
  Start.assign(count, 0);
  LinkStart.assign(count, 0);
  for (std::size_t l = 0; l < count; ++l) {
    const std::size_t padded = static_cast<std::size_t>(Padded(shape[l]));
    Layers[l] = {shape[l],     take(padded), take(padded), take(padded),
                 take(padded), take(padded), take(padded), take(padded)};
    if (l > 0) Start[l] = Start[l - 1] + shape[l - 1];
  }
  for (std::size_t c = 0; c + 1 < count; ++c) {
    const std::size_t cells =
        static_cast<std::size_t>(Padded(shape[c])) * static_cast<std::size_t>(Padded(shape[c + 1]));
    Weights[c].Weight = take(cells);
    Weights[c].LastDelta = take(cells);
    Weights[c].Stride = Padded(shape[c + 1]);
    LinkStart[c + 1] = LinkStart[c] + cells;
  }
  Cells.assign(LinkStart[count - 1], nullptr);
  State = {static_cast<std::int32_t>(count), Layers.data(), Weights.data(), true};
  Shape = shape;
}

// Copies rates, momenta, weights and last deltas in, and answers whether the
// objects are the library's classes joined as BuildTopology joins them:
// input nodes, then middle nodes, then output nodes; each node's in-links
// come from every node of the layer before, in order; each middle node's
// out-links are the in-links of the next layer's nodes, in order. Nothing
// else is read by training.
bool TBackpropagationTrainer::TFlat::GatherChecked(TBackpropagationNetwork& net) {
  const auto& nodes = net.Nodes;
  const std::size_t count = Shape.size();
  // Every node first: a subclassed node is found before any link is read.
  for (std::int32_t i = 0; i < Shape[0]; ++i) {
    if (!IsExactly(nodes[i].get(), typeid(TInputNeuroNode))) return false;
  }
  for (std::size_t l = 1; l < count; ++l) {
    const std::type_info& kind =
        l + 1 == count ? typeid(TBackpropagationOutputNode) : typeid(TBackpropagationMiddleNode);
    const bpkernel::TLayer& layer = Layers[l];
    for (std::int32_t b = 0; b < Shape[l]; ++b) {
      const TCustomNeuroNode* node = nodes[Start[l] + b].get();
      if (!IsExactly(node, kind) || node->InLinks.Count() != Shape[l - 1]) return false;
      const auto* learner = static_cast<const TBackpropagationOutputNode*>(node);
      layer.Rate[b] = learner->LearningRate;
      layer.Momentum[b] = learner->Momentum;
    }
  }
  for (std::size_t l = 1; l < count; ++l) {
    const bpkernel::TWeights& weights = Weights[l - 1];
    const std::int32_t sources = Shape[l - 1];
    const auto* source = nodes.data() + Start[l - 1];
    TCustomNeuroLink** cells = Cells.data() + LinkStart[l - 1];
    // Eight destinations side by side: each row segment of the flat arrays
    // (one cache line) is filled in one go. Only the class decides whether a
    // link may be read further; its ends are compared without a branch each.
    for (std::int32_t b0 = 0; b0 < Shape[l]; b0 += bpkernel::Block) {
      const std::int32_t side = std::min(bpkernel::Block, Shape[l] - b0);
      const auto* dest = nodes.data() + Start[l] + b0;
      TCustomNeuroLink* const* in[bpkernel::Block];
      for (std::int32_t k = 0; k < side; ++k) in[k] = std::to_address(dest[k]->InLinks.begin());
      bool joined = true;
      for (std::int32_t a = 0; a < sources; ++a) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a) * weights.Stride + b0;
        for (std::int32_t k = 0; k < side; ++k) {
          const TCustomNeuroLink* link = in[k][a];
          if (!IsExactly(link, typeid(TBackpropagationLink))) return false;
          joined &= link->Dest == dest[k].get();
          joined &= link->Source == source[a].get();
          cells[at + k] = in[k][a];
          weights.Weight[at + k] = link->Weight;
          weights.LastDelta[at + k] = static_cast<const TBackpropagationLink*>(link)->LastDelta;
        }
      }
      if (!joined) return false;
    }
  }
  State.LastDeltaStored = true;
  for (std::size_t l = 1; l + 1 < count; ++l) {
    const std::ptrdiff_t stride = Weights[l].Stride;
    for (std::int32_t a = 0; a < Shape[l]; ++a) {
      const TCustomNeuroNode* node = nodes[Start[l] + a].get();
      if (node->OutLinks.Count() != Shape[l + 1]) return false;
      // The in-links of the next layer's nodes from this one, in order.
      const TCustomNeuroLink* const* row = Cells.data() + LinkStart[l] + a * stride;
      std::int32_t b = 0;
      for (const TCustomNeuroLink* link : node->OutLinks) {
        if (link != row[b]) return false;
        ++b;
      }
    }
  }
  return true;
}

void TBackpropagationTrainer::TFlat::WriteNodes(TBackpropagationNetwork& net) {
  if (InputsAhead) {
    for (std::int32_t i = 0; i < Shape[0]; ++i) net.Nodes[i]->Value = Layers[0].LastValue[i];
  }
  if (NodesAhead) {
    for (std::size_t l = 1; l < Shape.size(); ++l) {
      for (std::int32_t b = 0; b < Shape[l]; ++b) {
        TCustomNeuroNode* node = net.Nodes[Start[l] + b].get();
        node->Value = Layers[l].LastValue[b];  // where the step left them
        node->Error = Layers[l].Error[b];
      }
    }
  }
  InputsAhead = false;
  NodesAhead = false;
}

void TBackpropagationTrainer::TFlat::WriteLinks(TBackpropagationNetwork& net, bool linksFound) {
  if (!LinksAhead) return;
  LinksAhead = false;
  if (linksFound) {
    for (std::size_t l = 1; l < Shape.size(); ++l) {
      const bpkernel::TWeights& weights = Weights[l - 1];
      const bpkernel::TLayer& from = Layers[l - 1];
      const bpkernel::TLayer& to = Layers[l];
      TCustomNeuroLink* const* cells = Cells.data() + LinkStart[l - 1];
      for (std::int32_t a = 0; a < Shape[l - 1]; ++a) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(a) * weights.Stride;
        for (std::int32_t b = 0; b < Shape[l]; ++b) {
          auto* link = static_cast<TBackpropagationLink*>(cells[row + b]);
          link->Weight = weights.Weight[row + b];
          link->LastDelta = State.LastDeltaStored ? weights.LastDelta[row + b]
                                                  : to.LastRateError[b] * from.LastValue[a];
        }
      }
    }
    return;
  }
  for (std::size_t l = 1; l < Shape.size(); ++l) {
    const bpkernel::TWeights& weights = Weights[l - 1];
    const bpkernel::TLayer& from = Layers[l - 1];
    const bpkernel::TLayer& to = Layers[l];
    // Eight destinations side by side, as GatherChecked reads them.
    for (std::int32_t b0 = 0; b0 < Shape[l]; b0 += bpkernel::Block) {
      const std::int32_t side = std::min(bpkernel::Block, Shape[l] - b0);
      TCustomNeuroLink* const* in[bpkernel::Block];
      for (std::int32_t k = 0; k < side; ++k) {
        in[k] = std::to_address(net.Nodes[Start[l] + b0 + k]->InLinks.begin());
      }
      for (std::int32_t a = 0; a < Shape[l - 1]; ++a) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a) * weights.Stride + b0;
        for (std::int32_t k = 0; k < side; ++k) {
          auto* link = static_cast<TBackpropagationLink*>(in[k][a]);
          link->Weight = weights.Weight[at + k];
          // The kernel keeps the last deltas as rate x error term and value.
          link->LastDelta = State.LastDeltaStored ? weights.LastDelta[at + k]
                                                  : to.LastRateError[b0 + k] * from.LastValue[a];
        }
      }
    }
  }
}

// --- TBackpropagationTrainer ---------------------------------------------------

void TBackpropagationTrainer::TFlatDeleter::operator()(TFlat* flat) const { delete flat; }

TBackpropagationTrainer::TBackpropagationTrainer(TBackpropagationNetwork& network,
                                                 TLinkSync linkSync)
    : Network(&network), LinkSync(linkSync) {
  network.Trainers.push_back(this);
  Prepare();
  // Every step reads the objects afresh, so a change made to them before the
  // first step counts too.
  if (LinkSync == TLinkSync::EveryStep) Synchronize();
}

TBackpropagationTrainer::~TBackpropagationTrainer() {
  if (Network == nullptr) return;
  Synchronize();
  auto& trainers = Network->Trainers;
  trainers.erase(std::find(trainers.begin(), trainers.end(), this));
  if (!Network->SpareFlat) Network->SpareFlat = std::move(Flat);
}

const char* TBackpropagationTrainer::PathName() const {
  return Fast ? Flat->Kernel->Name : "general";
}

void TBackpropagationTrainer::Prepare() {
  Stale = false;
  Fast = false;
  TBackpropagationNetwork& net = *Network;
  net.SettleTraining();
  if (!ShapeAgrees(net)) return;
  if (!Flat) Flat = std::move(net.SpareFlat);
  try {
    if (!Flat) Flat.reset(new TFlat);
    Flat->Allocate(net.Layers);
  } catch (const std::bad_alloc&) {
    return;  // no room for the flat copy: the general path needs none
  }
  if (!Flat->GatherChecked(net)) return;
  Fast = true;
  net.ActiveTrainer = this;
}

void TBackpropagationTrainer::Synchronize() {
  if (Network == nullptr) return;
  if (Fast && !Stale) {
    Flat->WriteNodes(*Network);
    // Train's own trainer runs no one else's code between its start and its
    // end, so the links are where its start found them.
    Flat->WriteLinks(*Network, !NodesEachStep);
  }
  if (Network->ActiveTrainer == this) Network->ActiveTrainer = nullptr;
  Stale = true;
}

void TBackpropagationTrainer::Settle(bool detach) {
  if (!detach) {
    Synchronize();
    return;
  }
  if (Network->ActiveTrainer == this) Network->ActiveTrainer = nullptr;
  Network = nullptr;
  Fast = false;
  Stale = true;
}

void TBackpropagationTrainer::CheckPattern(const TNeuroPattern& pattern, bool inputsNeeded) {
  if (Network == nullptr) throw ENeuroException("The trainer's network no longer exists.");
  // The fast path has checked that the counts are the layer table's.
  const bool fast = Fast && !Stale;
  const std::int32_t inputs = fast ? Flat->Shape.front() : Network->InputCount();
  const std::int32_t outputs = fast ? Flat->Shape.back() : Network->OutputCount();
  if ((inputsNeeded && pattern.InputCount() < inputs) || pattern.OutputCount() < outputs) {
    throw ENeuroException(
        "The pattern has fewer inputs or desired outputs than the network needs.");
  }
}

bool TBackpropagationTrainer::TrainPattern(const TNeuroPattern& pattern) {
  CheckPattern(pattern, true);
  return TrainCheckedPattern(pattern);
}

bool TBackpropagationTrainer::TrainCheckedPattern(const TNeuroPattern& pattern) {
  if (Stale) Prepare();
  if (Fast) return FastStep(pattern, true);
  TBackpropagationNetwork& net = *Network;
  const std::int32_t inputs = net.InputCount();
  for (std::int32_t j = 0; j < inputs; ++j) net.Nodes[j]->SetValue(pattern.GetInput(j));
  return GeneralStep(pattern);
}

bool TBackpropagationTrainer::TrainOnInputs(const TNeuroPattern& pattern) {
  CheckPattern(pattern, false);
  if (Stale) Prepare();
  return Fast ? FastStep(pattern, false) : GeneralStep(pattern);
}

// The virtual evaluation, the reference for the fast path.
bool TBackpropagationTrainer::GeneralStep(const TNeuroPattern& pattern) {
  TBackpropagationNetwork& net = *Network;
  const std::int32_t first = net.FirstMiddleIndex;
  const std::int32_t firstOutput = net.FirstOutputIndex;
  for (std::int32_t i = first; i < net.NodeCount; ++i) net.Nodes[i]->Compute();
  for (std::int32_t k = firstOutput; k < net.NodeCount; ++k) {
    net.Nodes[k]->SetError(pattern.GetOutput(k - firstOutput));
  }
  for (std::int32_t i = net.NodeCount - 1; i >= first; --i) net.Nodes[i]->Learn();
  // Learning does not recompute the values, so this tests the outputs the
  // pattern produced. Written as "not within" so a NaN output fails.
  bool passes = true;
  for (std::int32_t k = firstOutput; k < net.NodeCount; ++k) {
    const double difference = net.Nodes[k]->GetValue() - pattern.GetOutput(k - firstOutput);
    if (!(std::fabs(difference) < Tolerance)) passes = false;
  }
  return passes;
}

bool TBackpropagationTrainer::FastStep(const TNeuroPattern& pattern, bool inputsFromPattern) {
  TFlat& flat = *Flat;
  bpkernel::TLayer& input = flat.Layers.front();
  const double* inputs = nullptr;
  if (inputsFromPattern) {
    inputs = pattern.InputValues().data();  // the kernel copies them in
    flat.InputsAhead = true;
  } else {
    if (flat.InputsAhead) flat.WriteNodes(*Network);
    for (std::int32_t i = 0; i < input.Size; ++i) input.Value[i] = Network->Nodes[i]->Value;
  }
  const bool passes =
      flat.Kernel->Step(flat.State, inputs, pattern.OutputValues().data(), Tolerance);
  flat.NodesAhead = true;
  flat.LinksAhead = true;
  if (NodesEachStep) flat.WriteNodes(*Network);
  if (LinkSync == TLinkSync::EveryStep) Synchronize();
  return passes;
}

}  // namespace lumivex

#include "NeuroBPFlat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "NeuroBP.h"

namespace lumivex {

namespace {

// Larger layers stay on the general path: their padded sizes would not fit
// the kernel's 32-bit counts.
constexpr std::int32_t LargestLayer = 1 << 28;

// The kernel takes the layer sizes, and the counts the trainer reads
// through the network's virtual calls are the layer table's. For a network
// whose layer table CheckJoins has found to describe its nodes.
bool KernelTakes(const TBackpropagationNetwork& net) {
  for (const std::int32_t size : net.Layers) {
    if (size > LargestLayer) return false;
  }
  return net.InputCount() == net.Layers.front() && net.OutputCount() == net.Layers.back();
}

}  // namespace

TBackpropagationFlatState::TBackpropagationFlatState(TBackpropagationNetwork& network)
    : Network(network) {}

const char* TBackpropagationFlatState::KernelName() const {
  return Kernel != nullptr ? Kernel->Name : "general";
}

bool TBackpropagationFlatState::Ready() { return CopyAhead || Capture(); }

void TBackpropagationFlatState::Commit() {
  if (!CopyAhead) return;
  if (NodesBehind) WriteNodes();
  WriteLinks();
  CopyAhead = false;
}

double TBackpropagationFlatState::OutputAbsError(const double* desired) const {
  const bpkernel::TLayer& output = Layers.back();
  double sum = 0.0;
  for (std::int32_t k = 0; k < output.Size; ++k) sum += std::fabs(desired[k] - output.LastValue[k]);
  return sum;
}

bool TBackpropagationFlatState::Capture() {
  if (CheckJoins(Network, TBackpropagationReader::Training) != TBackpropagationJoins::AsBuilt ||
      !KernelTakes(Network)) {
    return false;
  }
  try {
    Allocate(Network.Layers);
  } catch (const std::bad_alloc&) {
    Shape.clear();
    Kernel = nullptr;
    return false;  // no room for the copy: the general path needs none
  }
  Gather();
  return true;
}

bool TBackpropagationFlatState::Allocate(const std::vector<std::int32_t>& shape) {
  using bpkernel::Padded;
  if (shape == Shape) return true;
  Shape.clear();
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
  Arrays = {static_cast<std::int32_t>(count), Layers.data(), Weights.data(), true};
  Shape = shape;
  return true;
}

// Copies rates, momenta, weights and last deltas in, from objects that
// CheckJoins has found as BuildTopology joins them: input nodes, then
// middle nodes, then output nodes, each node's in-links from every node of
// the layer before, in order.
void TBackpropagationFlatState::Gather() {
  const auto& nodes = Network.Nodes;
  const std::size_t count = Shape.size();
  for (std::size_t l = 1; l < count; ++l) {
    const bpkernel::TLayer& layer = Layers[l];
    for (std::int32_t b = 0; b < Shape[l]; ++b) {
      const auto* learner = static_cast<const TBackpropagationOutputNode*>(nodes[Start[l] + b].get());
      layer.Rate[b] = learner->LearningRate;
      layer.Momentum[b] = learner->Momentum;
    }
  }
  for (std::size_t l = 1; l < count; ++l) {
    const bpkernel::TWeights& weights = Weights[l - 1];
    const std::int32_t sources = Shape[l - 1];
    TCustomNeuroLink** cells = Cells.data() + LinkStart[l - 1];
    // Eight destinations side by side: each row segment of the flat arrays
    // (one cache line) is filled in one go.
    for (std::int32_t b0 = 0; b0 < Shape[l]; b0 += bpkernel::Block) {
      const std::int32_t side = std::min(bpkernel::Block, Shape[l] - b0);
      TCustomNeuroLinkList::const_iterator in[bpkernel::Block];
      for (std::int32_t k = 0; k < side; ++k) {
        in[k] = nodes[static_cast<std::size_t>(Start[l] + b0 + k)]->InLinks.begin();
      }
      for (std::int32_t a = 0; a < sources; ++a) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a) * weights.Stride + b0;
        TCustomNeuroLink** cellRow = cells + at;
        double* weightRow = weights.Weight + at;
        double* deltaRow = weights.LastDelta + at;
        for (std::int32_t k = 0; k < side; ++k) {
          TCustomNeuroLink* link = in[k][a];
          cellRow[k] = link;
          weightRow[k] = link->Weight;
          deltaRow[k] = static_cast<const TBackpropagationLink*>(link)->LastDelta;
        }
      }
    }
  }
  Arrays.LastDeltaStored = true;
}

bool TBackpropagationFlatState::Step(const double* inputs, const double* desired,
                                     double tolerance) {
  if (inputs == nullptr) {
    bpkernel::TLayer& input = Layers.front();
    for (std::int32_t i = 0; i < input.Size; ++i) input.Value[i] = Network.Nodes[i]->Value;
  }
  const bool passes = Kernel->Step(Arrays, inputs, desired, tolerance);
  CopyAhead = true;
  NodesBehind = true;
  return passes;
}

void TBackpropagationFlatState::SettleNodes() {
  if (!CopyAhead || !NodesBehind) return;
  WriteNodes();
  NodesBehind = false;
}

// Where the kernel left the step's values (LastValue) and error terms.
void TBackpropagationFlatState::WriteNodes() {
  auto& nodes = Network.Nodes;
  for (std::int32_t i = 0; i < Shape[0]; ++i) nodes[i]->Value = Layers[0].LastValue[i];
  for (std::size_t l = 1; l < Shape.size(); ++l) {
    for (std::int32_t b = 0; b < Shape[l]; ++b) {
      TCustomNeuroNode* node = nodes[Start[l] + b].get();
      node->Value = Layers[l].LastValue[b];
      node->Error = Layers[l].Error[b];
    }
  }
}

// Eight destinations side by side, as Gather reads them: the link
// objects of one destination lie one after the other in memory.
void TBackpropagationFlatState::WriteLinks() {
  for (std::size_t l = 1; l < Shape.size(); ++l) {
    const bpkernel::TWeights& weights = Weights[l - 1];
    const bpkernel::TLayer& from = Layers[l - 1];
    const bpkernel::TLayer& to = Layers[l];
    TCustomNeuroLink* const* cells = Cells.data() + LinkStart[l - 1];
    for (std::int32_t b0 = 0; b0 < Shape[l]; b0 += bpkernel::Block) {
      const std::int32_t side = std::min(bpkernel::Block, Shape[l] - b0);
      for (std::int32_t a = 0; a < Shape[l - 1]; ++a) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a) * weights.Stride + b0;
        for (std::int32_t k = 0; k < side; ++k) {
          auto* link = static_cast<TBackpropagationLink*>(cells[at + k]);
          link->Weight = weights.Weight[at + k];
          // The kernel keeps the last deltas as rate x error term and value.
          link->LastDelta = Arrays.LastDeltaStored ? weights.LastDelta[at + k]
                                                   : to.LastRateError[b0 + k] * from.LastValue[a];
        }
      }
    }
  }
}

}  // namespace lumivex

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

bool TBackpropagationFlatState::Capture(TBackpropagationCommit after) {
  After = after;
  return CopyAhead || Read();
}

void TBackpropagationFlatState::Commit(TBackpropagationCommit what) {
  if (!CopyAhead || what == TBackpropagationCommit::Nothing) return;
  if (NodesBehind) WriteNodes();
  NodesBehind = false;
  if (what == TBackpropagationCommit::Nodes) return;
  WriteLinks();
  CopyAhead = false;
}

double TBackpropagationFlatState::OutputAbsError(const double* desired) const {
  const bpkernel::TLayer& output = Layers.back();
  double sum = 0.0;
  for (std::int32_t k = 0; k < output.Size; ++k) sum += std::fabs(desired[k] - output.LastValue[k]);
  return sum;
}

bool TBackpropagationFlatState::Read() {
  // The table first: the arrays are made from it.
  if (!LayerTableAgrees(Network) || !KernelTakes(Network)) return false;
  try {
    Allocate(Network.Layers);
  } catch (const std::bad_alloc&) {
    Shape.clear();
    Kernel = nullptr;
    return false;  // no room for the copy: the general path needs none
  }
  if (CheckJoins(Network, TBackpropagationGather{Weights.data(), Cells.data(), LinkStart.data(), true}) !=
      TBackpropagationJoins::AsBuilt) {
    return false;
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

// Copies rates and momenta in; the check has copied the weights and last
// deltas as it passed the links.
void TBackpropagationFlatState::Gather() {
  const auto& nodes = Network.Nodes;
  for (std::size_t l = 1; l < Shape.size(); ++l) {
    const bpkernel::TLayer& layer = Layers[l];
    for (std::int32_t b = 0; b < Shape[l]; ++b) {
      const auto* learner = static_cast<const TBackpropagationOutputNode*>(nodes[Start[l] + b].get());
      layer.Rate[b] = learner->LearningRate;
      layer.Momentum[b] = learner->Momentum;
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
    const TCustomNeuroLink* const* cells = Cells.data() + LinkStart[l - 1];
    for (std::int32_t b0 = 0; b0 < Shape[l]; b0 += bpkernel::Block) {
      const std::int32_t side = std::min(bpkernel::Block, Shape[l] - b0);
      for (std::int32_t a = 0; a < Shape[l - 1]; ++a) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a) * weights.Stride + b0;
        for (std::int32_t k = 0; k < side; ++k) {
          // The links of the network the copy was captured from, which it
          // holds to write into.
          auto* link = const_cast<TBackpropagationLink*>(
              static_cast<const TBackpropagationLink*>(cells[at + k]));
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

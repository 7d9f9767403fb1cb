// NeuroBPKernel: the arithmetic of one backpropagation training step on flat
// arrays, for the training fast path. Not part of the public interface. It
// knows nothing of node and link objects: the network's flat state
// (NeuroBPFlat.h) copies their state in and out.
//
// Every sum is taken in the order the node objects take it (a node's
// in-links, a middle node's out-links, in list order); the vectors run
// across the nodes of a layer, never within one sum. Multiplications and
// additions happen in the objects' order and are rounded the same way, and
// the transfer is the correctly rounded logistic (NeuroBPLogistic.h), whose
// every lane is the node's Transfer, so each result is bit for bit what the
// virtual evaluation gives. Several widths are compiled (AVX-512, AVX2,
// SSE2, and one double at a time for the smallest layers); the widest one
// the processor supports and the layers fill is picked at run time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace lumivex::bpkernel {

// Every array of a layer and every row of weights holds a multiple of this
// many doubles; the lanes past a layer's size are padding that no result
// ever reads.
inline constexpr std::int32_t Block = 8;

constexpr std::int32_t Padded(std::int32_t n) { return (n + Block - 1) / Block * Block; }

// One layer of nodes; every array holds Padded(Size) doubles, whose padding
// lanes start at zero.
struct TLayer {
  std::int32_t Size = 0;
  // Before Forward the inputs (first layer only); after it the values.
  double* Value = nullptr;
  // Layers after the first: before Backward the desired outputs (output
  // layer only), after it the error terms.
  double* Error = nullptr;
  double* Rate = nullptr;      // each node's learning rate
  double* Momentum = nullptr;  // each node's momentum
  double* Work = nullptr;      // scratch: weighted sums, then rate x error term
  // As Backward last left them: the values it used and each node's
  // rate x error term. The delta a link took there is exactly
  // LastRateError[b] x LastValue[a], so the last deltas need no matrix.
  // Backward swaps these pointers with Value and Work: after it, the
  // step's values are in LastValue.
  double* LastValue = nullptr;
  double* LastRateError = nullptr;
};

// The weights from layer c to layer c + 1, transposed: one row of
// Stride = Padded(size of layer c + 1) doubles per node of layer c, and
// Padded(size of layer c) rows. Weight[a * Stride + b] belongs to the link
// from node a of layer c to node b of layer c + 1; LastDelta likewise, read
// only while TState::LastDeltaStored.
struct TWeights {
  double* Weight = nullptr;
  double* LastDelta = nullptr;
  std::int32_t Stride = 0;
};

struct TState {
  std::int32_t LayerCount = 0;
  TLayer* Layers = nullptr;     // LayerCount entries
  TWeights* Weights = nullptr;  // LayerCount - 1 entries
  // True: the LastDelta matrices hold the last deltas (as read from the
  // link objects). False: Backward has run since, and the last delta of the
  // link from a to b is Layers[c + 1].LastRateError[b] x Layers[c].LastValue[a].
  bool LastDeltaStored = true;
};

// The last delta of the link from node a of layer c to node b of layer c + 1.
inline double LastDelta(const TState& state, std::int32_t c, std::int32_t a, std::int32_t b) {
  if (state.LastDeltaStored) {
    const TWeights& w = state.Weights[c];
    return w.LastDelta[static_cast<std::ptrdiff_t>(a) * w.Stride + b];
  }
  return state.Layers[c + 1].LastRateError[b] * state.Layers[c].LastValue[a];
}

struct TKernel {
  const char* Name;
  std::int32_t Lanes;
  // Values of layers 1 .. LayerCount - 1 from the values of layer 0.
  void (*Forward)(const TState& state);
  // From the desired outputs in the last layer's Error: every error term,
  // then every weight, the output layer's links first; then the last
  // deltas (LastValue, LastRateError, LastDeltaStored).
  // The step's values are then in LastValue.
  void (*Backward)(TState& state);
  // One training step: the inputs into the first layer's Value (unless
  // inputs is null: the values are there already); Forward; the desired
  // outputs into the last layer's Error; Backward. Returns whether every
  // output's value was closer than tolerance to its desired value (a NaN
  // is not).
  bool (*Step)(TState& state, const double* inputs, const double* desired, double tolerance);
};

// --- Shared by the steps -------------------------------------------------

// Between Forward and Backward: the desired outputs go where Backward
// expects them, and the values Forward gave are tested against them.
[[gnu::always_inline]] inline bool Desire(const TState& state, const double* desired,
                                          double tolerance) {
  const TLayer& output = state.Layers[state.LayerCount - 1];
  bool passes = true;
  for (std::int32_t k = 0; k < output.Size; ++k) {
    output.Error[k] = desired[k];
    // Written as "not within" so that a NaN fails.
    if (!(std::fabs(output.Value[k] - desired[k]) < tolerance)) passes = false;
  }
  return passes;
}

// The end of Backward: keep what rebuilds this step's deltas. The next
// Forward writes Value and Work afresh, so the arrays trade places instead
// of being copied.
[[gnu::always_inline]] inline void KeepLastStep(TState& state) {
  for (std::int32_t l = 0; l < state.LayerCount; ++l) {
    TLayer& layer = state.Layers[l];
    std::swap(layer.Value, layer.LastValue);
    if (l > 0) std::swap(layer.Work, layer.LastRateError);
  }
  state.LastDeltaStored = false;
}

// The steps: vectorised (NeuroBPKernelVector.cpp) and one double at a time
// (NeuroBPKernelScalar.cpp).
extern const TKernel Avx512Kernel;
extern const TKernel Avx2Kernel;
extern const TKernel Sse2Kernel;
extern const TKernel ScalarKernel;
// One double at a time compiled for AVX2 with FMA (x86-64 only).
extern const TKernel ScalarFmaKernel;

// --- Dispatch (NeuroBPKernel.cpp) -----------------------------------------

// The kernel for a network whose largest layer after the inputs has this
// many nodes: one this processor runs and whose width suits the layers,
// unless a test has forced another.
const TKernel& KernelFor(std::int32_t widestLayer);
// Every kernel this processor can run, the widest first.
std::span<const TKernel* const> SupportedKernels();
// Tests: use this kernel from now on (nullptr: back to the automatic choice).
// Safe from any thread; a capture on another thread meanwhile takes the old
// choice or the new one.
void ForceKernel(const TKernel* kernel);

}  // namespace lumivex::bpkernel

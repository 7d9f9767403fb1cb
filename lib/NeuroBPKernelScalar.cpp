// NeuroBPKernelScalar: the training step one double at a time, for networks
// whose layers are too small to fill a vector, and a step unrolled for the
// tiniest (one middle layer, at most four nodes a layer). The same
// operations in the same order as the vector step (NeuroBPKernelVector.cpp).
// The AVX2 step passes four-double vectors between helpers that are always
// inlined into it, so no call ever crosses an instruction-set boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cmath>
#include <cstddef>

#include "NeuroBPKernel.h"
#include "NeuroBPLogistic.h"

#define LUMIVEX_INLINE inline __attribute__((always_inline))

namespace lumivex::bpkernel {

namespace {

// The logistic of a layer's sums, as the kernels below take it: one value
// at a time with the default arithmetic, or (compiled for AVX2 with FMA) up
// to four at once in one vector. Every result is the correctly rounded one.
struct TPlainTransfer {
  static LUMIVEX_INLINE double One(double x) { return LogisticInline(x); }
  static LUMIVEX_INLINE void Four(const double (&x)[4], double (&y)[4], std::int32_t size) {
    for (std::int32_t b = 0; b < 4; ++b) {
      if (b < size) y[b] = One(x[b]);
    }
  }
};

#if defined(__x86_64__) || defined(__i386__)
typedef double TFour __attribute__((vector_size(4 * sizeof(double))));

struct TFmaTransfer {
  static LUMIVEX_INLINE double One(double x) { return logistic::OneValue<logistic::TScalarFma>(x); }
  static LUMIVEX_INLINE void Four(const double (&x)[4], double (&y)[4], std::int32_t size) {
    logistic::Lanes<logistic::TLaneFma<TFour>>(TFour{x[0], x[1], x[2], x[3]}, y, size);
  }
};
#endif

// One double at a time, for networks whose layers are too small to fill a
// vector: no lanes to set up, pad or transpose, and each sum stays in a
// register. The same operations in the same order as the vector kernels.
// The loops are short: vectorising them, or making a copy a library call,
// would only add run-time checks and calls.
#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")
template <class Transfer>
LUMIVEX_INLINE void ForwardScalar(const TState& state) {
  for (std::int32_t c = 0; c + 1 < state.LayerCount; ++c) {
    const TWeights& w = state.Weights[c];
    const TLayer& from = state.Layers[c];
    const TLayer& to = state.Layers[c + 1];
    // The sum starts from the first product rather than from 0.0 + it: the
    // two differ at most in the sign of a zero, which the transfer does not
    // see (its value at -0.0 and at 0.0 is 0.5), and nothing else reads the
    // sum. One addition fewer on the step's longest chain.
    for (std::int32_t b = 0; b < to.Size; ++b) {
      const double* weight = w.Weight + b;
      double sum = from.Size > 0 ? weight[0] * from.Value[0] : 0.0;
      for (std::int32_t a = 1; a < from.Size; ++a) sum = sum + weight[a * w.Stride] * from.Value[a];
      to.Value[b] = Transfer::One(sum);
    }
  }
}

// The links into `to`, each source's row from the last to the first; for a
// middle layer `from` (Middle), each source's error term from the sum over
// its out-links, in order, of adjusted weight x destination error term.
template <bool Stored, bool Middle>
LUMIVEX_INLINE void AdjustScalar(const TWeights& w, const TLayer& from, const TLayer& to) {
  for (std::int32_t a = from.Size - 1; a >= 0; --a) {
    const double source = from.Value[a];
    double* weight = w.Weight + static_cast<std::ptrdiff_t>(a) * w.Stride;
    const double* lastDelta = w.LastDelta + static_cast<std::ptrdiff_t>(a) * w.Stride;
    const double lastSource = from.LastValue[a];
    double sum = 0.0;
    for (std::int32_t b = 0; b < to.Size; ++b) {
      const double last = Stored ? lastDelta[b] : to.LastRateError[b] * lastSource;
      const double delta = to.Work[b] * source;
      const double adjusted = (weight[b] + delta) + last * to.Momentum[b];
      weight[b] = adjusted;
      if constexpr (Middle) sum = sum + adjusted * to.Error[b];
    }
    if constexpr (Middle) {
      const double term = sum * ((1.0 - source) * source);
      from.Error[a] = term;
      from.Work[a] = from.Rate[a] * term;
    }
  }
}

template <bool Stored>
LUMIVEX_INLINE void BackwardScalarFrom(const TState& state) {
  const TLayer& output = state.Layers[state.LayerCount - 1];
  for (std::int32_t b = 0; b < output.Size; ++b) {
    const double value = output.Value[b];
    const double term = (output.Error[b] - value) * ((1.0 - value) * value);
    output.Error[b] = term;
    output.Work[b] = output.Rate[b] * term;
  }
  for (std::int32_t c = state.LayerCount - 2; c > 0; --c) {
    AdjustScalar<Stored, true>(state.Weights[c], state.Layers[c], state.Layers[c + 1]);
  }
  AdjustScalar<Stored, false>(state.Weights[0], state.Layers[0], state.Layers[1]);
}

LUMIVEX_INLINE void BackwardScalar(TState& state) {
  if (state.LastDeltaStored) {
    BackwardScalarFrom<true>(state);
  } else {
    BackwardScalarFrom<false>(state);
  }
  KeepLastStep(state);
}

// Networks with one middle layer and at most this many nodes in every layer
// (XOR's 2-3-1, say) take the step below.
constexpr std::int32_t TinyLayer = 4;

bool IsTiny(const TState& state) {
  if (state.LayerCount != 3) return false;
  for (std::int32_t l = 0; l < 3; ++l) {
    if (state.Layers[l].Size > TinyLayer) return false;
  }
  return true;
}

// StepScalar for a tiny network: every loop runs over TinyLayer slots and
// skips those past the layer's size, so the compiler unrolls it completely
// and keeps each layer's values and error terms in locals instead of going
// through the layer arrays and swapping them; the arrays get what later
// steps and the trainer read (LastValue, LastRateError, Error, the weights)
// once. The operations and their order are StepScalar's.
template <bool Stored, class Transfer>
LUMIVEX_INLINE bool StepTinyFrom(TState& state, const double* inputs, const double* desired,
                                 double tolerance) {
  TLayer& in = state.Layers[0];
  TLayer& middle = state.Layers[1];
  TLayer& out = state.Layers[2];
  const std::int32_t inSize = in.Size;
  const std::int32_t middleSize = middle.Size;
  const std::int32_t outSize = out.Size;
  const TWeights& first = state.Weights[0];
  const TWeights& second = state.Weights[1];
  const double* source = inputs != nullptr ? inputs : in.Value;
  double x[TinyLayer] = {};
  double h[TinyLayer] = {};
  double y[TinyLayer] = {};
  for (std::int32_t a = 0; a < TinyLayer; ++a) {
    if (a < inSize) x[a] = source[a];
  }
  // Forward, each sum from its first product (see ForwardScalar).
  double sums[TinyLayer] = {};
  for (std::int32_t b = 0; b < TinyLayer; ++b) {
    if (b >= middleSize) continue;
    double sum = inSize > 0 ? first.Weight[b] * x[0] : 0.0;
    for (std::int32_t a = 1; a < TinyLayer; ++a) {
      if (a < inSize) sum = sum + first.Weight[a * first.Stride + b] * x[a];
    }
    sums[b] = sum;
  }
  Transfer::Four(sums, h, middleSize);
  for (std::int32_t b = 0; b < TinyLayer; ++b) {
    sums[b] = 0.0;
    if (b >= outSize) continue;
    double sum = middleSize > 0 ? second.Weight[b] * h[0] : 0.0;
    for (std::int32_t a = 1; a < TinyLayer; ++a) {
      if (a < middleSize) sum = sum + second.Weight[a * second.Stride + b] * h[a];
    }
    sums[b] = sum;
  }
  Transfer::Four(sums, y, outSize);
  // The outputs' error terms, after testing the values against the desired
  // ones (written as "not within" so that a NaN fails).
  bool passes = true;
  double outTerm[TinyLayer] = {};
  double outRateError[TinyLayer] = {};
  for (std::int32_t b = 0; b < TinyLayer; ++b) {
    if (b >= outSize) continue;
    const double value = y[b];
    if (!(std::fabs(value - desired[b]) < tolerance)) passes = false;
    outTerm[b] = (desired[b] - value) * ((1.0 - value) * value);
    outRateError[b] = out.Rate[b] * outTerm[b];
  }
  // The links into the outputs, and the middle nodes' error terms.
  double middleRateError[TinyLayer] = {};
  for (std::int32_t a = TinyLayer - 1; a >= 0; --a) {
    if (a >= middleSize) continue;
    const double value = h[a];
    double* weight = second.Weight + a * second.Stride;
    double sum = 0.0;
    for (std::int32_t b = 0; b < TinyLayer; ++b) {
      if (b >= outSize) continue;
      const double last = Stored ? second.LastDelta[a * second.Stride + b]
                                 : out.LastRateError[b] * middle.LastValue[a];
      const double adjusted = (weight[b] + outRateError[b] * value) + last * out.Momentum[b];
      weight[b] = adjusted;
      sum = sum + adjusted * outTerm[b];
    }
    const double term = sum * ((1.0 - value) * value);
    middle.Error[a] = term;
    middleRateError[a] = middle.Rate[a] * term;
  }
  // The links into the middle layer.
  for (std::int32_t a = TinyLayer - 1; a >= 0; --a) {
    if (a >= inSize) continue;
    double* weight = first.Weight + a * first.Stride;
    for (std::int32_t b = 0; b < TinyLayer; ++b) {
      if (b >= middleSize) continue;
      const double last = Stored ? first.LastDelta[a * first.Stride + b]
                                 : middle.LastRateError[b] * in.LastValue[a];
      weight[b] = (weight[b] + middleRateError[b] * x[a]) + last * middle.Momentum[b];
    }
  }
  // What Backward leaves: this step's values and rate x error terms.
  for (std::int32_t b = 0; b < TinyLayer; ++b) {
    if (b < inSize) in.LastValue[b] = x[b];
    if (b < middleSize) {
      middle.LastValue[b] = h[b];
      middle.LastRateError[b] = middleRateError[b];
    }
    if (b < outSize) {
      out.LastValue[b] = y[b];
      out.LastRateError[b] = outRateError[b];
      out.Error[b] = outTerm[b];
    }
  }
  state.LastDeltaStored = false;
  return passes;
}

// The whole step in one function.
template <class Transfer>
LUMIVEX_INLINE bool StepScalarWith(TState& state, const double* inputs, const double* desired,
                                   double tolerance) {
  if (IsTiny(state)) {
    return state.LastDeltaStored
               ? StepTinyFrom<true, Transfer>(state, inputs, desired, tolerance)
               : StepTinyFrom<false, Transfer>(state, inputs, desired, tolerance);
  }
  if (inputs != nullptr) {
    const TLayer& first = state.Layers[0];
    for (std::int32_t i = 0; i < first.Size; ++i) first.Value[i] = inputs[i];
  }
  ForwardScalar<Transfer>(state);
  const bool passes = Desire(state, desired, tolerance);
  BackwardScalar(state);
  return passes;
}

bool StepScalar(TState& state, const double* inputs, const double* desired, double tolerance) {
  return StepScalarWith<TPlainTransfer>(state, inputs, desired, tolerance);
}
void ForwardScalarOnly(const TState& state) { ForwardScalar<TPlainTransfer>(state); }
void BackwardScalarOnly(TState& state) { BackwardScalar(state); }

#pragma GCC pop_options

#if defined(__x86_64__) || defined(__i386__)
// The same steps compiled for AVX2 with FMA: the logistic's exact products
// take one instruction, and a tiny network's layer takes one vector.
__attribute__((target("avx2,fma"))) bool StepScalarFma(TState& state, const double* inputs,
                                                       const double* desired, double tolerance) {
  return StepScalarWith<TFmaTransfer>(state, inputs, desired, tolerance);
}
__attribute__((target("avx2,fma"))) void ForwardScalarFma(const TState& state) {
  ForwardScalar<TFmaTransfer>(state);
}
#endif

}  // namespace

const TKernel ScalarKernel{"scalar", 1, ForwardScalarOnly, BackwardScalarOnly, StepScalar};
#if defined(__x86_64__) || defined(__i386__)
const TKernel ScalarFmaKernel{"scalar-fma", 1, ForwardScalarFma, BackwardScalarOnly, StepScalarFma};
#endif

}  // namespace lumivex::bpkernel

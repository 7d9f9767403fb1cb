// NeuroBPKernelVector: the training step vectorised across the nodes of a
// layer, written once over GCC vector types of N doubles and compiled for
// AVX-512, AVX2 and SSE2 through a target attribute, so the default build
// still runs on any x86-64 processor. Every helper is forced inline, so it
// is compiled with the instruction set of the kernel that uses it. A scalar
// meets a vector as an operator's other operand, which copies it into every
// lane exactly (building the vector by hand costs one masked load per lane
// with GCC 12).
// The helpers pass vectors by value; they are always inlined, so no call
// ever crosses an instruction-set boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "NeuroBPKernel.h"
#include "NeuroBPLogistic.h"

#define LUMIVEX_INLINE inline __attribute__((always_inline))


#if defined(__x86_64__) || defined(__i386__)
#define LUMIVEX_TARGET(isa) __attribute__((target(isa)))
#else
#define LUMIVEX_TARGET(isa)
#endif

namespace lumivex::bpkernel {

namespace {

// The shape of the loops, which changes no result (every link and every sum
// is taken alone, in its own order): how many vectors of destinations
// Forward sums side by side, how many input rows AdjustLinks adjusts in one
// pass, how many blocks of N sources AdjustLinksAndSum takes in one pass.
// WebAssembly, with two lanes and a compiler in the browser that keeps
// fewer values in registers and reloads what a native compiler hoists,
// gains from fewer sums and more rows a pass: 100-79-58 trains about 1.2
// times as fast in Chromium.
#if defined(__wasm__)
constexpr int SumGroups = 4;
constexpr int InputRows = 4;
constexpr int SourceBlocks = 2;
#else
constexpr int SumGroups = 8;
constexpr int InputRows = 1;
constexpr int SourceBlocks = 1;
#endif

template <int N>
struct TLanes {
  typedef double Vec __attribute__((vector_size(N * sizeof(double))));
};

template <int N>
using Vec = typename TLanes<N>::Vec;

// The logistic's exact products by fused multiply-adds, for the kernels
// whose instruction sets have them.
#if defined(__x86_64__) || defined(__i386__)
using TAvx2Fma = logistic::TLaneFma<Vec<4>>;
using TAvx512Fma = logistic::TLaneFma<Vec<8>>;
#else
using TAvx2Fma = logistic::TSplitMultiply;
using TAvx512Fma = logistic::TSplitMultiply;
#endif

template <int N>
LUMIVEX_INLINE Vec<N> Load(const double* p) {
  Vec<N> v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Lane by lane: for values just stored one at a time, which a vector load
// would have to wait for.
template <int N>
LUMIVEX_INLINE Vec<N> LoadLanes(const double* p) {
  Vec<N> v;
  for (int i = 0; i < N; ++i) v[i] = p[i];
  return v;
}

template <int N>
LUMIVEX_INLINE void Store(double* p, Vec<N> v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Transposes N rows of N lanes in place: afterwards r[k] holds lane k of
// every former row, row i in lane i.
template <int N>
LUMIVEX_INLINE void Transpose(Vec<N> (&r)[N]) {
  if constexpr (N == 2) {
    const Vec<2> a = __builtin_shufflevector(r[0], r[1], 0, 2);
    const Vec<2> b = __builtin_shufflevector(r[0], r[1], 1, 3);
    r[0] = a;
    r[1] = b;
  } else if constexpr (N == 4) {
    const Vec<4> t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const Vec<4> t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const Vec<4> t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const Vec<4> t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    static_assert(N == 8);
    Vec<8> t[8];
    for (int i = 0; i < 8; i += 2) {  // pairs of rows interleaved
      t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
      t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    Vec<8> u[8];
    for (int i = 0; i < 8; i += 4) {  // quarters of four rows
      u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 1] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
      u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {  // halves of eight rows
      r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
      r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
  }
}

// The logistic of each lane (NeuroBPLogistic.h); lanes the rounding test
// leaves open, and lanes outside the main range, one value at a time. Each
// result is the correctly rounded one, so every lane holds exactly what
// TBackpropagationNode::Transfer gives.
template <int N, class Multiply>
LUMIVEX_INLINE void TransferLayer(const double* sum, double* value, std::int32_t size) {
  for (std::int32_t j = 0; j < size; j += N) {
    logistic::Lanes<Multiply>(Load<N>(sum + j), value + j, std::min<std::int32_t>(N, size - j));
  }
}

// Weighted sums of G vectors of destination nodes: for each destination,
// 0.0 + w0 x v0 + w1 x v1 + ... in source order, each step rounded.
template <int N, int G>
LUMIVEX_INLINE void SumGroup(const double* weight, std::ptrdiff_t stride, const double* source,
                             std::int32_t sources, double* sum) {
  Vec<N> acc[G];
  for (int g = 0; g < G; ++g) acc[g] = Vec<N>{};
  for (std::int32_t a = 0; a < sources; ++a) {
    const double v = source[a];
    const double* row = weight + a * stride;
    for (int g = 0; g < G; ++g) acc[g] = acc[g] + Load<N>(row + g * N) * v;
  }
  for (int g = 0; g < G; ++g) Store<N>(sum + g * N, acc[g]);
}

// The last `rest` (< G) vectors of destinations, as one group.
template <int N, int G>
LUMIVEX_INLINE void SumRest(std::int32_t rest, const double* weight, std::ptrdiff_t stride,
                            const double* source, std::int32_t sources, double* sum) {
  if constexpr (G > 0) {
    if (rest == G) {
      SumGroup<N, G>(weight, stride, source, sources, sum);
    } else {
      SumRest<N, G - 1>(rest, weight, stride, source, sources, sum);
    }
  }
}

template <int N, class Multiply>
LUMIVEX_INLINE void ForwardLayer(const TWeights& w, const TLayer& from, const TLayer& to) {
  constexpr int G = SumGroups;  // independent sums in flight
  const std::int32_t vectors = (to.Size + N - 1) / N;
  std::int32_t j = 0;
  for (; j + G <= vectors; j += G) {
    SumGroup<N, G>(w.Weight + j * N, w.Stride, from.Value, from.Size, to.Work + j * N);
  }
  SumRest<N, G - 1>(vectors - j, w.Weight + j * N, w.Stride, from.Value, from.Size,
                    to.Work + j * N);
  TransferLayer<N, Multiply>(to.Work, to.Value, to.Size);
}

template <int N, class Multiply>
LUMIVEX_INLINE void Forward(const TState& state) {
  for (std::int32_t c = 0; c + 1 < state.LayerCount; ++c) {
    ForwardLayer<N, Multiply>(state.Weights[c], state.Layers[c], state.Layers[c + 1]);
  }
}

// The last delta of N links into consecutive destinations: from the
// matrix, or rebuilt from the vectors Backward kept.
template <int N, bool Stored>
struct TLastDeltas {
  const double* Matrix;     // Stored: the row's start
  const double* RateError;  // not Stored: the destinations' LastRateError
  double Source;            // not Stored: the source's LastValue

  LUMIVEX_INLINE Vec<N> At(std::int32_t j) const {
    if constexpr (Stored) {
      return Load<N>(Matrix + j * N);
    } else {
      return Load<N>(RateError + j * N) * Source;
    }
  }
};

// One link per lane: delta := (rate x error term) x source value; weight :=
// (weight + delta) + last delta x momentum. Returns the new weight. The new
// last delta is the delta, which Backward's caller can rebuild.
template <int N>
LUMIVEX_INLINE Vec<N> Adjust(double* weight, Vec<N> lastDelta, Vec<N> rateError, double source,
                             Vec<N> momentum) {
  const Vec<N> delta = rateError * source;
  const Vec<N> adjusted = (Load<N>(weight) + delta) + lastDelta * momentum;
  Store<N>(weight, adjusted);
  return adjusted;
}

template <int N, bool Stored>
LUMIVEX_INLINE TLastDeltas<N, Stored> LastDeltasOf(const TWeights& w, const TLayer& from,
                                                   const TLayer& to, std::int32_t a) {
  if constexpr (Stored) {
    return {w.LastDelta + static_cast<std::ptrdiff_t>(a) * w.Stride, nullptr, 0.0};
  } else {
    return {nullptr, to.LastRateError, from.LastValue[a]};
  }
}

// Adjusts the links into layer `to` whose sources are input nodes: nothing
// downstream needs their weights again in this step. The links are
// independent; the rows go from the last to the first, so that the first
// rows, which the next Forward reads first, are the ones still in cache.
template <int N, bool Stored>
LUMIVEX_INLINE void AdjustLinks(const TWeights& w, const TLayer& from, const TLayer& to) {
  const std::int32_t vectors = (to.Size + N - 1) / N;
  const std::ptrdiff_t stride = w.Stride;
  const double* rateErrors = to.Work;
  const double* momenta = to.Momentum;
  // InputRows rows at a time, each with its own weights and last deltas,
  // sharing the destinations' loads; then the rows left over.
  std::int32_t a = from.Size - 1;
  if constexpr (InputRows > 1) {
    for (; a + 1 >= InputRows; a -= InputRows) {
      double source[InputRows];
      TLastDeltas<N, Stored> last[InputRows];
      double* weight[InputRows];
      for (int r = 0; r < InputRows; ++r) {
        source[r] = from.Value[a - r];
        last[r] = LastDeltasOf<N, Stored>(w, from, to, a - r);
        weight[r] = w.Weight + (a - r) * stride;
      }
      for (std::int32_t j = 0; j < vectors; ++j) {
        const Vec<N> rateError = Load<N>(rateErrors + j * N);
        const Vec<N> momentum = Load<N>(momenta + j * N);
        for (int r = 0; r < InputRows; ++r) {
          Adjust<N>(weight[r] + j * N, last[r].At(j), rateError, source[r], momentum);
        }
      }
    }
  }
  for (; a >= 0; --a) {
    const double source = from.Value[a];
    const TLastDeltas<N, Stored> last = LastDeltasOf<N, Stored>(w, from, to, a);
    double* weight = w.Weight + a * stride;
    for (std::int32_t j = 0; j < vectors; ++j) {
      Adjust<N>(weight + j * N, last.At(j), Load<N>(rateErrors + j * N), source,
                Load<N>(momenta + j * N));
    }
  }
}

// B blocks of N sources at once, the blocks top, top - 1, ..., top - B + 1:
// the destinations' vectors are loaded once for all of them.
template <int N, bool Stored, int B>
LUMIVEX_INLINE void AdjustBlocksAndSum(const TWeights& w, const TLayer& from, const TLayer& to,
                                       std::int32_t top) {
  const std::int32_t vectors = (to.Size + N - 1) / N;
  const std::int32_t lastLanes = to.Size - (vectors - 1) * N;  // destinations in the last vector
  const std::ptrdiff_t stride = w.Stride;
  const double* rateErrors = to.Work;
  const double* momenta = to.Momentum;
  const double* errors = to.Error;
  double source[B][N];
  TLastDeltas<N, Stored> last[B][N];
  double* weight[B];
  Vec<N> sum[B];
  for (int b = 0; b < B; ++b) {
    const std::int32_t a0 = (top - b) * N;
    for (int r = 0; r < N; ++r) {
      source[b][r] = from.Value[a0 + r];
      last[b][r] = LastDeltasOf<N, Stored>(w, from, to, a0 + r);
    }
    weight[b] = w.Weight + a0 * stride;
    sum[b] = Vec<N>{};
  }
  for (std::int32_t j = 0; j < vectors; ++j) {
    const Vec<N> rateError = Load<N>(rateErrors + j * N);
    const Vec<N> momentum = Load<N>(momenta + j * N);
    const Vec<N> error = Load<N>(errors + j * N);
    for (int b = 0; b < B; ++b) {
      Vec<N> product[N];
      for (int r = 0; r < N; ++r) {
        product[r] = Adjust<N>(weight[b] + r * stride + j * N, last[b][r].At(j), rateError, source[b][r],
                               momentum) *
                     error;
      }
      Transpose<N>(product);
      if (j + 1 < vectors) {
        for (int k = 0; k < N; ++k) sum[b] = sum[b] + product[k];
      } else {
        for (int k = 0; k < lastLanes; ++k) sum[b] = sum[b] + product[k];
      }
    }
  }
  for (int b = 0; b < B; ++b) Store<N>(from.Work + (top - b) * N, sum[b]);
}

// Adjusts the links into layer `to` whose sources are middle nodes, and
// leaves in from.Work each source's sum over its out-links, in order, of
// adjusted weight x destination error term: what the middle node's
// ErrorTerm adds up after the layer downstream has learned. N sources are
// handled together; their products are transposed so that the sums run
// across sources, one destination after the other. The blocks of sources go
// from the last to the first: Forward has just read the last rows. Blocks
// of N sources are taken SourceBlocks at a time (each link and each sum is
// the same whatever the grouping).
template <int N, bool Stored>
LUMIVEX_INLINE void AdjustLinksAndSum(const TWeights& w, const TLayer& from, const TLayer& to) {
  std::int32_t top = (from.Size + N - 1) / N - 1;
  for (; top + 1 >= SourceBlocks; top -= SourceBlocks) AdjustBlocksAndSum<N, Stored, SourceBlocks>(w, from, to, top);
  for (; top >= 0; --top) AdjustBlocksAndSum<N, Stored, 1>(w, from, to, top);
}

// Error terms of a layer into Error, and times each node's rate into Work,
// whole vectors at a time (the adjustments load them as vectors). `sum` is
// the desired outputs (output layer) or the out-link sums (middle layer).
template <int N, bool Output>
LUMIVEX_INLINE void ErrorTerms(const TLayer& layer, const double* sum) {
  for (std::int32_t j = 0; j < layer.Size; j += N) {
    const Vec<N> value = LoadLanes<N>(layer.Value + j);
    const Vec<N> slope = (1.0 - value) * value;
    // Output nodes: (desired - value) x slope; middle nodes: sum x slope.
    const Vec<N> term = Output ? (LoadLanes<N>(sum + j) - value) * slope : Load<N>(sum + j) * slope;
    Store<N>(layer.Error + j, term);
    Store<N>(layer.Work + j, Load<N>(layer.Rate + j) * term);
  }
}

template <int N, bool Stored>
LUMIVEX_INLINE void BackwardFrom(const TState& state) {
  const TLayer& output = state.Layers[state.LayerCount - 1];
  ErrorTerms<N, true>(output, output.Error);
  for (std::int32_t c = state.LayerCount - 2; c >= 0; --c) {
    const TLayer& from = state.Layers[c];
    const TLayer& to = state.Layers[c + 1];
    if (c == 0) {
      AdjustLinks<N, Stored>(state.Weights[c], from, to);
      break;
    }
    AdjustLinksAndSum<N, Stored>(state.Weights[c], from, to);
    ErrorTerms<N, false>(from, from.Work);
  }
}

template <int N>
LUMIVEX_INLINE void Backward(TState& state) {
  if (state.LastDeltaStored) {
    BackwardFrom<N, true>(state);
  } else {
    BackwardFrom<N, false>(state);
  }
  KeepLastStep(state);
}

template <void (*ForwardOf)(const TState&), void (*BackwardOf)(TState&)>
bool StepOf(TState& state, const double* inputs, const double* desired, double tolerance) {
  if (inputs != nullptr) std::copy_n(inputs, state.Layers[0].Size, state.Layers[0].Value);
  ForwardOf(state);
  const bool passes = Desire(state, desired, tolerance);
  BackwardOf(state);
  return passes;
}

LUMIVEX_TARGET("avx512f") void ForwardAvx512(const TState& s) { Forward<8, TAvx512Fma>(s); }
LUMIVEX_TARGET("avx512f") void BackwardAvx512(TState& s) { Backward<8>(s); }
LUMIVEX_TARGET("avx2,fma") void ForwardAvx2(const TState& s) { Forward<4, TAvx2Fma>(s); }
LUMIVEX_TARGET("avx2,fma") void BackwardAvx2(TState& s) { Backward<4>(s); }
void ForwardSse2(const TState& s) { Forward<2, logistic::TSplitMultiply>(s); }
void BackwardSse2(TState& s) { Backward<2>(s); }

}  // namespace

const TKernel Avx512Kernel{"avx512", 8, ForwardAvx512, BackwardAvx512,
                           StepOf<ForwardAvx512, BackwardAvx512>};
const TKernel Avx2Kernel{"avx2", 4, ForwardAvx2, BackwardAvx2, StepOf<ForwardAvx2, BackwardAvx2>};
const TKernel Sse2Kernel{"sse2", 2, ForwardSse2, BackwardSse2, StepOf<ForwardSse2, BackwardSse2>};

}  // namespace lumivex::bpkernel

#include "NeuroBPKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The kernels are written once over GCC vector types of N doubles and
// compiled for each instruction set through a target attribute, so the
// default build still runs on any x86-64 processor. Every helper is forced
// inline, so it is compiled with the instruction set of the kernel that
// uses it.
#define LUMIVEX_INLINE inline __attribute__((always_inline))

// The helpers pass vectors by value; they are always inlined, so no call
// ever crosses an instruction-set boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumivex::bpkernel {

namespace {

template <int N>
struct TLanes {
  typedef double Vec __attribute__((vector_size(N * sizeof(double))));
};

template <int N>
using Vec = typename TLanes<N>::Vec;

template <int N>
LUMIVEX_INLINE Vec<N> Load(const double* p) {
  Vec<N> v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <int N>
LUMIVEX_INLINE void Store(double* p, Vec<N> v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Every lane set to x (no arithmetic, so -0.0 stays -0.0).
template <int N>
LUMIVEX_INLINE Vec<N> Splat(double x) {
  Vec<N> v;
  for (int i = 0; i < N; ++i) v[i] = x;
  return v;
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

// The logistic transfer of every node of a layer from its weighted sum:
// the expression of TBackpropagationNode::Transfer, one node at a time.
// Deliberately not inlined into the kernels: every path runs this code.
__attribute__((noinline)) void TransferLayer(const double* sum, double* value, std::int32_t size) {
  for (std::int32_t b = 0; b < size; ++b) value[b] = 1.0 / (std::exp(-sum[b]) + 1.0);
}

// Weighted sums of G vectors of destination nodes: for each destination,
// 0.0 + w0 x v0 + w1 x v1 + ... in source order, each step rounded.
template <int N, int G>
LUMIVEX_INLINE void SumGroup(const double* weight, std::int32_t stride, const double* source,
                             std::int32_t sources, double* sum) {
  Vec<N> acc[G];
  for (int g = 0; g < G; ++g) acc[g] = Vec<N>{};
  for (std::int32_t a = 0; a < sources; ++a) {
    const Vec<N> v = Splat<N>(source[a]);
    const double* row = weight + static_cast<std::ptrdiff_t>(a) * stride;
    for (int g = 0; g < G; ++g) acc[g] = acc[g] + Load<N>(row + g * N) * v;
  }
  for (int g = 0; g < G; ++g) Store<N>(sum + g * N, acc[g]);
}

template <int N>
LUMIVEX_INLINE void ForwardLayer(const TWeights& w, const TLayer& from, const TLayer& to) {
  constexpr int G = 8;  // independent sums in flight
  const std::int32_t vectors = (to.Size + N - 1) / N;
  std::int32_t j = 0;
  for (; j + G <= vectors; j += G) {
    SumGroup<N, G>(w.Weight + j * N, w.Stride, from.Value, from.Size, to.Work + j * N);
  }
  const double* weight = w.Weight + j * N;
  double* sum = to.Work + j * N;
  switch (vectors - j) {
    case 7: SumGroup<N, 7>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 6: SumGroup<N, 6>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 5: SumGroup<N, 5>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 4: SumGroup<N, 4>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 3: SumGroup<N, 3>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 2: SumGroup<N, 2>(weight, w.Stride, from.Value, from.Size, sum); break;
    case 1: SumGroup<N, 1>(weight, w.Stride, from.Value, from.Size, sum); break;
    default: break;
  }
  TransferLayer(to.Work, to.Value, to.Size);
}

template <int N>
LUMIVEX_INLINE void Forward(const TState& state) {
  for (std::int32_t c = 0; c + 1 < state.LayerCount; ++c) {
    ForwardLayer<N>(state.Weights[c], state.Layers[c], state.Layers[c + 1]);
  }
}

// One link: delta := (rate x error term) x source value; weight :=
// (weight + delta) + last delta x momentum; last delta := delta. Returns the
// new weight.
template <int N>
LUMIVEX_INLINE Vec<N> Adjust(double* weight, double* lastDelta, Vec<N> rateError, Vec<N> source,
                             Vec<N> momentum) {
  const Vec<N> delta = rateError * source;
  const Vec<N> adjusted = (Load<N>(weight) + delta) + Load<N>(lastDelta) * momentum;
  Store<N>(weight, adjusted);
  Store<N>(lastDelta, delta);
  return adjusted;
}

// Adjusts the links into layer `to` whose sources are input nodes: nothing
// downstream needs their weights again in this step.
template <int N>
LUMIVEX_INLINE void AdjustLinks(const TWeights& w, const TLayer& from, const TLayer& to) {
  const std::int32_t vectors = (to.Size + N - 1) / N;
  for (std::int32_t a = 0; a < from.Size; ++a) {
    const Vec<N> source = Splat<N>(from.Value[a]);
    double* weight = w.Weight + static_cast<std::ptrdiff_t>(a) * w.Stride;
    double* lastDelta = w.LastDelta + static_cast<std::ptrdiff_t>(a) * w.Stride;
    for (std::int32_t j = 0; j < vectors; ++j) {
      Adjust<N>(weight + j * N, lastDelta + j * N, Load<N>(to.Work + j * N), source,
                Load<N>(to.Momentum + j * N));
    }
  }
}

// Adjusts the links into layer `to` whose sources are middle nodes, and
// leaves in from.Work each source's sum over its out-links, in order, of
// adjusted weight x destination error term: what the middle node's
// ErrorTerm adds up after the layer downstream has learned. N sources are
// handled together; their products are transposed so that the sums run
// across sources, one destination after the other.
template <int N>
LUMIVEX_INLINE void AdjustLinksAndSum(const TWeights& w, const TLayer& from, const TLayer& to) {
  const std::int32_t vectors = (to.Size + N - 1) / N;
  const std::int32_t lastLanes = to.Size - (vectors - 1) * N;  // destinations in the last vector
  for (std::int32_t a0 = 0; a0 < from.Size; a0 += N) {
    Vec<N> sum = Vec<N>{};
    for (std::int32_t j = 0; j < vectors; ++j) {
      const Vec<N> rateError = Load<N>(to.Work + j * N);
      const Vec<N> momentum = Load<N>(to.Momentum + j * N);
      const Vec<N> error = Load<N>(to.Error + j * N);
      Vec<N> product[N];
      for (int r = 0; r < N; ++r) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(a0 + r) * w.Stride + j * N;
        const Vec<N> adjusted = Adjust<N>(w.Weight + at, w.LastDelta + at, rateError,
                                          Splat<N>(from.Value[a0 + r]), momentum);
        product[r] = adjusted * error;
      }
      Transpose<N>(product);
      if (j + 1 < vectors) {
        for (int k = 0; k < N; ++k) sum = sum + product[k];
      } else {
        for (int k = 0; k < lastLanes; ++k) sum = sum + product[k];
      }
    }
    Store<N>(from.Work + a0, sum);
  }
}

// Rate x error term of every node of a layer, padding included (0 x 0).
LUMIVEX_INLINE void RateTimesError(const TLayer& layer) {
  for (std::int32_t b = 0; b < Padded(layer.Size); ++b) layer.Work[b] = layer.Rate[b] * layer.Error[b];
}

template <int N>
LUMIVEX_INLINE void Backward(const TState& state) {
  const TLayer& output = state.Layers[state.LayerCount - 1];
  // Output nodes: (desired - value) x ((1 - value) x value).
  for (std::int32_t b = 0; b < output.Size; ++b) {
    const double value = output.Value[b];
    output.Error[b] = (output.Error[b] - value) * ((1.0 - value) * value);
  }
  for (std::int32_t c = state.LayerCount - 2; c >= 0; --c) {
    const TLayer& from = state.Layers[c];
    const TLayer& to = state.Layers[c + 1];
    RateTimesError(to);
    if (c == 0) {
      AdjustLinks<N>(state.Weights[c], from, to);
      break;
    }
    AdjustLinksAndSum<N>(state.Weights[c], from, to);
    // Middle nodes: sum x ((1 - value) x value).
    for (std::int32_t a = 0; a < from.Size; ++a) {
      const double value = from.Value[a];
      from.Error[a] = from.Work[a] * ((1.0 - value) * value);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define LUMIVEX_TARGET(isa) __attribute__((target(isa)))
#else
#define LUMIVEX_TARGET(isa)
#endif

LUMIVEX_TARGET("avx512f") void ForwardAvx512(const TState& s) { Forward<8>(s); }
LUMIVEX_TARGET("avx512f") void BackwardAvx512(const TState& s) { Backward<8>(s); }
LUMIVEX_TARGET("avx2") void ForwardAvx2(const TState& s) { Forward<4>(s); }
LUMIVEX_TARGET("avx2") void BackwardAvx2(const TState& s) { Backward<4>(s); }
void ForwardSse2(const TState& s) { Forward<2>(s); }
void BackwardSse2(const TState& s) { Backward<2>(s); }

const TKernel Avx512{"avx512", ForwardAvx512, BackwardAvx512};
const TKernel Avx2{"avx2", ForwardAvx2, BackwardAvx2};
const TKernel Sse2{"sse2", ForwardSse2, BackwardSse2};

std::vector<const TKernel*> FindSupported() {
  std::vector<const TKernel*> kernels;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) kernels.push_back(&Avx512);
  if (__builtin_cpu_supports("avx2")) kernels.push_back(&Avx2);
#endif
  kernels.push_back(&Sse2);
  return kernels;
}

const std::vector<const TKernel*>& Supported() {
  static const std::vector<const TKernel*> kernels = FindSupported();
  return kernels;
}

const TKernel* Forced = nullptr;

}  // namespace

const TKernel& SelectedKernel() { return Forced != nullptr ? *Forced : *Supported().front(); }

std::span<const TKernel* const> SupportedKernels() { return Supported(); }

void ForceKernel(const TKernel* kernel) { Forced = kernel; }

}  // namespace lumivex::bpkernel

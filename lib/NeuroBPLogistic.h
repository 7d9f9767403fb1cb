// NeuroBPLogistic: the logistic transfer of the backpropagation nodes, in
// one place: 1 / (e^-x + 1) rounded once to the nearest double (ties to
// even), computed by the library's own arithmetic, so every machine gets
// the same bits whatever its C library or processor. The node's Transfer
// and every training kernel call it. Not part of the public interface.
//
// Method (Ziv's): a double-double evaluation with a proven relative error
// bound decides the rounding for all but about one value in a million;
// those few are evaluated again with exact integer arithmetic at growing
// precision (NeuroBPLogistic.cpp), which always ends because the logistic
// of a double other than 0 is transcendental, never a midpoint.
//
// The evaluation is written once over a lane type: double for one value,
// or a GCC vector of doubles for a kernel's lanes. Every result is the
// correctly rounded value, so each lane gives exactly what one value gives.
#pragma once

#include <cstdint>
#include <cstring>

namespace lumivex {

// 1 / (e^-x + 1) correctly rounded: 0.5 for +-0, 1.0 for x above about
// 37.43 and for +infinity, subnormal results for x in about [-745.13,
// -708.40), exactly 0.0 below and for -infinity, NaN for NaN. No error.
double Logistic(double x);

namespace logistic {

// --- The pieces the evaluation is made of ---------------------------------

// 2^(-j/256) for j = 0 .. 255 as an unevaluated sum Hi + Lo, accurate to
// about 2^-107.
struct TPowerOfHalf {
  double Hi;
  double Lo;
};
extern const TPowerOfHalf PowersOfHalf[256];

// x = (256 k + j) ln 2 / 256 + rho. The step ln 2 / 256 is split in three:
// the first two have 34 significant bits, so n x each is exact for every n
// below 2^19 (n is at most 275,226 here).
inline constexpr double InverseStep = 0x1.71547652b82fep+8;  // 256 / ln 2
inline constexpr double Step1 = 0x1.62e42fef80000p-9;
inline constexpr double Step2 = 0x1.1cf79abc80000p-44;
inline constexpr double Step3 = 0x1.e3b39803f2f6bp-80;
// Adding this rounds a double below 2^51 to an integer, in the low bits.
inline constexpr double Shifter = 0x1.8p52;

// The evaluation's relative error is below 2^-79 (the terms are counted in
// Evaluate); the rounding test allows 2^-74.
inline constexpr double ErrorBound = 0x1p-74;

// |x| up to this takes the main evaluation: the result is normal, and
// K <= 1021 below. Beyond it the result is 1.0, subnormal (from about
// -708.3964) or 0.0.
inline constexpr double MainRange = 708.39;
// Below -this the exact result is under 2^-1075, half the least subnormal.
inline constexpr double ZeroBelow = 745.2;

// The careful evaluation with exact arithmetic, for values the double-double
// evaluation cannot round with certainty and for subnormal results; any
// double. Slow (microseconds); also what the tests check the fast one by.
double Careful(double x);
// Everything Logistic does outside the main range (NaN, infinities, results
// 1.0, subnormal or 0.0), and the rare values the rounding test leaves open.
double Outside(double x);

// --- Lane helpers: the same spelling for one double and for a vector ------

// A GCC vector of doubles, and (specialised below) one double.
template <class D>
struct TLaneTraits {
  static constexpr int Lanes = sizeof(D) / sizeof(double);
  typedef std::int64_t Int __attribute__((vector_size(sizeof(D))));
};

template <>
struct TLaneTraits<double> {
  using Int = std::int64_t;
  static constexpr int Lanes = 1;
};

#define LUMIVEX_LOGISTIC_INLINE inline __attribute__((always_inline))

// The bits of a double (or of each lane) as an integer, and back.
template <class To, class From>
LUMIVEX_LOGISTIC_INLINE To BitCast(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &v, sizeof to);
  return to;
}

// The table entry of each lane.
LUMIVEX_LOGISTIC_INLINE void Gather(std::int64_t j, double& hi, double& lo) {
  hi = PowersOfHalf[j].Hi;
  lo = PowersOfHalf[j].Lo;
}
template <class V>
LUMIVEX_LOGISTIC_INLINE void Gather(typename TLaneTraits<V>::Int j, V& hi, V& lo) {
  for (int i = 0; i < TLaneTraits<V>::Lanes; ++i) {
    hi[i] = PowersOfHalf[j[i]].Hi;
    lo[i] = PowersOfHalf[j[i]].Lo;
  }
}

// a x b - RN(a x b), exactly: with the fused multiply-add of Multiply where
// the caller's instruction set has one (Multiply::Fused), else by Dekker's
// splitting. Both are exact here (no operand large enough to overflow a
// split, and an error that underflows only where its size no longer
// matters), so they agree.
template <class Multiply, class D>
LUMIVEX_LOGISTIC_INLINE D ProductError(D a, D b, D product) {
  if constexpr (Multiply::Fused) {
    return Multiply::Fma(a, b, -product);
  } else {
    constexpr double Split = 134217729.0;  // 2^27 + 1
    const D ca = a * Split;
    const D aHi = ca - (ca - a);
    const D aLo = a - aHi;
    const D cb = b * Split;
    const D bHi = cb - (cb - b);
    const D bLo = b - bHi;
    return ((aHi * bHi - product) + aHi * bLo + aLo * bHi) + aLo * bLo;
  }
}

// a x b + c: fused where Multiply has a fused multiply-add, else rounded
// twice; only for values whose error either way the evaluation allows.
template <class Multiply, class D>
LUMIVEX_LOGISTIC_INLINE D FusedOr(D a, D b, D c) {
  if constexpr (Multiply::Fused) {
    return Multiply::Fma(a, b, c);
  } else {
    return a * b + c;
  }
}

// Multiply policies: splitting, or the scalar fused multiply-add (for code
// compiled with one: AArch64, or an x86-64 function with target "fma").
struct TSplitMultiply {
  static constexpr bool Fused = false;
};
struct TScalarFma {
  static constexpr bool Fused = true;
  static LUMIVEX_LOGISTIC_INLINE double Fma(double a, double b, double c) {
    return __builtin_fma(a, b, c);
  }
};
// Lane by lane with the builtin, for a GCC vector: inlined into a function
// compiled for AVX2 with FMA or for AVX-512, the vectoriser makes it the
// vector instruction (an intrinsic here would need a target of its own,
// and GCC does not inline across that).
template <class D>
struct TLaneFma {
  static constexpr bool Fused = true;
  static LUMIVEX_LOGISTIC_INLINE D Fma(D a, D b, D c) {
    D r;
    for (int i = 0; i < TLaneTraits<D>::Lanes; ++i) r[i] = __builtin_fma(a[i], b[i], c[i]);
    return r;
  }
};
#if defined(__aarch64__) || defined(__FMA__)
using TDefaultMultiply = TScalarFma;
#else
using TDefaultMultiply = TSplitMultiply;
#endif

// e^-a for 0 <= a <= ZeroBelow as 2^-K (Hi + Lo), Hi + Lo in (1/2, 1] with
// a relative error below 2^-79.5; Lo is not normalised (up to 2^-31 Hi).
// Error terms: the range reduction 2^-109;
// the Taylor series of e^-rho to degree 7, |rho| <= ln 2 / 512, cut at
// 2^-91; the roundings of its small terms, about 2^-81 together; the table
// 2^-107 and its product 2^-83.
template <class D>
struct TScaledExp {
  D Hi;
  D Lo;
  typename TLaneTraits<D>::Int K;
  D S;        // e^-rho's leading part: Hi = TableHi x S
  D TableHi;  // 2^(-j/256)'s leading part
};

template <class Multiply, class D>
LUMIVEX_LOGISTIC_INLINE TScaledExp<D> ScaledExp(D a) {
  using Int = typename TLaneTraits<D>::Int;
  // n = round(a 256 / ln 2) = 256 K + j, and rho = a - n ln 2 / 256 as
  // rhoHi + rhoLo (two-sum of the exact first parts, then the third).
  // With fused multiply-adds the chain is shorter; n may then differ by one
  // at a tie, which moves rho within the same bound and changes no result.
  const D shifted = FusedOr<Multiply>(a, D{} + InverseStep, D{} + Shifter);
  const D n = shifted - Shifter;
  const Int nBits = BitCast<Int>(shifted) & (((Int{} + 1) << 51) - 1);
  const D rho1 = FusedOr<Multiply>(-n, D{} + Step1, a);  // exact either way
  const D nStep2 = n * Step2;
  const D rhoHi = FusedOr<Multiply>(-n, D{} + Step2, rho1);  // rho1 - nStep2 rounded once
  const D back = rhoHi - rho1;
  const D rhoLo = ((rho1 - (rhoHi - back)) + (-nStep2 - back)) - n * Step3;
  // e^-rho = 1 - rho + rho^2 (1/2 + tail): 1 + v exactly as s + t, the
  // remaining terms (rhoLo's, rho^2's low part, rho^2 x tail) in `small`.
  const D rho2 = rhoHi * rhoHi;
  const D rho2Lo = ProductError<Multiply>(rhoHi, rhoHi, rho2);
  const D half = (rhoHi * 0.5) * rhoHi;  // rho2 / 2 exactly, one step sooner
  // tail = -rho/6 + rho^2/24 - rho^3/120 + rho^4/720 - rho^5/5040, by
  // Estrin's scheme (a shorter chain than Horner's; its error is as small).
  const D tail = rhoHi * ((-0x1.5555555555555p-3 + rhoHi * 0x1.5555555555555p-5) +
                          rho2 * ((-0x1.1111111111111p-7 + rhoHi * 0x1.6c16c16c16c17p-10) +
                                  rho2 * -0x1.a01a01a01a01ap-13));
  const D v = half - rhoHi;
  const D vBack = v - half;
  const D vLo = (half - (v - vBack)) + (-rhoHi - vBack);
  const D s = 1.0 + v;
  const D t = (1.0 - s) + v;
  const D small = (rho2Lo * 0.5 + rho2 * tail) - rhoLo * s;
  const D lo = t + (vLo + small);
  // Times 2^(-j/256).
  D tableHi, tableLo;
  Gather(nBits & 255, tableHi, tableLo);
  const D hi = tableHi * s;
  return {hi, ProductError<Multiply>(tableHi, s, hi) + (tableHi * lo + tableLo * s), nBits >> 8, s,
          tableHi};
}

// The result of Evaluate for each lane: the value, and whether the rounding
// test settled it (else the lane must go to Outside).
template <class D>
struct TEvaluation {
  D Value;
  typename TLaneTraits<D>::Int Settled;  // all ones (vector) or 1 (double) when settled
};

// The main evaluation for |x| <= MainRange (other lanes give some value
// and any Settled; the caller replaces them). With u = e^-|x|: 1 / (1 + u)
// for x >= 0, u / (1 + u) for x < 0 (no overflow, and no cancellation).
// The quotient adds about 2^-84 to ScaledExp's error.
template <class Multiply, class D>
LUMIVEX_LOGISTIC_INLINE TEvaluation<D> Evaluate(D x) {
  using Int = typename TLaneTraits<D>::Int;
  const Int xBits = BitCast<Int>(x);
  const D a = BitCast<D>(xBits & (Int{} + INT64_MAX));  // |x|
  const TScaledExp<D> u = ScaledExp<Multiply>(a);
  const D scale = BitCast<D>((1023 - u.K) << 52);  // 2^-K, normal for K <= 1021
  // u.Hi x 2^-K, with the scaling done on the table entry, off the chain.
  const D scaledHi = (u.TableHi * scale) * u.S;
  // The denominator 1 + u; the numerator 1 (x >= 0) or u x 2^K (x < 0: the
  // quotient is scaled by 2^-K at the end, exactly, as the result is normal).
  const D denHi = 1.0 + scaledHi;
  const D denLo = ((1.0 - denHi) + scaledHi) + u.Lo * scale;
  const Int negative = xBits < 0;
  const D numHi = negative ? u.Hi : D{} + 1.0;
  const D numLo = negative ? u.Lo : D{};
  const D inverse = 1.0 / denHi;
  const D q = numHi * inverse;
  // The remainder numHi - q denHi: exact in two steps, or rounded once by a
  // fused multiply-add (its error, 2^-53 of a remainder of 2^-52 numHi, is
  // far inside the bound).
  D remainder;
  if constexpr (Multiply::Fused) {
    remainder = Multiply::Fma(-q, denHi, numHi);
  } else {
    const D p = q * denHi;
    remainder = (numHi - p) - ProductError<Multiply>(q, denHi, p);
  }
  const D r = remainder + (numLo - q * denLo);
  // The low parts are not normalised (ScaledExp's Lo reaches 2^-31 Hi), so
  // r / (denHi + denLo) needs its first-order term in denLo: r / denHi
  // alone would be off by about 2^-64.
  const D fLo = r * (inverse * (1.0 - denLo * inverse));
  // The rounding test: both ends of the error interval round alike.
  const D margin = q * ErrorBound;
  const D lower = q + (fLo - margin);
  const D upper = q + (fLo + margin);
  // When both ends agree, q + fLo, which lies between them, is that double.
  const D nearest = q + fLo;
  return {negative ? nearest * scale : nearest, lower == upper};
}

// One value: the main evaluation where it settles, else Outside. Inline, so
// that each caller compiles it with its own instruction set.
template <class Multiply>
LUMIVEX_LOGISTIC_INLINE double OneValue(double x) {
  if (__builtin_fabs(x) <= MainRange) {
    const TEvaluation<double> e = Evaluate<Multiply>(x);
    if (e.Settled) return e.Value;
  }
  return Outside(x);
}

// The first `lanes` lanes of x into out: the vector evaluation, and the
// lanes it leaves open or that lie outside the main range one at a time.
template <class Multiply, class V>
LUMIVEX_LOGISTIC_INLINE void Lanes(V x, double* out, int lanes) {
  using Int = typename TLaneTraits<V>::Int;
  const Int inRange = (BitCast<Int>(x) & INT64_MAX) <= BitCast<std::int64_t>(MainRange);
  const TEvaluation<V> e = Evaluate<Multiply>(inRange ? x : V{});
  const Int done = e.Settled & inRange;
  for (int i = 0; i < lanes; ++i) out[i] = done[i] != 0 ? e.Value[i] : Outside(x[i]);
}

}  // namespace logistic

// The fast evaluation inline with the default arithmetic, the rest out of line.
inline __attribute__((always_inline)) double LogisticInline(double x) {
  return logistic::OneValue<logistic::TDefaultMultiply>(x);
}

}  // namespace lumivex

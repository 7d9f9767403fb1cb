// PlatformExact: exact arithmetic on natural numbers of any size and the
// one rounding of an exact value to the nearest double, for the results
// that must not depend on the machine (the logistic's careful evaluation,
// the map's rate schedule). Slow and simple: limbs in a vector, one bit at
// a time where that keeps the code short. Not part of the public interface.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivex::exact {

// 32-bit limbs, least significant first, no leading zero limbs (zero is
// the empty vector).
using TNatural = std::vector<std::uint32_t>;

TNatural FromUint64(std::uint64_t value);
TNatural PowerOfTwo(int bits);
int BitLength(const TNatural& v);
bool Bit(const TNatural& v, int i);
int Compare(const TNatural& a, const TNatural& b);
TNatural Add(const TNatural& a, const TNatural& b);
TNatural Subtract(const TNatural& a, const TNatural& b);  // a >= b
TNatural MultiplySmall(const TNatural& a, std::uint32_t m);
TNatural DivideSmall(const TNatural& a, std::uint32_t d);  // floor(a / d), d > 0
bool DividesExactly(const TNatural& a, std::uint32_t d);  // d > 0
TNatural Multiply(const TNatural& a, const TNatural& b);
TNatural ShiftLeft(const TNatural& a, int bits);
TNatural ShiftRight(const TNatural& a, int bits);  // floor(a / 2^bits)
TNatural Divide(const TNatural& a, const TNatural& b);  // floor(a / b), b > 0
// floor(a 2^bits) for a finite a >= 0.
TNatural FixedFromDouble(double a, int bits);

// v 2^scale (negated when `negative`) rounded to the nearest double, ties
// to even, on the subnormal grid below 2^-1022 (down to zero); +-infinity
// beyond the largest double. `inexact` says that the exact value is a
// little above v 2^scale (below the next unit of v): it breaks ties only.
double RoundToDouble(const TNatural& v, int scale, bool negative = false, bool inexact = false);

// A finite double as sign, integer mantissa and exponent:
// x = (-1)^Negative Mantissa 2^Exponent, Mantissa < 2^53.
struct TDyadic {
  bool Negative = false;
  std::uint64_t Mantissa = 0;
  int Exponent = 0;
};
TDyadic DyadicOf(double x);

}  // namespace lumivex::exact

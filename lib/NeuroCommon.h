// NeuroCommon: value and object arrays, rounding away from zero and bounded
// random numbers. The generator itself lives in the platform layer and is
// seeded from the clock at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lumivex {

// Zero-based, growable array of doubles.
using TNeuroValueArray = std::vector<double>;

// Zero-based, growable array of owned objects. Entries may be null.
template <typename T>
using TNeuroObjectArray = std::vector<std::unique_ptr<T>>;

// Ceiling for positive values, floor for zero and negative values; values
// outside the 32-bit range saturate and NaN gives 0.
std::int32_t RoundAway(double x);

// A uniform double between a and b, given in either order (see the .cpp for
// the exact rule with fractional bounds). Always returns: equal bounds give
// that bound; a NaN bound or an infinite range raises ERangeError "Range
// check error".
double RandomRange(double a, double b);

// Sets the length to n (none when n < 0) and every element to 0.0.
void AllocValueArray(std::int32_t n, TNeuroValueArray& array);

// Frees every entry in index order, then empties the array.
template <typename T>
void FreeObjectArray(TNeuroObjectArray<T>& array) {
  for (auto& entry : array) entry.reset();
  array.clear();
}

// Sets the length to n with every entry null. Whatever the array held is
// freed first, so a network rebuilt over itself leaks nothing.
template <typename T>
void AllocObjectArray(std::int32_t n, TNeuroObjectArray<T>& array) {
  FreeObjectArray(array);
  array.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace lumivex

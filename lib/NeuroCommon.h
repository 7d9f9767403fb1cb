/// \file
/// NeuroCommon: value and object arrays, rounding away from zero and bounded
/// random numbers. The generators themselves live in the platform layer; the
/// process generator is seeded from the clock at start-up.
///
/// \par Which operations a subclass overrides
/// None: the module holds type aliases and free functions only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PlatformRandom.h"

namespace lumivex {

/// Zero-based, growable array of doubles.
using TNeuroValueArray = std::vector<double>;

/// Zero-based, growable array of owned objects. Entries may be null; the
/// array frees what it holds.
template <typename T>
using TNeuroObjectArray = std::vector<std::unique_ptr<T>>;

/// Ceiling for positive values, floor for zero and negative values; values
/// outside the 32-bit range saturate and NaN gives 0.
std::int32_t RoundAway(double x);

namespace detail {
/// Whether x is a whole number strictly inside the 32-bit range: such a
/// bound rounds away from zero to itself. False for NaN and infinities.
inline bool WholeInt32(double x) {
  return x > -2147483648.0 && x < 2147483647.0 &&
         static_cast<double>(static_cast<std::int32_t>(x)) == x;
}
/// RandomRange for every other pair of bounds, in order (see the .cpp).
double RandomRangeRounded(double low, double high, TRandomSource random);
}  // namespace detail

/// A uniform double between a and b, given in either order: r = L + u (H - L)
/// with L and H the bounds rounded away from zero, the first r inside the
/// bounds kept. Always returns: equal bounds give that bound; a NaN bound or
/// an infinite range raises ERangeError "Range check error".
/// Whole bounds inside the 32-bit range (-1 and 1 for every new link) are
/// their own L and H, and their first r always lies inside them (u < 1, and
/// rounding keeps L + u (H - L) between L and H): one draw, taken straight.
/// Draws from random: the process generator unless the caller gives its own
/// (the same draws from the same sequence either way).
/// Inline, so that constant bounds cost no test at all.
inline double RandomRange(double a, double b, TRandomSource random = {}) {
  /// A NaN bound compares false and fails WholeInt32 either way.
  const double low = a > b ? b : a;
  const double high = a > b ? a : b;
  if (detail::WholeInt32(low) && detail::WholeInt32(high)) {
    return low + random.NextDouble() * (high - low);
  }
  return detail::RandomRangeRounded(low, high, random);
}

/// Sets the length to n (none when n < 0) and every element to 0.0.
void AllocValueArray(std::int32_t n, TNeuroValueArray& array);

/// Frees every entry in index order, then empties the array.
template <typename T>
void FreeObjectArray(TNeuroObjectArray<T>& array) {
  for (auto& entry : array) entry.reset();
  array.clear();
}

/// Sets the length to n with every entry null. Whatever the array held is
/// freed first, so a network rebuilt over itself leaks nothing.
template <typename T>
void AllocObjectArray(std::int32_t n, TNeuroObjectArray<T>& array) {
  FreeObjectArray(array);
  array.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace lumivex

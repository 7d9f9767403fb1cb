#include "NeuroCommon.h"

#include <cmath>
#include <limits>

#include "PlatformErrors.h"
#include "PlatformRandom.h"

namespace lumivex {

std::int32_t RoundAway(double x) {
  if (std::isnan(x)) return 0;
  const double whole = x > 0 ? std::ceil(x) : std::floor(x);
  if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(whole);
}

namespace {

// Whether x is a whole number strictly inside the 32-bit range: such a
// bound rounds away from zero to itself. False for NaN and infinities.
inline bool WholeInt32(double x) {
  return x > -2147483648.0 && x < 2147483647.0 &&
         static_cast<double>(static_cast<std::int32_t>(x)) == x;
}

// The general rule, for bounds that are not both whole (see RandomRange).
double RandomRangeRounded(double low, double high) {
  if (std::isnan(low) || std::isnan(high)) throw ERangeError();
  if (low == high && !std::isfinite(low)) return low;
  if (!std::isfinite(low) || !std::isfinite(high)) throw ERangeError();
  const double l = RoundAway(low);
  const double h = RoundAway(high);
  // The share of the draw range [l, h) that lands inside [low, high].
  const double keptLow = std::fmax(l, low);
  const double keptHigh = std::fmin(h, high);
  const double share = l == h ? (low <= l && l <= high ? 1.0 : 0.0)
                              : (keptHigh > keptLow ? (keptHigh - keptLow) / (h - l) : 0.0);
  if (share >= 0x1p-10) {
    // At most 2^20 tries, each kept with a chance of at least 2^-10: the
    // fallback below is practically never reached.
    for (int attempt = 0; attempt < (1 << 20); ++attempt) {
      const double r = l + RandomDouble() * (h - l);
      if (low <= r && r <= high) return r;
    }
  }
  return std::fmin(low + RandomDouble() * (high - low), high);
}

}  // namespace

// Draws r = L + u (H - L) with L and H the bounds rounded away from zero, and
// keeps the first r inside [Low, High]. Whole bounds inside the 32-bit range
// (-1 and 1 for every new link) are their own L and H, and their first r
// always lies inside (u < 1, and rounding keeps L + u (H - L) between L and
// H): one draw, taken straight. Other bounds go the general way, where few
// draws could ever be kept (0.2 and 0.8 both round to 1, so none can; 0 and
// 1e-300 keep one draw in 2^53) the loop would never end: it draws straight
// from [Low, High) instead. NaN bounds, and an infinite range, have no
// uniform draw at all and raise ERangeError.
double RandomRange(double a, double b) {
  // A NaN bound compares false and fails WholeInt32 either way.
  const double low = a > b ? b : a;
  const double high = a > b ? a : b;
  if (WholeInt32(low) && WholeInt32(high)) return low + RandomDouble() * (high - low);
  return RandomRangeRounded(low, high);
}

void AllocValueArray(std::int32_t n, TNeuroValueArray& array) {
  array.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0.0);
}

}  // namespace lumivex

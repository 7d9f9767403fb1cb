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

// The general rule, for bounds that are not both whole inside the 32-bit
// range: L and H are the bounds rounded away from zero, and the first
// r = L + u (H - L) inside [Low, High] is kept. Where few draws could ever be
// kept (0.2 and 0.8 both round to 1, so none can; 0 and 1e-300 keep one
// draw in 2^53) the loop would never end: it draws straight from
// [Low, High) instead. NaN bounds, and an infinite range, have no uniform
// draw at all and raise ERangeError.
double detail::RandomRangeRounded(double low, double high, TRandomSource random) {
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
      const double r = l + random.NextDouble() * (h - l);
      if (low <= r && r <= high) return r;
    }
  }
  return std::fmin(low + random.NextDouble() * (high - low), high);
}

void AllocValueArray(std::int32_t n, TNeuroValueArray& array) {
  array.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0.0);
}

}  // namespace lumivex

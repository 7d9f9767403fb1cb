#include "NeuroCommon.h"

#include <cmath>
#include <limits>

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

// Draws r = L + u (H - L) with L and H the bounds rounded away from zero, and
// keeps the first r inside [Low, High]. With whole bounds the first draw is
// always taken. Fractional bounds whose rounded range holds no acceptable
// value (0.2 and 0.8 both round to 1) would loop for ever; they fall back to
// a draw straight from [Low, High).
double RandomRange(double a, double b) {
  double low = a;
  double high = b;
  if (a > b) {
    low = b;
    high = a;
  }
  // Whole bounds inside the 32-bit range (-1 and 1 for every new link)
  // round to themselves: no rounding calls for the common case.
  const auto whole = [](double x) {
    return x > -2147483648.0 && x < 2147483647.0 &&
           static_cast<double>(static_cast<std::int32_t>(x)) == x;
  };
  const bool bothWhole = whole(low) && whole(high);
  const double l = bothWhole ? static_cast<std::int32_t>(low) : RoundAway(low);
  const double h = bothWhole ? static_cast<std::int32_t>(high) : RoundAway(high);
  const bool acceptable = l == h ? (low <= l && l <= high)
                                 : (std::fmax(l, low) < h && std::fmax(l, low) <= high);
  if (!acceptable) return low + RandomDouble() * (high - low);
  for (;;) {
    const double r = l + RandomDouble() * (h - l);
    if (low <= r && r <= high) return r;
  }
}

void AllocValueArray(std::int32_t n, TNeuroValueArray& array) {
  array.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0.0);
}

}  // namespace lumivex

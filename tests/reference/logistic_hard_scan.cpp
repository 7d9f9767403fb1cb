// logistic_hard_scan: the fast inner loop of find_logistic_hard_cases.py.
// Each input line describes a run of consecutive doubles x0 + k u,
// k = -K .. K, by the cubic v(k) = C0 + C1 k + C2 k^2 + C3 k^3 that follows
// the logistic's value there, measured in units in the last place of the
// result and less one half, so that v(k) mod 1 is 0 exactly on a midpoint
// between two doubles:
//   K C0 C1 C2 C3
// with K decimal and each Cn the fraction of its coefficient (mod 1) times
// 2^128, as 32 hexadecimal digits. Because k is an integer, the fractions
// alone give v(k) mod 1, and unsigned 128-bit arithmetic (mod 2^128) gives
// it exactly; the cubic is stepped by forward differences, four additions
// a step. For each line the output line names the BEST values of k whose
// v(k) mod 1 lies nearest 0, each as "k d" with d the distance in units of
// 2^-64 of the last place (signed: below or above the midpoint).
// The caller checks every candidate again at high precision.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumivex {
namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;
constexpr int kBest = 4;

bool ParseHex128(const char* text, u128& value) {
  if (std::strlen(text) != 32) return false;
  value = 0;
  for (const char* p = text; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else return false;
    value = (value << 4) | static_cast<u128>(d);
  }
  return true;
}

u128 Cubic(const std::array<u128, 4>& c, std::int64_t k) {
  const u128 kk = static_cast<u128>(static_cast<i128>(k));  // two's complement mod 2^128
  return ((c[3] * kk + c[2]) * kk + c[1]) * kk + c[0];
}

struct Candidate {
  std::uint64_t distance;  // |d|
  std::int64_t signedDistance;
  std::int64_t k;
};

void Scan(std::int64_t half, const std::array<u128, 4>& c) {
  const std::int64_t k0 = -half;
  const u128 p0 = Cubic(c, k0), p1 = Cubic(c, k0 + 1), p2 = Cubic(c, k0 + 2), p3 = Cubic(c, k0 + 3);
  u128 d0 = p0, d1 = p1 - p0, d2 = p2 - 2 * p1 + p0;
  const u128 d3 = p3 - 3 * p2 + 3 * p1 - p0;
  std::array<Candidate, kBest> best;
  best.fill({UINT64_MAX, 0, 0});
  std::uint64_t worst = UINT64_MAX;
  for (std::int64_t k = k0; k <= half; ++k) {
    const auto top = static_cast<std::int64_t>(static_cast<std::uint64_t>(d0 >> 64));
    const std::uint64_t distance =
        top < 0 ? 0 - static_cast<std::uint64_t>(top) : static_cast<std::uint64_t>(top);
    if (distance < worst) {
      best.back() = {distance, top, k};
      std::sort(best.begin(), best.end(),
                [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
      worst = best.back().distance;
    }
    d0 += d1;
    d1 += d2;
    d2 += d3;
  }
  for (int i = 0; i < kBest; ++i) {
    std::printf(i == 0 ? "%lld %lld" : " %lld %lld", static_cast<long long>(best[i].k),
                static_cast<long long>(best[i].signedDistance));
  }
  std::printf("\n");
}

}  // namespace
}  // namespace lumivex

int main() {
  char h[32], c0[40], c1[40], c2[40], c3[40];
  unsigned long line = 0;
  while (std::scanf("%31s %39s %39s %39s %39s", h, c0, c1, c2, c3) == 5) {
    ++line;
    char* end = nullptr;
    const long long half = std::strtoll(h, &end, 10);
    std::array<lumivex::u128, 4> c{};
    if (*end != '\0' || half < 0 || half > (1LL << 32) || !lumivex::ParseHex128(c0, c[0]) ||
        !lumivex::ParseHex128(c1, c[1]) || !lumivex::ParseHex128(c2, c[2]) ||
        !lumivex::ParseHex128(c3, c[3])) {
      std::fprintf(stderr, "logistic_hard_scan: line %lu is not K C0 C1 C2 C3\n", line);
      return 1;
    }
    lumivex::Scan(half, c);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

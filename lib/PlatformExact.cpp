// PlatformExact: exact natural numbers and the one rounding to a double.
#include "PlatformExact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lumivex::exact {

namespace {

// Drops leading zero limbs so that zero stays the empty vector; Compare orders by size first and
// BitLength reads back() as nonzero, so both depend on this.
void Trim(TNatural& v) {

  while (!v.empty() && v.back() == 0) v.pop_back();
}

// The sticky test for rounding: whether any bit from 0 to i-1 is set, checked one bit at a time.
bool AnyBitBelow(const TNatural& v, int i) {
  for (int b = 0; b < i; ++b) {
    if (Bit(v, b)) return true;
  }
  return false;
}

}  // namespace

// For example, 5 becomes {5, 0}, trimmed to {5}, and 0 becomes the empty vector.
TNatural FromUint64(std::uint64_t value) {
  TNatural v{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
  Trim(v);
  return v;
}

// The top limb is nonzero by the trim rule, so __builtin_clz is defined: {0, 1} gives 1*32 + (32 -
// 31) = 33.
int BitLength(const TNatural& v) {
  if (v.empty()) return 0;
  return static_cast<int>(v.size() - 1) * 32 + (32 - __builtin_clz(v.back()));
}

bool Bit(const TNatural& v, int i) {
  const std::size_t limb = static_cast<std::size_t>(i) / 32;
  return limb < v.size() && ((v[limb] >> (i % 32)) & 1) != 0;
}

// Without leading zero limbs the longer vector is the larger; at equal length the highest
// differing limb decides.
int Compare(const TNatural& a, const TNatural& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// The sum gets one extra limb for the last carry; each step's total is at most 2*(2^32-1)+1, well
// within 64 bits.
TNatural Add(const TNatural& a, const TNatural& b) {
  TNatural sum(std::max(a.size(), b.size()) + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i + 1 < sum.size(); ++i) {
    carry += (i < a.size() ? a[i] : 0u);
    carry += (i < b.size() ? b[i] : 0u);
    sum[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  sum.back() = static_cast<std::uint32_t>(carry);
  Trim(sum);
  return sum;
}

// a - b for a >= b.
TNatural Subtract(const TNatural& a, const TNatural& b) {
  TNatural difference(a.size(), 0);
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // d lies in [-2^32, 2^32-1]; when it is negative, adding 2^32 gives the limb. For a = {0, 1}
    // and b = {1}: the limb becomes 0xFFFFFFFF with borrow 1, then 1-0-1 = 0, so the result is
    // {0xFFFFFFFF}.
    std::int64_t d = static_cast<std::int64_t>(a[i]) - (i < b.size() ? b[i] : 0u) - borrow;
    borrow = d < 0 ? 1 : 0;
    difference[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  Trim(difference);
  return difference;
}

TNatural MultiplySmall(const TNatural& a, std::uint32_t m) {
  TNatural product(a.size() + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // (2^32-1)^2 + (2^32-1) < 2^64, so the carry never overflows.
    carry += static_cast<std::uint64_t>(a[i]) * m;
    product[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  product.back() = static_cast<std::uint32_t>(carry);
  Trim(product);
  return product;
}

// floor(a / d).
TNatural DivideSmall(const TNatural& a, std::uint32_t d) {
  TNatural quotient(a.size(), 0);
  std::uint64_t remainder = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    // The remainder is below d, so shifting it up 32 bits and adding a limb stays within 64 bits.
    remainder = (remainder << 32) | a[i];
    quotient[i] = static_cast<std::uint32_t>(remainder / d);
    remainder %= d;
  }
  Trim(quotient);
  return quotient;
}

TNatural Multiply(const TNatural& a, const TNatural& b) {
  if (a.empty() || b.empty()) return {};
  TNatural product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // a[i]*b[j] plus a product limb plus the carry is at most 2^64-1.
      carry += static_cast<std::uint64_t>(a[i]) * b[j] + product[i + j];
      product[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    product[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  Trim(product);
  return product;
}

TNatural ShiftLeft(const TNatural& a, int bits) {
  if (a.empty()) return {};
  const std::size_t limbs = static_cast<std::size_t>(bits) / 32;
  const int rest = bits % 32;
  TNatural shifted(a.size() + limbs + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // rest is below 32, so a limb shifted by it fits in 64 bits; its high half lands in the next
    // limb.
    const std::uint64_t wide = static_cast<std::uint64_t>(a[i]) << rest;
    shifted[i + limbs] |= static_cast<std::uint32_t>(wide);
    shifted[i + limbs + 1] |= static_cast<std::uint32_t>(wide >> 32);
  }
  Trim(shifted);
  return shifted;
}

// floor(a / 2^bits).
TNatural ShiftRight(const TNatural& a, int bits) {
  const std::size_t limbs = static_cast<std::size_t>(bits) / 32;
  if (limbs >= a.size()) return {};
  const int rest = bits % 32;
  TNatural shifted(a.size() - limbs, 0);
  for (std::size_t i = 0; i < shifted.size(); ++i) {
    // Two neighbouring limbs are joined so that the bits crossing a limb boundary are shifted down
    // together.
    std::uint64_t wide = a[i + limbs];
    if (i + limbs + 1 < a.size()) wide |= static_cast<std::uint64_t>(a[i + limbs + 1]) << 32;
    shifted[i] = static_cast<std::uint32_t>(wide >> rest);
  }
  Trim(shifted);
  return shifted;
}

TNatural PowerOfTwo(int bits) { return ShiftLeft(TNatural{1}, bits); }

// floor(a / b) for b > 0, one bit at a time: slow, and only ever used for
// the rare values that reach the careful evaluation.
TNatural Divide(const TNatural& a, const TNatural& b) {
  TNatural quotient((a.size() + 1), 0);
  TNatural remainder;
  // This is restoring long division from the top bit down; after each step the remainder is below
  // b.
  for (int i = BitLength(a) - 1; i >= 0; --i) {
    remainder = ShiftLeft(remainder, 1);
    if (Bit(a, i)) {
      // A zero remainder is empty and needs a limb before bit 0 can be set.
      if (remainder.empty()) remainder.push_back(0);
      remainder[0] |= 1;
    }
    if (Compare(remainder, b) >= 0) {
      remainder = Subtract(remainder, b);
      quotient[static_cast<std::size_t>(i) / 32] |= 1u << (i % 32);
    }
  }
  Trim(quotient);
  return quotient;
}

// floor(a 2^bits) for a finite a >= 0.
TNatural FixedFromDouble(double a, int bits) {
  int exponent = 0;
  // frexp gives a mantissa in [0.5, 1), so scaling it by 2^53 is an exact integer below 2^53. For
  // a = 3 and bits = 2: m = 3*2^51 and shift = -49, giving 12. A zero a gives the empty vector.
  const double mantissa = std::frexp(a, &exponent);  // a = mantissa 2^exponent
  const TNatural m = FromUint64(static_cast<std::uint64_t>(std::ldexp(mantissa, 53)));
  const int shift = exponent - 53 + bits;
  return shift >= 0 ? ShiftLeft(m, shift) : ShiftRight(m, -shift);
}

bool DividesExactly(const TNatural& a, std::uint32_t d) {
  std::uint64_t remainder = 0;
  for (std::size_t i = a.size(); i-- > 0;) remainder = ((remainder << 32) | a[i]) % d;
  return remainder == 0;
}

double RoundToDouble(const TNatural& v, int scale, bool negative, bool inexact) {
  const int length = BitLength(v);
  if (length == 0) return negative ? -0.0 : 0.0;
  const int top = length - 1 + scale;  // the leading bit's exponent
  if (top > 1023) return negative ? -HUGE_VAL : HUGE_VAL;
  // Below 2^-1022 the last kept bit must sit at 2^-1074, so precision = top + 1075; when it is
  // zero or negative, kept starts at 0 and can only round up to the smallest subnormal.
  const int precision = top < -1022 ? top + 1075 : 53;
  const int drop = length - precision;  // bits below the last kept one
  std::uint64_t kept = 0;
  if (drop <= 0) {
    const TNatural all = ShiftLeft(v, -drop);
    for (std::size_t i = all.size(); i-- > 0;) kept = (kept << 32) | all[i];
  } else {
    const TNatural high = ShiftRight(v, drop);
    for (std::size_t i = high.size(); i-- > 0;) kept = (kept << 32) | high[i];
    const bool half = Bit(v, drop - 1);
    const bool above = inexact || AnyBitBelow(v, drop - 1);
    // Ties go to even. If kept rounds up to 2^53, it is still exact, and ldexp turns a result of
    // 2^1024 into infinity.
    if (half && (above || (kept & 1) != 0)) ++kept;
  }
  // Exact: kept has at most 54 bits and lands on the double grid.
  const double magnitude = std::ldexp(static_cast<double>(kept), drop + scale);
  return negative ? -magnitude : magnitude;
}

TDyadic DyadicOf(double x) {
  TDyadic d;
  d.Negative = std::signbit(x);
  int exponent = 0;
  // For 1.0 this gives Mantissa 2^52 and Exponent -52; zero gives Mantissa 0, and signbit keeps
  // -0.0 negative.
  const double mantissa = std::frexp(std::fabs(x), &exponent);
  d.Mantissa = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  d.Exponent = exponent - 53;
  return d;
}

}  // namespace lumivex::exact

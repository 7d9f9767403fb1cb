/// \file
/// Pseudo-random numbers: xoshiro256** seeded through splitmix64, turned into
/// doubles by our own code, so one seed gives one sequence on every platform
/// and standard library. A TRandomGenerator belongs to one owner; the process
/// generator is one of them behind a lock, safe to use from several threads
/// at once: each call takes it whole under the lock, so the threads share one
/// sequence between them, every number drawn exactly once.
#pragma once

#include <cstdint>

namespace lumivex {

/// A generator of its own: a fold, a Python estimator or a window's run
/// owns its sequence, and nothing it draws moves the process generator.
/// Seeded alike, it gives exactly the process generator's sequence.
/// Copyable (a copy goes on from the same point); not safe to share
/// between threads by itself: one owner draws from it.
class TRandomGenerator {
 public:
  /// The sequence RandSeed(seed) starts for the process generator.
  explicit TRandomGenerator(std::uint64_t seed) { Seed(seed); }

  /// Restarts the sequence from a seed.
  void Seed(std::uint64_t seed);
  /// The next 64 random bits (xoshiro256**).
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(Words[1] * 5, 7) * 9;
    const std::uint64_t t = Words[1] << 17;
    Words[2] ^= Words[0];
    Words[3] ^= Words[1];
    Words[1] ^= Words[2];
    Words[0] ^= Words[3];
    Words[2] ^= t;
    Words[3] = Rotl(Words[3], 45);
    return result;
  }
  /// Uniform double in [0, 1), with 53 random bits (the top ones of Next).
  double NextDouble() { return UnitDouble(Next()); }
  /// The double in [0, 1) that 64 drawn bits stand for.
  static double UnitDouble(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

  /// Equal when the next draws are.
  bool operator==(const TRandomGenerator&) const = default;

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t Words[4];
};

/// Where a call draws its numbers from: a generator the caller owns, or, by
/// default, the process generator. Every call that draws takes one as its
/// last argument, so `RandomizeWeights(init)` draws what it always has and
/// `RandomizeWeights(init, generator)` draws from the caller's own. It
/// refers to the generator, which must outlive the call.
class TRandomSource {
 public:
  /// The process generator.
  TRandomSource() = default;
  /// The caller's generator.
  TRandomSource(TRandomGenerator& generator) : Own(&generator) {}  // NOLINT: converts by design

  /// Uniform double in [0, 1), from the generator it names.
  double NextDouble() const;
  /// The caller's generator, or null for the process generator.
  TRandomGenerator* Generator() const { return Own; }

 private:
  TRandomGenerator* Own = nullptr;
};

/// Uniform double in [0, 1), with 53 random bits, from the process generator.
double RandomDouble();

inline double TRandomSource::NextDouble() const { return Own != nullptr ? Own->NextDouble() : RandomDouble(); }

/// Restarts the process generator's sequence from a seed (tests, repeatable
/// runs).
void RandSeed(std::uint64_t seed);

/// Seeds the process generator from the clock. Runs once at program start
/// by itself.
void Randomize();

/// Seeds the process generator from the environment variable LUMIVEX_SEED
/// when it holds an integer; returns whether it did.
bool RandSeedFromEnvironment();

}  // namespace lumivex

/// \file
/// The process-wide pseudo-random generator: xoshiro256** seeded through
/// splitmix64, turned into doubles by our own code, so one seed gives one
/// sequence on every platform and standard library. Safe to use from several
/// threads at once: each call takes the generator whole under one lock, so the
/// threads share one sequence between them, every number drawn exactly once.
#pragma once

#include <cstdint>

namespace lumivex {

/// Uniform double in [0, 1), with 53 random bits.
double RandomDouble();

/// Restarts the sequence from a seed (tests, repeatable runs).
void RandSeed(std::uint64_t seed);

/// Seeds from the clock. Runs once at program start by itself.
void Randomize();

/// Seeds from the environment variable LUMIVEX_SEED when it holds an integer;
/// returns whether it did.
bool RandSeedFromEnvironment();

}  // namespace lumivex

#include "PlatformRandom.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "PlatformRandomState.h"

namespace lumivex {

namespace {

struct TGenerator {
  std::uint64_t State[4];

  static std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  void Seed(std::uint64_t seed) {
    for (auto& word : State) word = SplitMix(seed);
  }

  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(State[1] * 5, 7) * 9;
    const std::uint64_t t = State[1] << 17;
    State[2] ^= State[0];
    State[3] ^= State[1];
    State[1] ^= State[2];
    State[0] ^= State[3];
    State[2] ^= t;
    State[3] = Rotl(State[3], 45);
    return result;
  }
};

std::uint64_t ClockSeed() {
  return static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

// Guards the generator's state; a draw or a reseed holds it throughout.
// Constant-initialised, so it is ready before any static initialiser runs.
std::mutex GeneratorLock;

// The first call (the start-up seeding below) builds and seeds the generator;
// a function-local static, so that happens once even if threads race to it.
TGenerator& Generator() {
  static TGenerator generator = [] {
    TGenerator g{};
    g.Seed(ClockSeed());
    return g;
  }();
  return generator;
}

// Seed from the clock at start-up, before any program code runs.
[[maybe_unused]] const bool SeededAtStartUp = (Generator(), true);

}  // namespace

double RandomDouble() {
  std::uint64_t bits;
  {
    const std::lock_guard<std::mutex> hold(GeneratorLock);
    bits = Generator().Next();
  }
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

void RandSeed(std::uint64_t seed) {
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  Generator().Seed(seed);
}

void Randomize() {
  const std::uint64_t seed = ClockSeed();
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  Generator().Seed(seed);
}

detail::TRandomState detail::SaveRandomState() {
  TRandomState state;
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  std::copy(std::begin(Generator().State), std::end(Generator().State), std::begin(state.Words));
  return state;
}

void detail::RestoreRandomState(const TRandomState& state) {
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  std::copy(std::begin(state.Words), std::end(state.Words), std::begin(Generator().State));
}

bool RandSeedFromEnvironment() {
  const char* text = std::getenv("LUMIVEX_SEED");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  if (*end != '\0') return false;
  RandSeed(seed);
  return true;
}

}  // namespace lumivex

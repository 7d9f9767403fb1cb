#include "PlatformRandom.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "PlatformRandomState.h"

namespace lumivex {

namespace {

std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

void TRandomGenerator::Seed(std::uint64_t seed) {
  for (auto& word : Words) word = SplitMix(seed);
}

namespace {

std::uint64_t ClockSeed() {
  return static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

// Guards the process generator's state; a draw or a reseed holds it
// throughout. Constant-initialised, so it is ready before any static
// initialiser runs.
std::mutex GeneratorLock;

// The first call (the start-up seeding below) builds the process generator,
// seeded from the clock; a function-local static, so that happens once even
// if threads race to it.
TRandomGenerator& Generator() {
  static TRandomGenerator generator(ClockSeed());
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
  return TRandomGenerator::UnitDouble(bits);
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
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  return Generator();
}

void detail::RestoreRandomState(const TRandomState& state) {
  const std::lock_guard<std::mutex> hold(GeneratorLock);
  Generator() = state;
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

// Random bipolar pattern pairs for the BAM tests.
#pragma once

#include <cstdint>
#include <random>

#include "NeuroPattern.h"

namespace lumivex::testing {

inline double RandomSign(std::mt19937_64& generator) { return generator() % 2 ? 1.0 : -1.0; }

// count pairs of n inputs and m outputs, each value +1 or -1.
inline TNeuroPatterns RandomPairs(std::mt19937_64& generator, std::int32_t count, std::int32_t n,
                                  std::int32_t m) {
  TNeuroPatterns pairs(count, n, m);
  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t i = 0; i < n; ++i) pairs.Pattern(p)->SetInput(i, RandomSign(generator));
    for (std::int32_t j = 0; j < m; ++j) pairs.Pattern(p)->SetOutput(j, RandomSign(generator));
  }
  return pairs;
}

}  // namespace lumivex::testing

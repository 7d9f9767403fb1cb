#include "NeuroSONFlat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "NeuroExactClass.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"

namespace lumivex {

namespace {

// The two loops that take the time. Each is one inline body, compiled into
// a plain function and, on x86-64, into one for AVX2 as well; Loops picks
// one pair once, by what the processor supports. Each node's arithmetic is
// the same operations in the same order in both (the nodes only run side by
// side, and nothing is fused), so the bits are the same. (Not GCC's
// target_clones: its resolver runs before a sanitizer's runtime is ready.)
#define LUMIVEX_INLINE inline __attribute__((always_inline))
#if defined(__x86_64__) && defined(__GNUC__)
#define LUMIVEX_MAP_AVX2 1
#endif

// sums[j] := the sum over the inputs k, in order, of (values[k] - weight k
// of node j)^2; weight k of node j is weights[k x cells + j].
LUMIVEX_INLINE void SquaredDistancesBody(const double* __restrict values, const double* __restrict weights,
                                         std::size_t inputs, std::size_t cells, double* __restrict sums) {
  std::fill(sums, sums + cells, 0.0);
  for (std::size_t k = 0; k < inputs; ++k) {
    const double x = values[k];
    const double* w = weights + k * cells;
    for (std::size_t j = 0; j < cells; ++j) {
      const double d = x - w[j];
      sums[j] += d * d;
    }
  }
}

// Nodes first .. first + width - 1 pull each weight towards its input:
// w := w + (x - w) x rate.
LUMIVEX_INLINE void PullTowardsBody(const double* __restrict values, double* __restrict weights,
                                    std::size_t inputs, std::size_t cells, std::size_t first,
                                    std::size_t width, double rate) {
  for (std::size_t k = 0; k < inputs; ++k) {
    const double x = values[k];
    double* w = weights + k * cells + first;
    for (std::size_t c = 0; c < width; ++c) {
      const double delta = (x - w[c]) * rate;
      w[c] = w[c] + delta;
    }
  }
}

void SquaredDistancesPlain(const double* values, const double* weights, std::size_t inputs,
                           std::size_t cells, double* sums) {
  SquaredDistancesBody(values, weights, inputs, cells, sums);
}
void PullTowardsPlain(const double* values, double* weights, std::size_t inputs, std::size_t cells,
                      std::size_t first, std::size_t width, double rate) {
  PullTowardsBody(values, weights, inputs, cells, first, width, rate);
}

#ifdef LUMIVEX_MAP_AVX2
__attribute__((target("avx2"))) void SquaredDistancesAvx2(const double* values, const double* weights,
                                                          std::size_t inputs, std::size_t cells,
                                                          double* sums) {
  SquaredDistancesBody(values, weights, inputs, cells, sums);
}
__attribute__((target("avx2"))) void PullTowardsAvx2(const double* values, double* weights,
                                                     std::size_t inputs, std::size_t cells,
                                                     std::size_t first, std::size_t width, double rate) {
  PullTowardsBody(values, weights, inputs, cells, first, width, rate);
}
#endif

struct TMapLoops {
  decltype(&SquaredDistancesPlain) SquaredDistances;
  decltype(&PullTowardsPlain) PullTowards;
};

const TMapLoops& Loops() {
  static const TMapLoops loops = [] {
#ifdef LUMIVEX_MAP_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return TMapLoops{SquaredDistancesAvx2, PullTowardsAvx2};
#endif
    return TMapLoops{SquaredDistancesPlain, PullTowardsPlain};
  }();
  return loops;
}

}  // namespace

bool TSelfOrganizingFlatState::Applies(const TSelfOrganizingNetwork& network) {
  if (!IsExactly(&network, typeid(TSelfOrganizingNetwork))) return false;
  const std::int32_t inputs = network.NodeCount;
  const auto& cells = network.Grid.Cells();
  if (inputs < 0 || network.Rows < 0 || network.Columns < 0) return false;
  if (network.Nodes.size() != static_cast<std::size_t>(inputs) ||
      network.Grid.size() != network.Rows ||
      cells.size() != static_cast<std::size_t>(network.Rows) * static_cast<std::size_t>(network.Columns) ||
      network.Links.size() != cells.size() * static_cast<std::size_t>(inputs)) {
    return false;
  }
  for (const auto& node : network.Nodes) {
    if (!IsExactly(node.get(), typeid(TInputNeuroNode))) return false;
  }
  // Map node j's in-link k is Links[j x inputs + k], from input node k.
  std::size_t j = 0;
  for (const auto& cell : cells) {
    if (!IsExactly(cell.get(), typeid(TSelfOrganizingNode)) || cell->InLinks.Count() != inputs) {
      return false;
    }
    std::int32_t k = 0;
    for (TCustomNeuroLink* link : cell->InLinks) {
      if (link != network.Links[j].get() || !IsExactly(link, typeid(TSelfOrganizingLink)) ||
          link->Source != network.Nodes[static_cast<std::size_t>(k)].get() ||
          link->Dest != cell.get()) {
        return false;
      }
      ++j;
      ++k;
    }
  }
  return true;
}

bool TSelfOrganizingFlatState::Capture(TSelfOrganizingNetwork& network,
                                       const TNeuroPatterns* patterns) {
  Network = nullptr;
  if (!Applies(network)) return false;
  if (patterns != nullptr) LoadPatterns(*patterns);
  // A pattern too large for the inputs makes SetInputs raise part-way: the
  // virtual calls raise it at the very same point.
  if (LargestPattern > network.NodeCount) return false;
  Network = &network;
  Inputs = network.NodeCount;
  Rows = network.Rows;
  Columns = network.Columns;
  Cells = network.Grid.Cells().size();
  const auto inputs = static_cast<std::size_t>(Inputs);
  Weights.resize(Cells * inputs);
  Values.resize(inputs);
  Distances.resize(Cells);
  Rates.resize(Cells);
  Sums.assign(Cells, 0.0);
  Computed = false;
  for (std::size_t k = 0; k < inputs; ++k) Values[k] = network.Nodes[k]->Value;
  for (std::size_t j = 0; j < Cells; ++j) {
    const TSelfOrganizingNode* cell = network.Grid.Cells()[j].get();
    Distances[j] = cell->Value;
    Rates[j] = cell->LearningRate;
    for (std::size_t k = 0; k < inputs; ++k) {
      Weights[k * Cells + j] = network.Links[j * inputs + k]->Weight;
    }
  }
  return true;
}

void TSelfOrganizingFlatState::LoadPatterns(const TNeuroPatterns& patterns) {
  const std::int32_t count = patterns.Count();
  PatternInputs.clear();
  PatternSizes.resize(static_cast<std::size_t>(count));
  LargestPattern = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TNeuroPattern* pattern = patterns.Pattern(i);
    PatternSizes[static_cast<std::size_t>(i)] = pattern->InputCount();
    LargestPattern = std::max(LargestPattern, pattern->InputCount());
    const auto& values = pattern->InputValues();
    PatternInputs.insert(PatternInputs.end(), values.begin(), values.end());
  }
}

double TSelfOrganizingFlatState::PresentAll(TSelfOrganizingNetwork& network, bool distances) {
  const double* next = PatternInputs.data();
  double sum = 0.0;
  for (const std::int32_t size : PatternSizes) {
    const double distance = Present(network, next, size);
    if (distances) sum += distance;
    next += size;
  }
  return sum;
}

double TSelfOrganizingFlatState::Present(TSelfOrganizingNetwork& network, const double* inputs,
                                         std::int32_t count) {
  // SetInputs.
  std::copy(inputs, inputs + count, Values.begin());
  if (Cells == 0) return 0.0;  // Compute and Learn visit no node

  // Compute: each node's sum of squared differences, inputs in order.
  const double* sums = Sums.data();
  Loops().SquaredDistances(Values.data(), Weights.data(), static_cast<std::size_t>(Inputs), Cells,
                           Sums.data());
  // The winner: the first node whose distance sqrt(sum) is strictly below
  // the best so far. sqrt never decreases, so a sum not below the winner's
  // cannot give a smaller distance: only smaller sums need their root.
  // Distances of every node are taken from the last sums at Commit.
  double best = 2147483647.0;
  double bestSum = std::numeric_limits<double>::infinity();
  std::size_t winner = Cells;
  for (std::size_t j = 0; j < Cells; ++j) {
    if (sums[j] < bestSum) {
      const double distance = std::sqrt(sums[j]);
      if (distance < best) {
        best = distance;
        bestSum = sums[j];
        winner = j;
      }
    }
  }
  Computed = true;
  if (winner < Cells) {
    network.WinnerRow = static_cast<std::int32_t>(winner / static_cast<std::size_t>(Columns));
    network.WinnerColumn = static_cast<std::int32_t>(winner % static_cast<std::size_t>(Columns));
  }

  // Learn: the square around the winner, each weight pulled towards its input.
  const std::int64_t radius = network.Neighborhood;
  const std::int64_t rowLow = std::max<std::int64_t>(network.WinnerRow - radius, 0);
  const std::int64_t rowHigh = std::min<std::int64_t>(network.WinnerRow + radius, Rows - 1);
  const std::int64_t colLow = std::max<std::int64_t>(network.WinnerColumn - radius, 0);
  const std::int64_t colHigh = std::min<std::int64_t>(network.WinnerColumn + radius, Columns - 1);
  // The winner's distance as its node will hold it. When no node came below
  // the starting best, the winner fields keep their old place, which a
  // loaded file may put off the grid: then there is none.
  double winnerDistance = 0.0;
  if (winner < Cells) {
    winnerDistance = best;
  } else if (network.WinnerRow >= 0 && network.WinnerRow < Rows && network.WinnerColumn >= 0 &&
             network.WinnerColumn < Columns) {
    winnerDistance = std::sqrt(sums[static_cast<std::size_t>(network.WinnerRow) * Columns +
                                    static_cast<std::size_t>(network.WinnerColumn)]);
  }
  if (colLow > colHigh) return winnerDistance;
  const double rate = network.CurrentLearningRate;
  const auto width = static_cast<std::size_t>(colHigh - colLow + 1);
  for (std::int64_t r = rowLow; r <= rowHigh; ++r) {
    const auto first = static_cast<std::size_t>(r * Columns + colLow);
    std::fill_n(Rates.begin() + static_cast<std::ptrdiff_t>(first), width, rate);
    Loops().PullTowards(Values.data(), Weights.data(), static_cast<std::size_t>(Inputs), Cells, first,
                        width, rate);
  }
  return winnerDistance;
}

void TSelfOrganizingFlatState::Commit() {
  TSelfOrganizingNetwork& network = *Network;
  const auto inputs = static_cast<std::size_t>(Inputs);
  if (Computed) {
    for (std::size_t j = 0; j < Cells; ++j) Distances[j] = std::sqrt(Sums[j]);
    Computed = false;
  }
  for (std::size_t k = 0; k < inputs; ++k) network.Nodes[k]->Value = Values[k];
  for (std::size_t j = 0; j < Cells; ++j) {
    TSelfOrganizingNode* cell = network.Grid.Cells()[j].get();
    cell->Value = Distances[j];
    cell->LearningRate = Rates[j];
    for (std::size_t k = 0; k < inputs; ++k) {
      network.Links[j * inputs + k]->Weight = Weights[k * Cells + j];
    }
  }
}

}  // namespace lumivex

#include "NeuroGridMapFlat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <typeinfo>

#include "NeuroExactClass.h"
#include "NeuroGridMap.h"
#include "NeuroPattern.h"

namespace lumivex {

namespace {

// Nodes side by side in one pass; the stride is a whole number of blocks.
constexpr std::size_t Block = 16;
// Rows per pass over the weights: the rows and one block of weights stay in
// the first-level cache while the group runs.
constexpr std::size_t Group = 64;

#define LUMIVEX_INLINE inline __attribute__((always_inline))
#if defined(__x86_64__) && defined(__GNUC__)
#define LUMIVEX_GRID_AVX2 1
#endif

// Four nodes' lanes side by side: each lane's + - x is the scalar IEEE
// operation, so a lane holds the bits the one-node sum would.
typedef double TLanes __attribute__((vector_size(32)));
typedef long long TMask __attribute__((vector_size(32)));

LUMIVEX_INLINE void LoadLanes(TLanes& lanes, const double* from) { std::memcpy(&lanes, from, sizeof lanes); }

// One block's squared distances to row x: acc[t] := the sum over the
// inputs in order, NaN inputs left out, of (x[k] - weight k of node b + t)^2.
LUMIVEX_INLINE void BlockSums(const double* __restrict weights, std::size_t inputs, std::size_t stride,
                              std::size_t b, const double* __restrict x, TLanes acc[4]) {
  TLanes a0 = {0.0, 0.0, 0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0;
  for (std::size_t k = 0; k < inputs; ++k) {
    const double v = x[k];
    if (v != v) continue;
    const TLanes lanes = {v, v, v, v};
    const double* w = weights + k * stride + b;
    TLanes w0, w1, w2, w3;
    LoadLanes(w0, w);
    LoadLanes(w1, w + 4);
    LoadLanes(w2, w + 8);
    LoadLanes(w3, w + 12);
    const TLanes d0 = lanes - w0;
    const TLanes d1 = lanes - w1;
    const TLanes d2 = lanes - w2;
    const TLanes d3 = lanes - w3;
    a0 += d0 * d0;
    a1 += d1 * d1;
    a2 += d2 * d2;
    a3 += d3 * d3;
  }
  acc[0] = a0;
  acc[1] = a1;
  acc[2] = a2;
  acc[3] = a3;
}

// For rows first .. first + count - 1 of `rows`: each one's winner among
// the nodes (the first of the smallest squared distance) and that sum.
LUMIVEX_INLINE void WinnersBody(const double* __restrict weights, std::size_t inputs, std::size_t stride,
                                std::size_t cells, const double* __restrict rows, std::size_t count,
                                std::int32_t* __restrict winners, double* __restrict best) {
  static_assert(Block == 16);
  for (std::size_t g = 0; g < count; g += Group) {
    const std::size_t end = std::min(count, g + Group);
    for (std::size_t b = 0; b < cells; b += Block) {
      for (std::size_t i = g; i < end; ++i) {
        TLanes acc[4];
        BlockSums(weights, inputs, stride, b, rows + i * inputs, acc);
        // The scan in node order, where it can change anything: at the
        // first block, and where a sum is below the best or unordered
        // (NaN). Every other block leaves the winner as the scan would.
        if (b != 0) {
          const double bound = best[i];
          const TLanes bounds = {bound, bound, bound, bound};
          const TMask kept = (acc[0] >= bounds) & (acc[1] >= bounds) & (acc[2] >= bounds) & (acc[3] >= bounds);
          if ((kept[0] & kept[1] & kept[2] & kept[3]) != 0) continue;
        }
        double sums[Block];
        std::memcpy(sums, acc, sizeof sums);
        const std::size_t width = std::min(Block, cells - b);
        for (std::size_t t = 0; t < width; ++t) {
          if ((b == 0 && t == 0) || sums[t] < best[i]) {
            best[i] = sums[t];
            winners[i] = static_cast<std::int32_t>(b + t);
          }
        }
      }
    }
  }
}

// Every node's squared distance to one row, into sums (stride values).
LUMIVEX_INLINE void SumsBody(const double* __restrict weights, std::size_t inputs, std::size_t stride,
                             const double* __restrict x, double* __restrict sums) {
  for (std::size_t b = 0; b < stride; b += Block) {
    TLanes acc[4];
    BlockSums(weights, inputs, stride, b, x, acc);
    std::memcpy(sums + b, acc, sizeof acc);
  }
}

// Online: nodes first .. last - 1 move by factor x (x - w) wherever their
// factor is not 0; a zero factor leaves the weight's bits alone (w + 0
// would turn a -0 into +0). Whole lanes of four: the nodes beyond the
// range have factor 0 (first and last are the outermost nonzero ones, and
// the padding's factors are 0).
LUMIVEX_INLINE void PullBody(double* __restrict weights, std::size_t inputs, std::size_t stride,
                             const double* __restrict x, const double* __restrict factors, std::size_t first,
                             std::size_t last) {
  const std::size_t from = first / 4 * 4;
  const std::size_t to = std::min(stride, (last + 3) / 4 * 4);
  const TLanes zero = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < inputs; ++k) {
    const double v = x[k];
    if (v != v) continue;
    const TLanes lanes = {v, v, v, v};
    double* w = weights + k * stride;
    for (std::size_t j = from; j < to; j += 4) {
      TLanes old, f;
      LoadLanes(old, w + j);
      LoadLanes(f, factors + j);
      const TLanes moved = old + (lanes - old) * f;
      const TMask move = f != zero;
      TMask oldBits, movedBits;
      std::memcpy(&oldBits, &old, sizeof old);
      std::memcpy(&movedBits, &moved, sizeof moved);
      const TMask result = (movedBits & move) | (oldBits & ~move);
      std::memcpy(w + j, &result, sizeof result);
    }
  }
}

// Online, every node moving (no factor is 0): the same arithmetic as
// PullBody's moving lanes, without the choice.
LUMIVEX_INLINE void PullEveryBody(double* __restrict weights, std::size_t inputs, std::size_t stride,
                                  const double* __restrict x, const double* __restrict factors) {
  for (std::size_t k = 0; k < inputs; ++k) {
    const double v = x[k];
    if (v != v) continue;
    const TLanes lanes = {v, v, v, v};
    double* w = weights + k * stride;
    for (std::size_t j = 0; j < stride; j += 4) {
      TLanes old, f;
      LoadLanes(old, w + j);
      LoadLanes(f, factors + j);
      const TLanes moved = old + (lanes - old) * f;
      std::memcpy(w + j, &moved, sizeof moved);
    }
  }
}

void WinnersPlain(const double* weights, std::size_t inputs, std::size_t stride, std::size_t cells,
                  const double* rows, std::size_t count, std::int32_t* winners, double* best) {
  WinnersBody(weights, inputs, stride, cells, rows, count, winners, best);
}
void SumsPlain(const double* weights, std::size_t inputs, std::size_t stride, const double* x, double* sums) {
  SumsBody(weights, inputs, stride, x, sums);
}
void PullPlain(double* weights, std::size_t inputs, std::size_t stride, const double* x, const double* factors,
               std::size_t first, std::size_t last) {
  PullBody(weights, inputs, stride, x, factors, first, last);
}
void PullEveryPlain(double* weights, std::size_t inputs, std::size_t stride, const double* x,
                    const double* factors) {
  PullEveryBody(weights, inputs, stride, x, factors);
}

#ifdef LUMIVEX_GRID_AVX2
__attribute__((target("avx2"))) void WinnersAvx2(const double* weights, std::size_t inputs, std::size_t stride,
                                                 std::size_t cells, const double* rows, std::size_t count,
                                                 std::int32_t* winners, double* best) {
  WinnersBody(weights, inputs, stride, cells, rows, count, winners, best);
}
__attribute__((target("avx2"))) void SumsAvx2(const double* weights, std::size_t inputs, std::size_t stride,
                                              const double* x, double* sums) {
  SumsBody(weights, inputs, stride, x, sums);
}
__attribute__((target("avx2"))) void PullEveryAvx2(double* weights, std::size_t inputs, std::size_t stride,
                                                   const double* x, const double* factors) {
  PullEveryBody(weights, inputs, stride, x, factors);
}
__attribute__((target("avx2"))) void PullAvx2(double* weights, std::size_t inputs, std::size_t stride,
                                              const double* x, const double* factors, std::size_t first,
                                              std::size_t last) {
  PullBody(weights, inputs, stride, x, factors, first, last);
}
#endif

struct TGridLoops {
  decltype(&WinnersPlain) Winners;
  decltype(&SumsPlain) Sums;
  decltype(&PullPlain) Pull;
  decltype(&PullEveryPlain) PullEvery;
};

// Chosen once, by what the processor supports (not GCC's target_clones:
// its resolver runs before a sanitizer's runtime is ready).
const TGridLoops& Loops() {
  static const TGridLoops loops = [] {
#ifdef LUMIVEX_GRID_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return TGridLoops{WinnersAvx2, SumsAvx2, PullAvx2, PullEveryAvx2};
#endif
    return TGridLoops{WinnersPlain, SumsPlain, PullPlain, PullEveryPlain};
  }();
  return loops;
}

// Runs body(first, last) over [0, count) cut into `threads` contiguous
// parts, the last part on the calling thread.
template <typename TBody>
void Split(std::size_t count, std::int32_t threads, const TBody& body) {
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(threads), count));
  if (parts == 1) {
    body(std::size_t{0}, count);
    return;
  }
  // Joins every thread started, also when starting one fails.
  struct TJoined {
    std::vector<std::thread> Threads;
    ~TJoined() {
      for (std::thread& thread : Threads) thread.join();
    }
  } joined;
  std::vector<std::thread>& workers = joined.Threads;
  workers.reserve(parts - 1);
  const std::size_t each = count / parts;
  const std::size_t extra = count % parts;
  std::size_t first = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t last = first + each + (p < extra ? 1 : 0);
    if (p + 1 == parts) {
      body(first, last);
    } else {
      workers.emplace_back([&body, first, last] { body(first, last); });
    }
    first = last;
  }
}

// Runs body(first, last) over [0, count) in chunks of `chunk`, which
// `threads` threads (the calling one among them) take in turn as each
// finishes its last: a part whose rows cost more (a winner found late in
// the scan) does not hold the others up. For work whose every item stands
// alone, so that who computes it changes no bit.
template <typename TBody>
void SplitChunks(std::size_t count, std::size_t chunk, std::int32_t threads, const TBody& body) {
  const std::size_t chunks = (count + chunk - 1) / chunk;
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(threads), chunks));
  if (parts == 1) {
    body(std::size_t{0}, count);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = next.fetch_add(1, std::memory_order_relaxed)) {
      body(c * chunk, std::min(count, (c + 1) * chunk));
    }
  };
  Split(parts, static_cast<std::int32_t>(parts), [&](std::size_t, std::size_t) { work(); });
}

// Rows a chunk of the winners' search: about eight chunks a thread, so
// that the threads' ends fall close together, at least one group and at
// most 16 (a turn stays long beside taking it).
std::size_t WinnerChunk(std::size_t count, std::int32_t threads) {
  const std::size_t turns = 8 * static_cast<std::size_t>(std::max(1, threads));
  return std::clamp((count + turns - 1) / turns, Group, 16 * Group);
}

}  // namespace

void TGridMapFlatState::Winners(const double* weights, std::size_t inputs, std::size_t stride, std::size_t cells,
                                const double* rows, std::size_t count, std::int32_t* winners, double* sums,
                                std::int32_t threads) {
  SplitChunks(count, WinnerChunk(count, threads), threads, [&](std::size_t first, std::size_t last) {
    Loops().Winners(weights, inputs, stride, cells, rows + first * inputs, last - first, winners + first,
                    sums + first);
  });
}

void TGridMapFlatState::RowSums(const double* weights, std::size_t inputs, std::size_t stride, const double* row,
                                double* sums) {
  Loops().Sums(weights, inputs, stride, row, sums);
}

std::size_t TGridMapFlatState::StrideFor(std::size_t cells) { return (cells + Block - 1) / Block * Block; }

bool TGridMapFlatState::Applies(const TGridMapNetwork& network) {
  if (!IsExactly(&network, typeid(TGridMapNetwork))) return false;
  const std::int64_t inputs = network.InputCount();
  const std::int64_t cells = network.NodeTotal();
  if (inputs < 1 || cells < 1 || network.Nodes.size() != static_cast<std::size_t>(inputs + cells) ||
      network.Links.size() != static_cast<std::size_t>(inputs * cells)) {
    return false;
  }
  for (std::int64_t k = 0; k < inputs; ++k) {
    if (!IsExactly(network.Nodes[static_cast<std::size_t>(k)].get(), typeid(TInputNeuroNode))) return false;
  }
  // Map node j's in-link k is Links[j x inputs + k], from input node k.
  std::size_t l = 0;
  for (std::int64_t j = 0; j < cells; ++j) {
    const TCustomNeuroNode* node = network.Nodes[static_cast<std::size_t>(inputs + j)].get();
    if (!IsExactly(node, typeid(TGridMapNode)) || node->InLinks.Count() != inputs) return false;
    std::size_t k = 0;
    for (TCustomNeuroLink* link : node->InLinks) {
      if (link != network.Links[l].get() || !IsExactly(link, typeid(TGridMapLink)) ||
          link->Source != network.Nodes[k].get() || link->Dest != node) {
        return false;
      }
      ++l;
      ++k;
    }
  }
  return true;
}

bool TGridMapFlatState::Capture(TGridMapNetwork& network, const TNeuroPatterns* patterns) {
  Network = nullptr;
  if (!Applies(network)) return false;
  Network = &network;
  Inputs = static_cast<std::size_t>(network.InputCount());
  Cells = static_cast<std::size_t>(network.NodeTotal());
  Stride = StrideFor(Cells);
  Weights.assign(Inputs * Stride, 0.0);
  Values.resize(Inputs);
  NodeValues.resize(Cells);
  Rates.assign(Stride, 0.0);
  for (std::size_t k = 0; k < Inputs; ++k) Values[k] = network.Nodes[k]->Value;
  for (std::size_t j = 0; j < Cells; ++j) {
    const auto* node = static_cast<const TGridMapNode*>(network.Nodes[Inputs + j].get());
    NodeValues[j] = node->Value;
    Rates[j] = node->LearningRate;
    for (std::size_t k = 0; k < Inputs; ++k) Weights[k * Stride + j] = network.Links[j * Inputs + k]->Weight;
  }
  if (patterns != nullptr) {
    DataRows = static_cast<std::size_t>(patterns->Count());
    Data.resize(DataRows * Inputs);
    for (std::size_t i = 0; i < DataRows; ++i) {
      const auto& values = patterns->Pattern(static_cast<std::int32_t>(i))->InputValues();
      std::copy(values.begin(), values.end(), Data.begin() + static_cast<std::ptrdiff_t>(i * Inputs));
    }
  }
  // The grid distance of every offset, as the settings measure it now.
  const TGridMapSettings& settings = network.Settings();
  {
    Rows = settings.Rows;
    Columns = settings.Columns;
    const std::size_t width = 2 * static_cast<std::size_t>(Columns) - 1;
    const std::size_t height = 2 * static_cast<std::size_t>(Rows) - 1;
    DistanceTable.resize(2 * height * width);
    std::size_t at = 0;
    for (std::int32_t parity = 0; parity < 2; ++parity) {
      for (std::int32_t dr = -(Rows - 1); dr <= Rows - 1; ++dr) {
        for (std::int32_t dc = -(Columns - 1); dc <= Columns - 1; ++dc) {
          DistanceTable[at++] = gridmap::Distance(settings, dr, dc, parity);
        }
      }
    }
  }
  return true;
}

void TGridMapFlatState::FillFactors(double radius) {
  // One h per distinct distance: few of them on a grid counted in steps.
  const TMapNeighbourhood neighbourhood = Network->Settings().Neighbourhood;
  Factors.resize(DistanceTable.size());
  std::vector<double> byStep;
  for (std::size_t i = 0; i < DistanceTable.size(); ++i) {
    const double d = DistanceTable[i];
    if (Network->Settings().GridDistance == TMapGridDistance::Steps) {
      const auto step = static_cast<std::size_t>(d);
      while (byStep.size() <= step) {
        const auto at = static_cast<double>(byStep.size());
        byStep.push_back(TGridMapNetwork::NeighbourhoodFactor(neighbourhood, at, radius));
      }
      Factors[i] = byStep[step];
    } else {
      Factors[i] = TGridMapNetwork::NeighbourhoodFactor(neighbourhood, d, radius);
    }
  }
}

double TGridMapFlatState::Epoch(const std::vector<std::int32_t>& order, double rate, double radius) {
  FillFactors(radius);
  return Network->Settings().Mode == TMapTrainingMode::Online ? OnlineEpoch(order, rate, radius)
                                                               : BatchEpoch(radius);
}

double TGridMapFlatState::OnlineEpoch(const std::vector<std::int32_t>& order, double rate, double) {
  const std::size_t width = 2 * static_cast<std::size_t>(Columns) - 1;
  const std::size_t height = 2 * static_cast<std::size_t>(Rows) - 1;
  const auto columns = static_cast<std::size_t>(Columns);
  const auto rows = static_cast<std::size_t>(Rows);
  // rate x h(d) for every offset, laid out as the distance table, and for
  // each of its lines the first and last offset whose factor is not 0.
  std::vector<double> table(Factors.size());
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = rate * Factors[i];
  std::vector<std::size_t> low(2 * height, width);
  std::vector<std::size_t> high(2 * height, 0);
  for (std::size_t line = 0; line < 2 * height; ++line) {
    for (std::size_t dc = 0; dc < width; ++dc) {
      if (table[line * width + dc] == 0.0) continue;
      low[line] = std::min(low[line], dc);
      high[line] = dc + 1;
    }
  }
  // No factor 0 (a Gaussian's, until exp underflows): every node moves,
  // and the padding's weights (factor 0, weight 0) stay 0.
  const bool every = std::find(table.begin(), table.end(), 0.0) == table.end();
  std::vector<double> sums(Stride);
  const TGridLoops& loops = Loops();
  double total = 0.0;
  const double* x = nullptr;
  for (const std::int32_t p : order) {
    x = Data.data() + static_cast<std::size_t>(p) * Inputs;
    loops.Sums(Weights.data(), Inputs, Stride, x, sums.data());
    std::size_t winner = 0;
    for (std::size_t j = 1; j < Cells; ++j) {
      if (sums[j] < sums[winner]) winner = j;
    }
    total += std::sqrt(sums[winner]);
    // The nodes keep the distances of the last row before its update.
    std::swap(sums, NodeValues);
    if (sums.size() < Stride) sums.resize(Stride);
    // Node row r's factors are one run of the table's line for offset
    // r - winner's row, from column offset -winner's column.
    const std::size_t wr = winner / columns;
    const std::size_t wc = winner % columns;
    const std::size_t offset = columns - 1 - wc;
    std::size_t first = Cells;
    std::size_t last = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t line = (wr % 2) * height + r + rows - 1 - wr;
      const double* run = table.data() + line * width + offset;
      std::copy(run, run + columns, Rates.begin() + static_cast<std::ptrdiff_t>(r * columns));
      // The line's nonzero offsets, as columns of this row.
      const std::size_t from = std::max(low[line], offset);
      const std::size_t to = std::min(high[line], offset + columns);
      if (from < to) {
        first = std::min(first, r * columns + from - offset);
        last = r * columns + to - offset;
      }
    }
    if (every) {
      loops.PullEvery(Weights.data(), Inputs, Stride, x, Rates.data());
    } else if (first < last) {
      loops.Pull(Weights.data(), Inputs, Stride, x, Rates.data(), first, last);
    }
  }
  if (x != nullptr) std::copy(x, x + Inputs, Values.begin());
  return total;
}

double TGridMapFlatState::BatchEpoch(double) {
  const std::int32_t threads = Network->ThreadCount;
  // Kept from epoch to epoch: fresh pages for each would cost their
  // faults on one thread.
  std::vector<std::int32_t>& winners = BatchWinners;
  std::vector<double>& best = BatchBest;
  winners.resize(DataRows);
  best.resize(DataRows);
  // Each row's winner and, on the same thread, its distance's root; the
  // roots are summed after, in row order.
  SplitChunks(DataRows, WinnerChunk(DataRows, threads), threads, [&](std::size_t first, std::size_t last) {
    Loops().Winners(Weights.data(), Inputs, Stride, Cells, Data.data() + first * Inputs, last - first,
                    winners.data() + first, best.data() + first);
    for (std::size_t i = first; i < last; ++i) best[i] = std::sqrt(best[i]);
  });
  double total = 0.0;
  for (std::size_t i = 0; i < DataRows; ++i) total += best[i];
  // What the objects hold after the last row's Compute: its distances.
  std::vector<double> sums(Stride);
  const double* lastRow = Data.data() + (DataRows - 1) * Inputs;
  Loops().Sums(Weights.data(), Inputs, Stride, lastRow, sums.data());
  std::copy(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(Cells), NodeValues.begin());
  std::copy(lastRow, lastRow + Inputs, Values.begin());
  // Per winning node, its rows' sums and counts input by input, in row
  // order. One pass on this thread: split between threads (by node or by
  // input) it ran slower, each thread streaming every row for a share of
  // the adds; a row without NaN takes a loop the compiler can widen (each
  // input's add stays the one scalar add).
  std::vector<double> rowSums(Cells * Inputs, 0.0);
  std::vector<double> present(Cells * Inputs, 0.0);
  std::vector<char> wins(Cells, 0);
  for (std::size_t i = 0; i < DataRows; ++i) {
    const auto w = static_cast<std::size_t>(winners[i]);
    wins[w] = 1;
    const double* __restrict x = Data.data() + i * Inputs;
    double* __restrict s = rowSums.data() + w * Inputs;
    double* __restrict n = present.data() + w * Inputs;
    bool numbers = true;
    for (std::size_t k = 0; k < Inputs; ++k) numbers &= x[k] == x[k];
    if (numbers) {
      for (std::size_t k = 0; k < Inputs; ++k) {
        s[k] += x[k];
        n[k] += 1.0;
      }
      continue;
    }
    for (std::size_t k = 0; k < Inputs; ++k) {
      if (x[k] != x[k]) continue;
      s[k] += x[k];
      n[k] += 1.0;
    }
  }
  // Each node: the factor-weighted mean over the winning nodes in index
  // order. Nodes are independent, so the threads split them. Winning node
  // i's factor for node j sits at place[i] + j's row x width + j's column
  // in the table: no division in the loop over the pairs.
  const std::size_t width = 2 * static_cast<std::size_t>(Columns) - 1;
  const std::size_t height = 2 * static_cast<std::size_t>(Rows) - 1;
  const auto columns = static_cast<std::size_t>(Columns);
  std::vector<std::size_t> winning;
  std::vector<std::size_t> place;
  for (std::size_t w = 0; w < Cells; ++w) {
    if (wins[w] == 0) continue;
    const std::size_t wr = w / columns;
    const std::size_t wc = w % columns;
    winning.push_back(w);
    place.push_back((wr % 2) * height * width + (static_cast<std::size_t>(Rows) - 1 - wr) * width +
                    (columns - 1 - wc));
  }
  Split(Cells, threads, [&](std::size_t firstNode, std::size_t lastNode) {
    std::vector<double> numerators(Inputs);
    std::vector<double> denominators(Inputs);
    double* __restrict num = numerators.data();
    double* __restrict den = denominators.data();
    for (std::size_t j = firstNode; j < lastNode; ++j) {
      std::fill(num, num + Inputs, 0.0);
      std::fill(den, den + Inputs, 0.0);
      const std::size_t at = (j / columns) * width + j % columns;
      for (std::size_t i = 0; i < winning.size(); ++i) {
        const double h = Factors[place[i] + at];
        if (h == 0.0) continue;
        const double* __restrict s = rowSums.data() + winning[i] * Inputs;
        const double* __restrict n = present.data() + winning[i] * Inputs;
        for (std::size_t k = 0; k < Inputs; ++k) {
          num[k] += h * s[k];
          den[k] += h * n[k];
        }
      }
      for (std::size_t k = 0; k < Inputs; ++k) {
        if (den[k] > 0.0) Weights[k * Stride + j] = num[k] / den[k];
      }
    }
  });
  return total;
}

void TGridMapFlatState::Commit() {
  if (Network == nullptr) return;
  TGridMapNetwork& network = *Network;
  for (std::size_t k = 0; k < Inputs; ++k) network.Nodes[k]->Value = Values[k];
  for (std::size_t j = 0; j < Cells; ++j) {
    auto* node = static_cast<TGridMapNode*>(network.Nodes[Inputs + j].get());
    node->Value = NodeValues[j];
    node->LearningRate = Rates[j];
    for (std::size_t k = 0; k < Inputs; ++k) network.Links[j * Inputs + k]->Weight = Weights[k * Stride + j];
  }
  Network = nullptr;
}

}  // namespace lumivex

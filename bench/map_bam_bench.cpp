// Speed of the self-organizing map and the BAM beside plain loops over flat
// arrays written straight from the algorithms, computing the same bits (the
// program checks that before it measures: the same final weights, winners
// and recalled vectors). Measures the map's Train on its flat path and
// forced onto the general path (virtual calls on every node and link), the
// BAM network's Learn (through Train) and recall (Compute until stable), and
// the BAM system's Train; prints Google Benchmark's table, then every rate
// and its ratio to its flat loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NeuroBAM.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"
#include "BenchReport.h"

namespace {

using lumivex::bench::Median;
using lumivex::bench::PairedRatio;
using lumivex::bench::TRateReporter;

using namespace lumivex;

// --- The map -------------------------------------------------------------------

struct TMapSetup {
  // Name doubles as the benchmark name's suffix and the title in the printed checks and summary.
  const char* Name;
  // Inputs sizes the map; the patterns carry PatternInputs values each, so clustermap presents one
  // value to a 2-input map.
  std::int32_t Inputs, Rows, Columns;
  // Radius, Period and Epochs go to the map's constructor and, through FlatMapOf, to FlatTrain's
  // schedule; in that schedule the radius drops when (epoch + 1) is a multiple of Period, so
  // clustermap's 5 falls at epochs 199, 399, 599, 799 and 999 and reaches 0 for the last epoch.
  std::int32_t Radius, Period, Epochs;
  std::int32_t Patterns, PatternInputs;
  bool Heavy;  // seconds per Train on the general path: one iteration per repetition
};

// clustermap's training (150 patterns of one input on a 2-input map), and a
// larger map.
const TMapSetup Clustermap{"clustermap 10x10", 2, 10, 10, 5, 200, 1000, 150, 1, false};
// 10,000 patterns times 20 epochs is 200,000 presentations a Train; with Period 4 the radius drops
// at epochs 3, 7, 11, 15 and 19, so only the twentieth epoch runs with radius 0.
const TMapSetup BigMap{"map 40x40, 3 inputs", 3, 40, 40, 5, 4, 20, 10000, 3, true};

struct TMapData {
  std::unique_ptr<TNeuroPatterns> Patterns;
  // Every benchmark and check reloads from these bytes, so each starts from the same untrained map
  // instead of one an earlier iteration trained.
  std::string Start;  // the untrained map as saved
};

TMapData MakeMapData(const TMapSetup& setup) {
  // Seeding first makes the random inputs the same on every run of the program.
  RandSeed(40);
  TMapData data;
  data.Patterns = std::make_unique<TNeuroPatterns>(setup.Patterns, setup.PatternInputs, 1);
  for (std::int32_t p = 0; p < setup.Patterns; ++p) {
    for (std::int32_t k = 0; k < setup.PatternInputs; ++k) {
      data.Patterns->Pattern(p)->SetInput(k, RandomRange(-1.0, 1.0));
    }
  }
  // The map is only saved here; LoadMap rebuilds it from the stream for each use.
  TSelfOrganizingNetwork map(setup.Inputs, setup.Rows, setup.Columns, 0.7, 0.01, setup.Radius,
                             setup.Period, setup.Epochs);
  TMemoryStream stream;
  map.SaveToStream(stream);
  data.Start = stream.DataString();
  return data;
}

// A map as saved, with the schedule a constructed map starts with.
class TPlainMapNode : public TSelfOrganizingNode {
 public:
  // Forwards unchanged, so training gives the same bits; only the node's dynamic type differs from
  // the library's.
  double GetLearningRate() override { return TSelfOrganizingNode::GetLearningRate(); }
};

std::unique_ptr<TSelfOrganizingNetwork> LoadMap(const std::string& bytes, bool general) {
  TMemoryStream stream(bytes);
  auto map = TSelfOrganizingNetwork::CreateFromStream(stream);
  // Puts the radius and rate back to their starting values, so Train runs the schedule a freshly
  // constructed map would.
  map->Neighborhood = map->InitialNeighborhood;
  map->CurrentLearningRate = map->InitialLearningRate;
  if (general) {
    // A node class of its own puts the map on the virtual calls.
    auto& cell = map->Grid.Cells().back();
    auto plain = std::make_unique<TPlainMapNode>();
    // Each incoming link is moved to the replacement and its Dest repointed before the old node
    // goes at the assignment below, so no link is left pointing at it; the link objects, and so
    // the weights, are the same ones.
    for (TCustomNeuroLink* link : cell->InLinks) {
      plain->InLinks.Add(link);
      link->Dest = plain.get();
    }
    // The grid's slot now holds the replacement in place of the last cell.
    cell = std::move(plain);
  }
  return map;
}

// The map written as one flat loop: weights of node (r, c) at
// [(r x Columns + c) x Inputs], the schedule of EpochDone.
struct TFlatMap {
  // Epoch counts finished epochs; Radius shrinks as FlatTrain runs.
  std::int32_t Inputs, Rows, Columns, Radius, Period, Epochs, Epoch = 0;
  // Initial and Final are the ends of the rate schedule; Rate is the rate used for the whole
  // current epoch.
  double Initial, Final, Rate;
  std::int32_t WinnerRow = 0, WinnerColumn = 0;
  // Weights follows map.Links' order; the first Inputs entries of Values are overwritten with each
  // pattern.
  std::vector<double> Weights, Values;
};

TFlatMap FlatMapOf(const TSelfOrganizingNetwork& map) {
  // Aggregate order matters here: the values fill Inputs, Rows, Columns, Radius, Period, Epochs,
  // Epoch, Initial, Final, Rate, the winner and the two vectors, in that order.
  TFlatMap flat{map.NodeCount, map.Rows, map.Columns, map.Neighborhood, map.NeighborhoodPeriod,
                map.EpochCount, 0, map.InitialLearningRate, map.FinalLearningRate,
                map.CurrentLearningRate, 0, 0, {}, {}};
  for (const auto& link : map.Links) flat.Weights.push_back(link->Weight);
  for (const auto& node : map.Nodes) flat.Values.push_back(node->Value);
  return flat;
}

// For every pattern: find the winner by Euclidean distance, then pull every weight in the square
// window around it toward the pattern at the epoch's rate.
void FlatTrain(TFlatMap& m, const std::vector<std::vector<double>>& patterns) {
  const std::size_t n = static_cast<std::size_t>(m.Inputs);
  for (std::int32_t e = 0; e < m.Epochs; ++e) {
    for (const std::vector<double>& pattern : patterns) {
      std::copy(pattern.begin(), pattern.end(), m.Values.begin());
      double best = 2147483647.0;
      for (std::int32_t r = 0; r < m.Rows; ++r) {
        for (std::int32_t c = 0; c < m.Columns; ++c) {
          const double* w = &m.Weights[static_cast<std::size_t>(r * m.Columns + c) * n];
          double sum = 0.0;
          for (std::size_t k = 0; k < n; ++k) {
            const double d = m.Values[k] - w[k];
            sum += d * d;
          }
          const double distance = std::sqrt(sum);
          // Strict less-than keeps the first node in row-major order when two distances tie.
          if (distance < best) {
            best = distance;
            m.WinnerRow = r;
            m.WinnerColumn = c;
          }
        }
      }
      // The window is clipped to the grid: a winner at (0, 3) with radius 5 on 10 x 10 updates
      // rows 0 to 5 and columns 0 to 8.
      const std::int32_t rowLow = std::max(m.WinnerRow - m.Radius, 0);
      const std::int32_t rowHigh = std::min(m.WinnerRow + m.Radius, m.Rows - 1);
      const std::int32_t colLow = std::max(m.WinnerColumn - m.Radius, 0);
      const std::int32_t colHigh = std::min(m.WinnerColumn + m.Radius, m.Columns - 1);
      for (std::int32_t r = rowLow; r <= rowHigh; ++r) {
        for (std::int32_t c = colLow; c <= colHigh; ++c) {
          double* w = &m.Weights[static_cast<std::size_t>(r * m.Columns + c) * n];
          for (std::size_t k = 0; k < n; ++k) w[k] += (m.Values[k] - w[k]) * m.Rate;
        }
      }
    }
    ++m.Epoch;
    // Once an epoch, so the library's exact rate costs the loop nothing.
    m.Rate = TSelfOrganizingNetwork::ScheduledLearningRate(m.Initial, m.Final, m.Epoch, m.Epochs);
    // The radius never goes below 0; once it is 0 only the winner moves.
    if ((m.Epoch + 1) % m.Period == 0 && m.Radius > 0) --m.Radius;
  }
}

// Copies the inputs out once, so the timed loop reads plain vectors and not pattern objects.
std::vector<std::vector<double>> InputsOf(const TNeuroPatterns& patterns) {
  std::vector<std::vector<double>> inputs;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    inputs.push_back(patterns.Pattern(p)->InputValues());
  }
  return inputs;
}

void MapTrain(benchmark::State& state, const TMapSetup& setup, const TMapData& data,
              bool general) {
  for (auto _ : state) {
    // Loading and, below, destroying the map are left out of the timing, so only Train is
    // measured.
    state.PauseTiming();
    auto map = LoadMap(data.Start, general);
    state.ResumeTiming();
    map->Train(data.Patterns.get());
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  // One item per presentation: clustermap counts 1000 x 150 = 150,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * setup.Epochs * setup.Patterns);
  state.SetLabel(general ? "general" : "flat");
}

void MapFlatLoop(benchmark::State& state, const TMapSetup& setup, const TMapData& data) {
  // The flat loop starts from the same loaded map, flattened once; each iteration copies it with
  // timing paused.
  const auto start = FlatMapOf(*LoadMap(data.Start, false));
  const auto inputs = InputsOf(*data.Patterns);
  for (auto _ : state) {
    state.PauseTiming();
    TFlatMap m = start;
    state.ResumeTiming();
    FlatTrain(m, inputs);
    benchmark::DoNotOptimize(m.Weights.data());
  }
  state.SetItemsProcessed(state.iterations() * setup.Epochs * setup.Patterns);
}

// Both ways from one start must end with the same weights and winner.
bool MapSame(const TMapSetup& setup, const TMapData& data) {
  auto map = LoadMap(data.Start, false);
  // Flattened before Train, so the flat loop starts from the map's untrained weights.
  TFlatMap flat = FlatMapOf(*map);
  map->Train(data.Patterns.get());
  FlatTrain(flat, InputsOf(*data.Patterns));
  // Flattened again to read the library's trained weights in the same order.
  const TFlatMap after = FlatMapOf(*map);
  const bool same = after.Weights == flat.Weights && map->WinnerRow == flat.WinnerRow &&
                    map->WinnerColumn == flat.WinnerColumn &&
                    map->CurrentLearningRate == flat.Rate;
  std::printf("%s: Lumivex and the flat loop end with %s\n", setup.Name,
              same ? "identical weights, winner and rate" : "DIFFERENT RESULTS");
  return same;
}

// --- The BAM -------------------------------------------------------------------

struct TBAMSetup {
  const char* Name;
  // The same size for both layers: Size inputs and Size outputs.
  std::int32_t Size;  // inputs and outputs
};
const TBAMSetup BAM64{"BAM 64x64, 20 pairs", 64};
const TBAMSetup BAM256{"BAM 256x256, 20 pairs", 256};
constexpr std::int32_t PairCount = 20;

struct TBAMData {
  std::unique_ptr<TNeuroPatterns> Pairs;    // random +1/-1 pairs
  std::unique_ptr<TNeuroPatterns> Queries;  // the stored inputs, one in eight components flipped
};

TBAMData MakeBAMData(const TBAMSetup& setup) {
  RandSeed(64);
  const std::int32_t n = setup.Size;
  TBAMData data;
  data.Pairs = std::make_unique<TNeuroPatterns>(PairCount, n, n);
  data.Queries = std::make_unique<TNeuroPatterns>(PairCount, n, n);
  for (std::int32_t p = 0; p < PairCount; ++p) {
    for (std::int32_t i = 0; i < n; ++i) {
      // Each component draws three values in a fixed order (input, output, flip), so one seed
      // fixes pairs and queries together; about one query component in eight is flipped.
      const double x = RandomDouble() < 0.5 ? -1.0 : 1.0;
      data.Pairs->Pattern(p)->SetInput(i, x);
      data.Pairs->Pattern(p)->SetOutput(i, RandomDouble() < 0.5 ? -1.0 : 1.0);
      data.Queries->Pattern(p)->SetInput(i, RandomDouble() < 0.125 ? -x : x);
    }
  }
  return data;
}

// One flat BAM: w(i, j) at [i x m + j]; values, presented inputs and
// previous values of both layers.
struct TFlatBAM {
  std::int32_t N, M;
  // W is row-major N x M; XError keeps the presented inputs, which recall leaves untouched, for
  // Error to compare against.
  std::vector<double> W, X, XError, PrevX, Y, PrevY;
  TFlatBAM(std::int32_t n, std::int32_t m)
      : N(n), M(m), W(static_cast<std::size_t>(n) * m, 0.0), X(n, 0.0), XError(n, 0.0),
        PrevX(n, 0.0), Y(m, 0.0), PrevY(m, 0.0) {}

  // Sets both layers, so the pattern's counts must not exceed N and M.
  void SetInputs(const TNeuroPattern& p) {
    for (std::int32_t i = 0; i < p.InputCount(); ++i) X[i] = XError[i] = p.GetInput(i);
    for (std::int32_t j = 0; j < p.OutputCount(); ++j) Y[j] = p.GetOutput(j);
  }
  // Adds the outer product X Y^T; with +1/-1 values every weight stays an exact integer.
  void Learn() {
    for (std::int32_t j = 0; j < M; ++j) {
      for (std::int32_t i = 0; i < N; ++i) W[i * M + j] += X[i] * Y[j];
    }
  }
  // Negating Y makes Learn subtract the same outer product, which cancels exactly because the sums
  // are integers; Y is left negated.
  void Unlearn() {
    for (double& y : Y) y = -y;
    Learn();
  }
  // Compares the energy at the current X with that at the presented X: they differ means
  // BAMNoMatchError, else the distance from N x M; one stored pair alone gives s1 = N x M, so 0.
  double Error() const {
    double s1 = 0.0, s2 = 0.0;
    for (std::int32_t j = 0; j < M; ++j) {
      for (std::int32_t i = 0; i < N; ++i) {
        s1 += W[i * M + j] * X[i] * Y[j];
        s2 += W[i * M + j] * XError[i] * Y[j];
      }
    }
    if (s1 != s2) return BAMNoMatchError;
    return std::fabs(s1 - N * M);
  }
  void Pass() {
    // Y is rebuilt from X first, then X from the new Y, each layer from its last index down; a net
    // of exactly 0 gives +1.
    for (std::int32_t j = M - 1; j >= 0; --j) {
      PrevY[j] = Y[j];
      double net = 0.0;
      for (std::int32_t i = 0; i < N; ++i) net += W[i * M + j] * X[i];
      Y[j] = net >= 0.0 ? 1.0 : -1.0;
    }
    for (std::int32_t i = N - 1; i >= 0; --i) {
      PrevX[i] = X[i];
      double net = 0.0;
      for (std::int32_t j = 0; j < M; ++j) net += W[i * M + j] * Y[j];
      X[i] = net >= 0.0 ? 1.0 : -1.0;
    }
  }
  void Recall() {
    Pass();
    // At least two passes run, so PrevX and PrevY always hold a pass's result; recall stops after
    // the first pass that changes neither layer.
    do Pass();
    while (X != PrevX || Y != PrevY);
  }
};

void BAMLearn(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data) {
  TBidirectionalAssociativeMemoryNetwork network(setup.Size, setup.Size);
  for (auto _ : state) network.Train(data.Pairs.get());
  state.SetItemsProcessed(state.iterations() * PairCount);
}

void BAMLearnFlat(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data) {
  TFlatBAM bam(setup.Size, setup.Size);
  // The flat weights keep accumulating across iterations; each iteration adds the 20 pairs once
  // more.
  for (auto _ : state) {
    for (std::int32_t p = 0; p < PairCount; ++p) {
      bam.SetInputs(*data.Pairs->Pattern(p));
      bam.Learn();
    }
    benchmark::DoNotOptimize(bam.W.data());
  }
  state.SetItemsProcessed(state.iterations() * PairCount);
}

void BAMRecall(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data) {
  TBidirectionalAssociativeMemoryNetwork network(setup.Size, setup.Size);
  // Trained once outside the loop, so only SetInputs and Compute are timed.
  network.Train(data.Pairs.get());
  for (auto _ : state) {
    for (std::int32_t q = 0; q < PairCount; ++q) {
      network.SetInputs(data.Queries->Pattern(q));
      network.Compute();
    }
  }
  state.SetItemsProcessed(state.iterations() * PairCount);
}

void BAMRecallFlat(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data) {
  TFlatBAM bam(setup.Size, setup.Size);
  // Learns the pairs once, untimed, to give recall the same weights.
  for (std::int32_t p = 0; p < PairCount; ++p) {
    bam.SetInputs(*data.Pairs->Pattern(p));
    bam.Learn();
  }
  for (auto _ : state) {
    for (std::int32_t q = 0; q < PairCount; ++q) {
      bam.SetInputs(*data.Queries->Pattern(q));
      bam.Recall();
    }
    benchmark::DoNotOptimize(bam.X.data());
  }
  state.SetItemsProcessed(state.iterations() * PairCount);
}

void BAMSystemTrain(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data) {
  // A new system each iteration, so every pair again meets an empty system.
  for (auto _ : state) {
    TBidirectionalAssociativeMemorySystem system(setup.Size, setup.Size);
    system.Train(data.Pairs.get());
    state.PauseTiming();
    system.BuildTopology();  // frees the networks outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * PairCount);
}

// The system's Learn on flat BAMs: the first that takes the pair with
// error 0 keeps it, every other unlearns it; none: a new one holds it.
// With `draws`, the loop also leaves what the system leaves besides the
// weights: the system and its work pattern take an identifier each, and a
// new network takes one node identifier for itself and one for each node,
// one link identifier for each link, and for each link, in order, the draw
// of RandomRange(-1, 1) that a new link consumes before its weight is set
// to 0.
void FlatSystemTrain(std::vector<TFlatBAM>& networks, const TBAMSetup& setup,
                     const TNeuroPatterns& pairs, bool draws) {
  if (draws) {
    // The system and its work pattern take one identifier each, before any pair.
    NextNodeID();
    NextPatternID();
  }
  for (std::int32_t p = 0; p < pairs.Count(); ++p) {
    bool accepted = false;
    // Each pair is tried on the networks in order and stops at the first that accepts it.
    for (std::size_t k = 0; k < networks.size() && !accepted; ++k) {
      networks[k].SetInputs(*pairs.Pattern(p));
      networks[k].Learn();
      if (networks[k].Error() == 0.0) {
        accepted = true;
      } else {
        // Unlearning restores that network's weights exactly, so a refusal leaves no trace.
        networks[k].Unlearn();
      }
    }
    if (!accepted) {
      if (draws) {
        const std::int32_t links = setup.Size * setup.Size;
        // One node identifier for the network and one for each of its 2 x Size nodes: 129 for Size
        // 64, then 4,096 link identifiers and draws.
        for (std::int32_t i = 0; i < 1 + 2 * setup.Size; ++i) NextNodeID();
        for (std::int32_t k = 0; k < links; ++k) {
          NextLinkID();
          // Kept so the draw is made and the generator moves on as the system's does.
          benchmark::DoNotOptimize(RandomRange(-1.0, 1.0));
        }
      }
      networks.emplace_back(setup.Size, setup.Size);
      networks.back().SetInputs(*pairs.Pattern(p));
      networks.back().Learn();
    }
  }
}

void BAMSystemTrainFlat(benchmark::State& state, const TBAMSetup& setup, const TBAMData& data,
                        bool draws) {
  for (auto _ : state) {
    std::vector<TFlatBAM> networks;
    FlatSystemTrain(networks, setup, *data.Pairs, draws);
    benchmark::DoNotOptimize(networks.data());
    state.PauseTiming();
    // Freeing the networks is left out of the timing, as BAMSystemTrain leaves out its own.
    networks.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * PairCount);
}

std::vector<double> WeightsOf(const TBidirectionalAssociativeMemoryNetwork& network) {
  std::vector<double> weights;
  // Compared against the flat W, so it relies on Links' order matching W's row-major layout.
  for (const auto& link : network.Links) weights.push_back(link->Weight);
  return weights;
}

// The flat loops must compute what Lumivex computes.
bool BAMSame(const TBAMSetup& setup, const TBAMData& data) {
  const std::int32_t n = setup.Size;
  TBidirectionalAssociativeMemoryNetwork network(n, n);
  TFlatBAM flat(n, n);
  network.Train(data.Pairs.get());
  for (std::int32_t p = 0; p < PairCount; ++p) {
    flat.SetInputs(*data.Pairs->Pattern(p));
    flat.Learn();
  }
  bool same = WeightsOf(network) == flat.W;
  for (std::int32_t q = 0; q < PairCount; ++q) {
    network.SetInputs(data.Queries->Pattern(q));
    network.Compute();
    flat.SetInputs(*data.Queries->Pattern(q));
    flat.Recall();
    for (std::int32_t i = 0; i < n; ++i) {
      // Compares the output layer with the flat Y and the first n nodes' values with the flat X.
      same = same && network.GetOutputValue(i) == flat.Y[static_cast<std::size_t>(i)] &&
             network.Nodes[i]->Value == flat.X[static_cast<std::size_t>(i)];
    }
    same = same && network.GetError() == flat.Error();
  }
  // The system and the flat loop from one generator state: the same
  // weights, and the generator and the identifier counters moved on alike.
  const auto counters = [] {
    return std::vector<std::int32_t>{NextNodeID(), NextLinkID(), NextPatternID()};
  };
  // Both sides start from one generator state, so their draws can be compared.
  RandSeed(5);
  // Counter values before the system; each counters() call itself takes one of each.
  const std::vector<std::int32_t> start = counters();
  std::vector<std::int32_t> systemEnd;
  double systemNext = 0.0;
  std::int32_t systemNetworks = 0;
  {
    TBidirectionalAssociativeMemorySystem system(n, n);
    system.Train(data.Pairs.get());
    systemEnd = counters();
    // The next draw after the system's Train; the flat loop must leave the generator at the same
    // point.
    systemNext = RandomDouble();
    std::vector<TFlatBAM> networks;
    // Reseeded, so the flat loop makes the same draws from the same start.
    RandSeed(5);
    FlatSystemTrain(networks, setup, *data.Pairs, true);
    const std::vector<std::int32_t> flatEnd = counters();
    same = same && RandomDouble() == systemNext;
    // If the system took 10 node identifiers, systemEnd minus start is 11 (start's own call
    // included) and flatEnd minus systemEnd must also be 11.
    for (std::size_t c = 0; c < start.size(); ++c) {
      // Each counters() call takes one identifier of every family.
      same = same && systemEnd[c] - start[c] == flatEnd[c] - systemEnd[c];
    }
    same = same && static_cast<std::size_t>(system.NetworkCount) == networks.size();
    // Stops at the first network whose weights differ.
    for (std::size_t k = 0; same && k < networks.size(); ++k) {
      same = WeightsOf(*system.Networks[k]) == networks[k].W;
    }
    systemNetworks = system.NetworkCount;
  }
  std::printf(
      "%s: Lumivex and the flat loops end with %s (system: %d networks)\n", setup.Name,
      same ? "identical weights, recalls, errors, draws and identifiers" : "DIFFERENT RESULTS",
      systemNetworks);
  return same;
}

// --- Report ----------------------------------------------------------------------

// Each Lumivex benchmark beside its flat loop: name, flat loop's name, title.
struct TPair {
  std::string Name, Flat, Title;
};
// Filled in main before the benchmarks run; PrintSummary reads it afterwards.
std::vector<TPair> Pairs;

// Rates holds one rate per repetition for each benchmark name; a pair with either name missing is
// skipped.
void PrintSummary(const std::map<std::string, std::vector<double>>& rates) {
  std::printf("\nRates (map: pattern presentations per second; BAM: pairs learned or\n");
  std::printf("queries recalled per second) beside the flat loop computing the same bits.\n");
  std::printf("The fastest repetition is the steadiest figure; the medians follow, and\n");
  std::printf("the median of the ratios of the repetitions run in the same round.\n");
  std::printf("\n%-44s %12s %8s %12s %8s %8s\n", "", "fastest", "x flat", "median", "x flat",
              "paired");
  for (const TPair& pair : Pairs) {
    const auto rate = rates.find(pair.Name);
    const auto flat = rates.find(pair.Flat);
    if (rate == rates.end() || flat == rates.end()) continue;
    // The largest rate is the fastest repetition.
    const double best = *std::max_element(rate->second.begin(), rate->second.end());
    const double flatBest = *std::max_element(flat->second.begin(), flat->second.end());
    std::printf("%-44s %12.0f %8.3f %12.0f %8.3f %8.3f\n", pair.Title.c_str(), best,
                best / flatBest, Median(rate->second), Median(rate->second) / Median(flat->second),
                PairedRatio(rate->second, flat->second));
  }
  std::printf(
      "\nMap: Train from the same untrained map every iteration; flat: the map's\n"
      "own path when every object is the library's class, general: forced onto\n"
      "the virtual calls by one map node of a derived class. BAM learn: Train of\n"
      "20 pairs into one network; recall: SetInputs and Compute (passes until\n"
      "stable) of 20 queries; system Train: 20 pairs into a new system, which\n"
      "builds a network of node and link objects for every pair no network takes;\n"
      "its flat loop also makes the random draws and takes the identifiers that\n"
      "the new networks take (without draws: the weights alone).\n");
}

template <typename Setup, typename Data, typename Fn>
void Register(const std::string& name, const Setup& setup, const Data& data, Fn fn,
              bool heavy) {
  // setup and data are captured by reference, so they must outlive the benchmark run; main passes
  // statics and namespace constants.
  auto* bench = benchmark::RegisterBenchmark(
      name.c_str(), [&setup, &data, fn](benchmark::State& state) { fn(state, setup, data); });
  bench->Unit(benchmark::kMillisecond);
  // A heavy setup runs one iteration per repetition.
  if (heavy) bench->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Static so the references the registered benchmarks hold stay valid while they run.
  static const TMapData clustermap = MakeMapData(Clustermap);
  static const TMapData bigMap = MakeMapData(BigMap);
  static const TBAMData bam64 = MakeBAMData(BAM64);
  static const TBAMData bam256 = MakeBAMData(BAM256);
  // The second map check runs only if the first passed; each BAM check is written before same, so
  // both still run and print.
  bool same = MapSame(Clustermap, clustermap) && MapSame(BigMap, bigMap);
  same = BAMSame(BAM64, bam64) && same;
  same = BAMSame(BAM256, bam256) && same;
  // Nothing is measured unless every flat loop computed the library's bits.
  if (!same) return 1;

  for (const auto& [setup, data] : {std::pair{&Clustermap, &clustermap}, {&BigMap, &bigMap}}) {
    const std::string name = setup->Name;
    Register("Map/" + name, *setup, *data,
             [](benchmark::State& s, const TMapSetup& m, const TMapData& d) {
               MapTrain(s, m, d, false);
             },
             setup->Heavy);
    Register("Map general/" + name, *setup, *data,
             [](benchmark::State& s, const TMapSetup& m, const TMapData& d) {
               MapTrain(s, m, d, true);
             },
             setup->Heavy);
    Register("Map flat loop/" + name, *setup, *data, MapFlatLoop, setup->Heavy);
    Pairs.push_back({"Map/" + name, "Map flat loop/" + name, name + ": Train"});
    Pairs.push_back(
        {"Map general/" + name, "Map flat loop/" + name, name + ": Train, general path"});
  }
  for (const auto& [setup, data] : {std::pair{&BAM64, &bam64}, {&BAM256, &bam256}}) {
    const std::string name = setup->Name;
    Register("BAM learn/" + name, *setup, *data, BAMLearn, false);
    Register("BAM learn flat loop/" + name, *setup, *data, BAMLearnFlat, false);
    Register("BAM recall/" + name, *setup, *data, BAMRecall, false);
    Register("BAM recall flat loop/" + name, *setup, *data, BAMRecallFlat, false);
    Register("BAM system Train/" + name, *setup, *data, BAMSystemTrain, false);
    Register("BAM system Train flat loop/" + name, *setup, *data,
             [](benchmark::State& s, const TBAMSetup& b, const TBAMData& d) {
               BAMSystemTrainFlat(s, b, d, true);
             },
             false);
    Register("BAM system Train flat loop, no draws/" + name, *setup, *data,
             [](benchmark::State& s, const TBAMSetup& b, const TBAMData& d) {
               BAMSystemTrainFlat(s, b, d, false);
             },
             false);
    // substr(4) drops "BAM ", so a title reads as "BAM 64x64, 20 pairs: learn".
    for (const char* kind : {"BAM learn", "BAM recall", "BAM system Train"}) {
      Pairs.push_back({std::string(kind) + "/" + name, std::string(kind) + " flat loop/" + name,
                       name + ": " + std::string(kind).substr(4)});
    }
    // An extra row sets the system's Train beside the flat loop that makes no draws.
    Pairs.push_back({"BAM system Train/" + name, "BAM system Train flat loop, no draws/" + name,
                     name + ": system Train, no draws"});
  }

  if (!lumivex::bench::InitializeWithRounds(argc, argv, 0.2)) return 1;
  // The reporter collects the rates PrintSummary needs, keyed by benchmark name.
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter.Rates);
  benchmark::Shutdown();
  return 0;
}

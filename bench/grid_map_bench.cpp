// The grid map's training speed, quality and memory, for the comparison
// with R's kohonen that scripts/run-bench kohonen runs (bench/kohonen_bench.R
// measures kohonen on the same files and settings).
//
//   lumivex_grid_map_bench [Google Benchmark options]
//       ten epochs a run on the rows in $LUMIVEX_GRID_DATA (raw little-endian
//       doubles, row after row, $LUMIVEX_GRID_COLUMNS of them a row): batch
//       on 1 and 2 threads, online; a 20 x 20 hexagonal Gaussian map.
//   lumivex_grid_map_bench quality FILE COLUMNS ROWS GRIDCOLUMNS EPOCHS MODE SEEDS
//       trains on the rows of FILE (the same raw doubles) from sampled rows
//       with the seeds 1..SEEDS and prints the means and their standard errors,
//       "qe VALUE qe-se VALUE te VALUE te-se VALUE".
//   lumivex_grid_map_bench memory FILE COLUMNS ROWS GRIDCOLUMNS THREADS
//       one batch epoch, then "seconds VALUE" and "peak-mb VALUE" (the
//       process's peak resident size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NeuroGridMap.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

std::unique_ptr<TNeuroPatterns> ReadRows(const std::string& file, std::int32_t columns) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file);
  std::vector<double> values;
  double v = 0.0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  const auto rows = static_cast<std::int32_t>(values.size() / static_cast<std::size_t>(columns));
  auto patterns = std::make_unique<TNeuroPatterns>(rows, columns, 0);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t k = 0; k < columns; ++k) {
      patterns->Pattern(i)->SetInput(k, values[static_cast<std::size_t>(i) * columns + k]);
    }
  }
  return patterns;
}

// kohonen's som(grid = somgrid(columns, rows, "hexagonal", "gaussian"),
// radius = c(start, end), alpha = c(0.05, 0.01), rlen = epochs, mode):
// its grid distances run between the cells' centres, and online it draws
// each row at random and takes a radius below 1 as 0.5.
TGridMapSettings Settings(std::int32_t rows, std::int32_t columns, std::int32_t epochs, TMapTrainingMode mode) {
  TGridMapSettings s;
  s.Rows = rows;
  s.Columns = columns;
  s.Topology = TGridTopology::Hexagonal;
  s.GridDistance = TMapGridDistance::Centres;
  s.Neighbourhood = TMapNeighbourhood::Gaussian;
  s.Mode = mode;
  // Online as kohonen trains: rows drawn with replacement, a radius below
  // 1 used as 0.5.
  s.DrawWithReplacement = mode == TMapTrainingMode::Online;
  s.HalfRadiusBelowOne = mode == TMapTrainingMode::Online;
  s.Rate = {TScheduleShape::Linear, 0.05, 0.01};
  // kohonen's default start: about 2/3 of the grid's unit distances.
  s.Radius = {TScheduleShape::Linear, 2.0 * std::max(rows, columns) / 3.0, 0.0};
  s.EpochCount = epochs;
  return s;
}

const TNeuroPatterns& SpeedRows() {
  static const std::unique_ptr<TNeuroPatterns> rows = [] {
    const char* file = std::getenv("LUMIVEX_GRID_DATA");
    const char* columns = std::getenv("LUMIVEX_GRID_COLUMNS");
    if (file == nullptr || columns == nullptr) {
      std::fprintf(stderr, "set LUMIVEX_GRID_DATA and LUMIVEX_GRID_COLUMNS (scripts/run-bench kohonen does)\n");
      std::exit(2);
    }
    return ReadRows(file, std::atoi(columns));
  }();
  return *rows;
}

// Ten epochs a run, as kohonen's ten (a Gaussian moves every node,
// whatever the radius, so every epoch costs the same); the table divides.
void Epoch(benchmark::State& state, TMapTrainingMode mode) {
  const TNeuroPatterns& rows = SpeedRows();
  auto& patterns = const_cast<TNeuroPatterns&>(rows);
  TRandomGenerator random(1);
  TGridMapNetwork map(rows.Pattern(0)->InputCount(), Settings(20, 20, 10, mode), random);
  map.Initialise(rows, TMapInitialisation::Sample, random);
  map.ThreadCount = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) map.Train(&patterns);
  state.counters["rows"] = rows.Count();
}

void BM_GridMapBatchEpoch(benchmark::State& state) { Epoch(state, TMapTrainingMode::Batch); }
void BM_GridMapOnlineEpoch(benchmark::State& state) { Epoch(state, TMapTrainingMode::Online); }
BENCHMARK(BM_GridMapBatchEpoch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GridMapOnlineEpoch)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The mean over the seeds 1..SEEDS, as kohonen's side takes them.
int Quality(char** argv) {
  const auto rows = ReadRows(argv[2], std::atoi(argv[3]));
  const std::string mode = argv[7];
  const int seeds = std::atoi(argv[8]);
  std::vector<double> qe;
  std::vector<double> te;
  for (std::uint64_t seed = 1; seed <= static_cast<std::uint64_t>(seeds); ++seed) {
    TRandomGenerator random(seed);
    TGridMapNetwork map(std::atoi(argv[3]),
                        Settings(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                                 mode == "online" ? TMapTrainingMode::Online : TMapTrainingMode::Batch),
                        random);
    map.Initialise(*rows, TMapInitialisation::Sample, random);
    TRandomGenerator order(seed + 1000);
    map.TrainBounded(rows.get(), 0, order);
    qe.push_back(map.QuantizationError(*rows));
    te.push_back(map.TopographicError(*rows));
  }
  // The mean and its standard error, as the R side prints them.
  auto summary = [](const std::vector<double>& v) {
    double mean = 0.0;
    for (const double x : v) mean += x / static_cast<double>(v.size());
    double sq = 0.0;
    for (const double x : v) sq += (x - mean) * (x - mean);
    const double n = static_cast<double>(v.size());
    return std::make_pair(mean, n > 1 ? std::sqrt(sq / (n - 1) / n) : 0.0);
  };
  const auto [qm, qs] = summary(qe);
  const auto [tm, ts] = summary(te);
  std::printf("qe %.6f qe-se %.6f te %.6f te-se %.6f\n", qm, qs, tm, ts);
  return 0;
}

int Memory(char** argv) {
  const auto rows = ReadRows(argv[2], std::atoi(argv[3]));
  TRandomGenerator random(7);
  TGridMapNetwork map(std::atoi(argv[3]),
                      Settings(std::atoi(argv[4]), std::atoi(argv[5]), 1, TMapTrainingMode::Batch), random);
  map.Initialise(*rows, TMapInitialisation::Sample, random);
  map.ThreadCount = std::atoi(argv[6]);
  const auto start = std::chrono::steady_clock::now();
  map.Train(rows.get());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.3f\npeak-mb %.1f\n", took.count(), usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::string(argv[1]) == "quality") return Quality(argv);
  if (argc == 7 && std::string(argv[1]) == "memory") return Memory(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

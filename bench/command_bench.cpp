// How much of a `lumivex` training run is training: the real command beside
// the library training the same network on the same patterns.
// - train bp on a 100-79-58 pattern file, beside TrainBounded for the same
//   number of epochs (bit-identical results); training_share is the time the
//   command reports for training over its whole run (start-up, reading,
//   scaling, progress and saving included).
// - train som on 1,348 rows of 64 values, a 12 x 12 map for 500 epochs,
//   beside the map's plain Train; the command's saved weights are checked
//   against the library's, bit for bit.
// Each iteration runs both, one after the other, so that other work on the
// machine slows both alike; library_ratio is the library's time over the
// command's (1: the command costs no more than the library's own call).
// - cv bp with --jobs 1 and --jobs 2 on 4 folds of the same data: the
//   speed-up of training two folds at once.
// LUMIVEX_BENCH_CLI names another build of the command to measure (an older
// one, to compare).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "NeuroBP.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

// Ten noisy renderings (30 % of the pixels flipped) of 58 random 0/1 glyphs,
// each wanting its character's output alone: a run as long as a real one.
std::unique_ptr<TNeuroPatterns> GlyphPatterns() {
  RandSeed(58);
  std::vector<std::vector<double>> glyphs(58, std::vector<double>(100));
  for (auto& glyph : glyphs) {
    for (double& pixel : glyph) pixel = RandomDouble() < 0.5 ? 0.0 : 1.0;
  }
  auto patterns = std::make_unique<TNeuroPatterns>(580, 100, 58);
  for (std::int32_t p = 0; p < 580; ++p) {
    for (std::int32_t i = 0; i < 100; ++i) {
      const double pixel = glyphs[static_cast<std::size_t>(p % 58)][static_cast<std::size_t>(i)];
      patterns->Pattern(p)->SetInput(i, RandomDouble() < 0.3 ? 1.0 - pixel : pixel);
    }
    patterns->Pattern(p)->SetOutput(p % 58, 1.0);
  }
  return patterns;
}

// 1,348 rows of 64 values in [0, 1] (the shape of a digits training set):
// ten random centres, each row one of them with every value moved by up to
// 0.2 and clipped. Inputs only; the map reads no desired outputs.
std::unique_ptr<TNeuroPatterns> MapPatterns() {
  constexpr std::int32_t Rows = 1348, Values = 64, Centers = 10;
  RandSeed(64);
  std::vector<std::vector<double>> centers(Centers, std::vector<double>(Values));
  for (auto& center : centers) {
    for (double& value : center) value = RandomDouble();
  }
  auto patterns = std::make_unique<TNeuroPatterns>(Rows, Values, 0);
  for (std::int32_t p = 0; p < Rows; ++p) {
    for (std::int32_t i = 0; i < Values; ++i) {
      const double value = centers[static_cast<std::size_t>(p % Centers)][static_cast<std::size_t>(i)] +
                           0.4 * (RandomDouble() - 0.5);
      patterns->Pattern(p)->SetInput(i, std::min(1.0, std::max(0.0, value)));
    }
  }
  return patterns;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CommandPath() {
  const char* other = std::getenv("LUMIVEX_BENCH_CLI");
  return other != nullptr && *other != '\0' ? other : LUMIVEX_CLI_PATH;
}

// Runs the command in dir with stdout and stderr into out.txt and err.txt;
// false when it fails.
bool RunCommand(const std::filesystem::path& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.string() + "' && '" + CommandPath() + "' " + arguments +
                              " >out.txt 2>err.txt";
  return std::system(command.c_str()) == 0;
}

double ChildrenSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ProcessSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time the command says it spent training ("training: 1.234
// s of processor time"); negative when it did not say.
double ReportedTrainingSeconds(const std::filesystem::path& dir) {
  const std::string err = ReadText(dir / "err.txt");
  const auto training = err.find("training: ");
  return training == std::string::npos ? -1.0 : std::stod(err.substr(training + 10));
}

// A folder of its own for each benchmark, removed at the end.
class TBenchDir {
 public:
  explicit TBenchDir(const char* name)
      : Path(std::filesystem::temp_directory_path() /
             ("lumivex-bench-" + std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(Path);
  }
  ~TBenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TBenchDir(const TBenchDir&) = delete;
  TBenchDir& operator=(const TBenchDir&) = delete;

  const std::filesystem::path Path;
};

// Seconds summed over the iterations, turned into the counters.
struct TTimes {
  double Command = 0.0, Library = 0.0, Inside = 0.0;

  void Report(benchmark::State& state) const {
    const auto n = static_cast<double>(state.iterations());
    state.counters["command_s"] = Command / n;
    state.counters["library_s"] = Library / n;
    state.counters["training_share"] = Inside / Command;
    state.counters["library_ratio"] = Library / Command;
  }
};

void CommandTrainingShare(benchmark::State& state) {
  constexpr double LearningRate = 0.17;
  constexpr double Momentum = 0.6;
  constexpr int Epochs = 200;
  const TBenchDir dir("bp");
  auto patterns = GlyphPatterns();
  patterns->SaveToFile((dir.Path / "glyph.pat").string());
  TTimes times;
  for (auto _ : state) {
    const double start = ChildrenSeconds();
    const bool ran = RunCommand(dir.Path,
                                "train bp --data glyph.pat -o glyph.net --layers 100,79,58 --rate 0.17"
                                " --momentum 0.6 --init scaled --scale none --seed 1 --max-epochs " +
                                    std::to_string(Epochs));
    const double command = ChildrenSeconds() - start;
    // The library trains as many epochs as the command did (it stops at the
    // same epoch, its results being the same bit for bit).
    // The stop reason, on standard error, gives the epochs.
    const std::string err = ReadText(dir.Path / "err.txt");
    auto stop = err.find("the limit of ");
    if (stop == std::string::npos) stop = err.find("converged after ");
    const auto digits = stop == std::string::npos ? stop : err.find_first_of("0123456789", stop);
    if (!ran || digits == std::string::npos) {
      state.SkipWithError(("the command failed: " + err).c_str());
      break;
    }
    const int epochs = std::stoi(err.substr(digits));
    const double inside = ReportedTrainingSeconds(dir.Path);
    if (inside < 0.0) {
      state.SkipWithError("the command did not say how long it trained");
      break;
    }
    RandSeed(1);
    TBackpropagationNetwork network(3, LearningRate, Momentum, {100, 79, 58});
    network.RandomizeWeights(TWeightInit::Scaled);
    const double trainStart = ProcessSeconds();
    network.TrainBounded(patterns.get(), epochs);
    times.Library += ProcessSeconds() - trainStart;
    times.Command += command;
    times.Inside += inside;
    state.counters["epochs"] = epochs;
    state.SetIterationTime(command);
  }
  times.Report(state);
}
BENCHMARK(CommandTrainingShare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// Whether the saved map holds the library map's weights, bit for bit.
bool SameWeights(const TSelfOrganizingNetwork& library, const std::filesystem::path& file) {
  const auto saved = TSelfOrganizingNetwork::CreateFromFile(file.string());
  if (saved->Links.size() != library.Links.size()) return false;
  for (std::size_t k = 0; k < saved->Links.size(); ++k) {
    if (saved->Links[k]->Weight != library.Links[k]->Weight) return false;
  }
  return true;
}

void CommandMapTraining(benchmark::State& state) {
  // The command's defaults for a 12 x 12 map of 500 epochs: radius 6, one
  // step every 500 / 7 = 71 epochs, the rate from 0.7 to 0.01.
  constexpr std::int32_t Side = 12, Radius = 6, Period = 71, Epochs = 500;
  const TBenchDir dir("som");
  auto patterns = MapPatterns();
  patterns->SaveToFile((dir.Path / "digits.pat").string());
  TTimes times;
  for (auto _ : state) {
    const double start = ChildrenSeconds();
    const bool ran = RunCommand(dir.Path,
                                "train som --data digits.pat -o digits.net --grid 12x12 --epochs 500"
                                " --scale none --seed 1");
    const double command = ChildrenSeconds() - start;
    const double inside = ReportedTrainingSeconds(dir.Path);
    if (!ran || inside < 0.0) {
      state.SkipWithError(("the command failed: " + ReadText(dir.Path / "err.txt")).c_str());
      break;
    }
    RandSeed(1);
    TSelfOrganizingNetwork map(64, Side, Side, 0.7, 0.01, Radius, Period, Epochs);
    const double trainStart = ProcessSeconds();
    map.Train(patterns.get());
    times.Library += ProcessSeconds() - trainStart;
    if (!SameWeights(map, dir.Path / "digits.net")) {
      state.SkipWithError("the command's map differs from the library's");
      break;
    }
    times.Command += command;
    times.Inside += inside;
    state.SetIterationTime(command);
  }
  times.Report(state);
}
BENCHMARK(CommandMapTraining)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

// lumivex cv bp with --jobs 1 and --jobs 2 on the same folds: wall-clock
// seconds of each, and jobs2_speedup, the first over the second (2 at most
// on two cores; each fold is a network of its own, trained on its own
// thread). The two print the same folds, checked each time.
void CommandCrossValidationJobs(benchmark::State& state) {
  const TBenchDir dir("cv");
  GlyphPatterns()->SaveToFile((dir.Path / "glyph.pat").string());
  const std::string arguments =
      "cv bp --data glyph.pat --hidden 79 --rate 0.17 --momentum 0.6 --scale none --seed 1 --folds 4"
      " --max-epochs 120 --jobs ";
  double one = 0.0, two = 0.0;
  for (auto _ : state) {
    const auto wall = [&](const char* jobs) {
      const auto start = std::chrono::steady_clock::now();
      const bool ran = RunCommand(dir.Path, arguments + jobs);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return ran ? seconds : -1.0;
    };
    const double first = wall("1");
    const std::string folds = ReadText(dir.Path / "out.txt");
    const double second = wall("2");
    if (first < 0.0 || second < 0.0 || ReadText(dir.Path / "out.txt") != folds) {
      state.SkipWithError("the command failed, or the two gave different folds");
      break;
    }
    one += first;
    two += second;
    state.SetIterationTime(first + second);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["jobs1_s"] = one / n;
  state.counters["jobs2_s"] = two / n;
  state.counters["jobs2_speedup"] = one / two;
}
BENCHMARK(CommandCrossValidationJobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

BENCHMARK_MAIN();

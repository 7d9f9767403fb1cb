// How much of a `lumivex train bp` run is training: the real command on a
// 100-79-58 pattern file, beside the library training the same network on
// the same patterns for the same number of epochs (TrainBounded, bit-identical
// results). Each iteration runs both, one after the other, so that other
// work on the machine slows both alike; the counter training_share is the
// library's time over the command's (start-up, reading, scaling, progress,
// per-epoch error and saving included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "NeuroBP.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

constexpr double LearningRate = 0.17;
constexpr double Momentum = 0.6;
constexpr int Epochs = 200;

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

// Runs the command with stdout and stderr into files; returns its stdout.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RunCommand(const std::filesystem::path& dir) {
  const std::string command = std::string("cd '") + dir.string() + "' && '" + LUMIVEX_CLI_PATH +
                              "' train bp --data glyph.pat -o glyph.net --layers 100,79,58 --rate 0.17"
                              " --momentum 0.6 --init scaled --scale none --seed 1 --max-epochs " +
                              std::to_string(Epochs) + " >out.txt 2>err.txt";
  if (std::system(command.c_str()) != 0) return "";
  return ReadText(dir / "out.txt");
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

void CommandTrainingShare(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumivex-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto patterns = GlyphPatterns();
  patterns->SaveToFile((dir / "glyph.pat").string());
  double commandSeconds = 0.0, librarySeconds = 0.0, insideSeconds = 0.0;
  for (auto _ : state) {
    const double start = ChildrenSeconds();
    const std::string out = RunCommand(dir);
    const double command = ChildrenSeconds() - start;
    // The library trains as many epochs as the command did (it stops at the
    // same epoch, its results being the same bit for bit).
    const auto digits = out.find_first_of("0123456789");
    if (digits == std::string::npos) {
      state.SkipWithError(("the command failed: " + out).c_str());
      break;
    }
    const int epochs = std::stoi(out.substr(digits));
    const std::string err = ReadText(dir / "err.txt");
    const auto training = err.find("training: ");
    if (training == std::string::npos) {
      state.SkipWithError("the command did not say how long it trained");
      break;
    }
    insideSeconds += std::stod(err.substr(training + 10));
    RandSeed(1);
    TBackpropagationNetwork network(3, LearningRate, Momentum, {100, 79, 58});
    network.RandomizeWeights(TWeightInit::Scaled);
    const double trainStart = ProcessSeconds();
    network.TrainBounded(patterns.get(), epochs);
    const double library = ProcessSeconds() - trainStart;
    state.counters["epochs"] = epochs;
    commandSeconds += command;
    librarySeconds += library;
    state.SetIterationTime(command);
  }
  state.counters["command_s"] = commandSeconds / static_cast<double>(state.iterations());
  state.counters["library_s"] = librarySeconds / static_cast<double>(state.iterations());
  state.counters["training_share"] = insideSeconds / commandSeconds;
  state.counters["library_ratio"] = librarySeconds / commandSeconds;
  std::filesystem::remove_all(dir);
}
BENCHMARK(CommandTrainingShare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

// The memory a network's objects take, and the time to build one. Prints,
// for each shape, the resident size that five networks of the shape add to
// a process (each shape measured in a child process of its own, on a fresh
// heap), divided by their links; then the peak resident size loading a
// pattern file adds, per byte of the file; then Google Benchmark's timings
// of building and freeing one network of each shape.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef LUMIVEX_BENCH_CLI_PARTS
#include "Dataset.h"
#endif
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

// The resident size of this process, in bytes (Linux).
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// A field of /proc/self/status in bytes (VmRSS, VmHWM); -1 when unknown.
std::int64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

struct TShape {
  const char* Name;
  // Builds one network of the shape.
  std::unique_ptr<TCustomNeuroNetwork> (*Build)();
};

template <std::int32_t In, std::int32_t Middle, std::int32_t Out>
std::unique_ptr<TCustomNeuroNetwork> Backpropagation() {
  return std::make_unique<TBackpropagationNetwork>(
      3, 0.1, 0.6, std::initializer_list<std::int32_t>{In, Middle, Out});
}

std::unique_ptr<TCustomNeuroNetwork> Map() {
  return std::make_unique<TSelfOrganizingNetwork>(64, 24, 24, 0.7, 0.01, 12, 100, 1000);
}

std::unique_ptr<TCustomNeuroNetwork> Bam() {
  return std::make_unique<TBidirectionalAssociativeMemoryNetwork>(256, 256);
}

const TShape Shapes[] = {
    {"backpropagation 784-128-10", &Backpropagation<784, 128, 10>},
    {"backpropagation 100-79-58", &Backpropagation<100, 79, 58>},
    // Nodes of one link in and one out: what a node costs beside its links.
    {"backpropagation 1-20000-1", &Backpropagation<1, 20000, 1>},
    {"map 64 inputs, 24 x 24", &Map},
    {"BAM 256-256", &Bam},
};

constexpr int NetworksMeasured = 5;

// In a child process: the bytes that NetworksMeasured networks of the shape
// add, per link, written to `out`.
void MeasureInChild(const TShape& shape, int out) {
  RandSeed(1);
  const std::int64_t before = ResidentBytes();
  std::vector<std::unique_ptr<TCustomNeuroNetwork>> networks;
  std::int64_t links = 0;
  std::int64_t nodes = 0;
  for (int n = 0; n < NetworksMeasured; ++n) {
    networks.push_back(shape.Build());
    links += networks.back()->LinkCount;
    nodes += networks.back()->NodeCount;
  }
  const std::int64_t added = ResidentBytes() - before;
  const double perLink = static_cast<double>(added) / static_cast<double>(links);
  std::string line = std::string(shape.Name) + ": " + std::to_string(added / 1024) + " KiB resident for " +
                     std::to_string(links) + " links and " + std::to_string(nodes) + " nodes, " +
                     std::to_string(perLink) + " bytes a link\n";
  // A backpropagation network trained too: the peak while each trains one
  // epoch on four patterns (the trainer's copy beside the objects).
  if (auto* first = dynamic_cast<TBackpropagationNetwork*>(networks.front().get())) {
    TNeuroPatterns patterns(4, first->InputCount(), first->OutputCount());
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    for (auto& network : networks) static_cast<TBackpropagationNetwork&>(*network).TrainBounded(&patterns, 1);
    const std::int64_t peak = StatusBytes("VmHWM") - before;
    line += "  training one epoch: " + std::to_string(peak / 1024) + " KiB at the peak, " +
            std::to_string(static_cast<double>(peak) / static_cast<double>(links)) + " bytes a link\n";
  }
  if (write(out, line.data(), line.size()) < 0) _exit(1);
}

void PrintResidentSizes() {
  std::printf("Resident size added by %d networks of each shape, per link:\n", NetworksMeasured);
  std::fflush(stdout);
  for (const TShape& shape : Shapes) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      MeasureInChild(shape, pipeEnds[1]);
      _exit(0);
    }
    close(pipeEnds[1]);
    char text[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], text, sizeof(text))) > 0) {
      std::fwrite(text, 1, static_cast<std::size_t>(got), stdout);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// --- Pattern files ---------------------------------------------------------

// A pattern file of about `bytes` bytes of patterns of `inputs` inputs and
// one output, written as the library writes it.
void WritePatternFile(const std::string& name, std::int32_t inputs, std::int64_t bytes) {
  const std::int64_t record = 8 + 8 * (std::int64_t{inputs} + 1);
  TNeuroPatterns patterns(static_cast<std::int32_t>(bytes / record), inputs, 1);
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    for (std::int32_t i = 0; i < inputs; ++i) patterns.Pattern(p)->SetInput(i, (p + i) * 0.5);
    patterns.Pattern(p)->SetOutput(0, p % 2);
  }
  patterns.SaveToFile(name);
}

struct TLoader {
  const char* Name;
  std::int64_t (*Load)(const std::string& file);  // the patterns loaded
};

std::int64_t LoadByLibrary(const std::string& file) { return TNeuroPatterns::CreateFromFile(file)->Count(); }

#ifdef LUMIVEX_BENCH_CLI_PARTS
std::int64_t LoadByCommand(const std::string& file) {
  return static_cast<std::int64_t>(cli::ReadPatternDataset(file).RowCount());
}
#endif

const TLoader Loaders[] = {
    {"TNeuroPatterns::LoadFromFile", &LoadByLibrary},
#ifdef LUMIVEX_BENCH_CLI_PARTS
    {"the command's pattern-file data", &LoadByCommand},
#endif
};

// In a child process: the peak resident size that loading file adds, per
// byte of the file, written to `out`. The peak is reset first (clear_refs),
// so the parent's own peak does not count.
void MeasureLoadInChild(const TLoader& loader, const std::string& file, std::int32_t inputs, int out) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::int64_t before = StatusBytes("VmRSS");
  const std::int64_t count = loader.Load(file);
  const std::int64_t peak = StatusBytes("VmHWM");
  std::ifstream sized(file, std::ios::binary | std::ios::ate);
  const auto size = static_cast<double>(sized.tellg());
  char line[256];
  std::snprintf(line, sizeof line, "%s, %d inputs: %lld patterns, %.0f MB file, peak %.0f MB added: %.2f x the file\n",
                loader.Name, inputs, static_cast<long long>(count), size / 1e6,
                static_cast<double>(peak - before) / 1e6, static_cast<double>(peak - before) / size);
  if (write(out, line, std::strlen(line)) < 0) _exit(1);
}

// Runs body in a child process and copies what it writes to stdout.
void InChild(const std::function<void(int)>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    body(pipeEnds[1]);
    _exit(0);
  }
  close(pipeEnds[1]);
  char text[256];
  ssize_t got;
  while ((got = read(pipeEnds[0], text, sizeof(text))) > 0) std::fwrite(text, 1, static_cast<std::size_t>(got), stdout);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
}

void PrintPatternLoadPeaks() {
  constexpr std::int64_t FileBytes = std::int64_t{64} << 20;
  std::printf("Peak resident size added by loading a pattern file of %lld MB, per byte of the file:\n",
              static_cast<long long>(FileBytes >> 20));
  const std::string file =
      std::filesystem::temp_directory_path() / ("lumivex-memory-bench-" + std::to_string(getpid()) + ".pat");
  for (const std::int32_t inputs : {1, 8, 64}) {
    InChild([&](int) { WritePatternFile(file, inputs, FileBytes); });
    for (const TLoader& loader : Loaders) InChild([&](int out) { MeasureLoadInChild(loader, file, inputs, out); });
  }
  std::filesystem::remove(file);
  std::printf("\n");
  std::fflush(stdout);
}

// Building one network (constructor, BuildTopology, the random weights) and
// freeing it.
void BuildAndFree(benchmark::State& state, const TShape& shape) {
  RandSeed(1);
  std::int64_t links = 0;
  for (auto _ : state) {
    auto network = shape.Build();
    links += network->LinkCount;
    benchmark::DoNotOptimize(network.get());
  }
  state.SetItemsProcessed(links);
}

}  // namespace

int main(int argc, char** argv) {
  PrintResidentSizes();
  PrintPatternLoadPeaks();
  for (const TShape& shape : Shapes) {
    benchmark::RegisterBenchmark((std::string("build and free/") + shape.Name).c_str(),
                                 [&shape](benchmark::State& state) { BuildAndFree(state, shape); });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

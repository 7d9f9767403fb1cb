// The memory a network's objects take, and the time to build one. Prints,
// for each shape, the resident size that five networks of the shape add to
// a process (each shape measured in a child process of its own, on a fresh
// heap), divided by their links; then Google Benchmark's timings of
// building and freeing one network of each shape.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NeuroBAM.h"
#include "NeuroBP.h"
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
  for (int n = 0; n < NetworksMeasured; ++n) {
    networks.push_back(shape.Build());
    links += networks.back()->LinkCount;
  }
  const std::int64_t added = ResidentBytes() - before;
  const double perLink = static_cast<double>(added) / static_cast<double>(links);
  const std::string line = std::string(shape.Name) + ": " + std::to_string(added / 1024) +
                           " KiB resident for " + std::to_string(links) + " links, " +
                           std::to_string(perLink) + " bytes a link\n";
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

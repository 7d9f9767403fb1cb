// native_reference: trains one network as the playground's engine does,
// with the native library, and writes its network file, so that a test can
// hold the WebAssembly module's bytes against the native ones. Each run is a
// fresh process, as each of the engine's networks is a fresh instance: the
// identifier counters start at 0 in both.
//
//   native_reference backprop LAYERS RATE MOMENTUM SEED classic|scaled EPOCHS DATA.pat OUT.net
//   native_reference adaline INPUTS RATE SEED SWEEPS DATA.pat OUT.net
//   native_reference map INPUTS ROWS COLUMNS RATE0 RATE1 RADIUS PERIOD EPOCHS SEED DATA.pat OUT.net
//   native_reference bam INPUTS OUTPUTS SEED DATA.pat OUT.net
//   native_reference bam-system INPUTS OUTPUTS SEED DATA.pat OUT.net
//   native_reference speed LAYERS DATA.pat EPOCHS
//
// speed is for scripts/run-bench playground: it trains a network of LAYERS
// (rate 0.17, momentum 0.6, seed 1) EPOCHS epochs on DATA.pat with a
// tolerance nothing passes and prints pattern presentations a second, the
// native rate the browser's is held against.
//
// LAYERS is a comma-separated list (2,3,1). Training runs in one call here;
// the engine's runs come in slices, which must not change a bit.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

std::vector<std::int32_t> Layers(const std::string& text) {
  std::vector<std::int32_t> layers;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) layers.push_back(std::stoi(item));
  return layers;
}

int Usage() {
  std::fprintf(stderr, "usage: native_reference KIND ARGUMENTS... DATA.pat OUT.net (see the source)\n");
  return 2;
}

int Run(const std::vector<std::string>& a) {
  const std::string& kind = a[0];
  const auto number = [&](std::size_t i) { return std::stod(a.at(i)); };
  const auto integer = [&](std::size_t i) { return static_cast<std::int32_t>(std::stol(a.at(i))); };
  const auto seed = [&](std::size_t i) { return static_cast<std::uint64_t>(std::stoull(a.at(i))); };
  const std::string out = a.back();
  const std::string data = a.at(a.size() - 2);
  std::unique_ptr<TCustomNeuroNetwork> network;
  if (kind == "speed" && a.size() == 4) {
    const std::vector<std::int32_t> layers = Layers(a[1]);
    TRandomGenerator generator(1);
    auto net = CreateBackpropagationNetwork(static_cast<std::int32_t>(layers.size()), 0.17, 0.6, layers,
                                            TWeightInit::Classic, generator);
    net->Tolerance = 0.0;  // no output is ever within 0: every epoch runs
    const auto patterns = TNeuroPatterns::CreateFromFile(a[2]);
    const std::int64_t epochs = std::stoll(a[3]);
    const auto start = std::chrono::steady_clock::now();
    net->TrainBounded(patterns.get(), epochs);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.0f\n", static_cast<double>(epochs) * patterns->Count() / took.count());
    return 0;
  }
  if (kind == "backprop" && a.size() == 9) {
    const std::vector<std::int32_t> layers = Layers(a[1]);
    TRandomGenerator generator(seed(4));
    auto net = CreateBackpropagationNetwork(static_cast<std::int32_t>(layers.size()), number(2), number(3), layers,
                                            a[5] == "scaled" ? TWeightInit::Scaled : TWeightInit::Classic, generator);
    const auto patterns = TNeuroPatterns::CreateFromFile(data);
    net->TrainBounded(patterns.get(), std::stoll(a[6]));
    network = std::move(net);
  } else if (kind == "adaline" && a.size() == 7) {
    TRandomGenerator generator(seed(3));
    auto net = std::make_unique<TAdalineNetwork>(integer(1), number(2), generator);
    const auto patterns = TNeuroPatterns::CreateFromFile(data);
    net->TrainBounded(patterns.get(), std::stoll(a[4]));
    network = std::move(net);
  } else if (kind == "map" && a.size() == 12) {
    TRandomGenerator generator(seed(9));
    auto net = std::make_unique<TSelfOrganizingNetwork>(integer(1), integer(2), integer(3), number(4), number(5),
                                                        integer(6), integer(7), integer(8), generator);
    const auto patterns = TNeuroPatterns::CreateFromFile(data);
    net->Train(patterns.get());
    network = std::move(net);
  } else if (kind == "bam" && a.size() == 6) {
    TRandomGenerator generator(seed(3));
    auto net = std::make_unique<TBidirectionalAssociativeMemoryNetwork>(integer(1), integer(2), generator);
    const auto patterns = TNeuroPatterns::CreateFromFile(data);
    net->Train(patterns.get());
    network = std::move(net);
  } else if (kind == "bam-system" && a.size() == 6) {
    TRandomGenerator generator(seed(3));
    auto net = std::make_unique<TBidirectionalAssociativeMemorySystem>(integer(1), integer(2));
    const auto patterns = TNeuroPatterns::CreateFromFile(data);
    net->Train(patterns.get(), generator);
    network = std::move(net);
  } else {
    return Usage();
  }
  network->SaveToFile(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "native_reference: %s\n", e.what());
    return 1;
  }
}

// portable_sums: runs a fixed set of trainings, each from its own fixed seed,
// and writes every network and pattern set they make into the folder named on
// the command line. Every build of the library (any processor, compiler or
// target) must write these files byte for byte alike: sums.sha256 beside this
// file holds their SHA-256 sums, and check-sums compares a folder with it.
//
// Only the library's public calls are used, as a program built on it would.
// The trainings run one after the other in one process, so the identifiers a
// file holds depend on every object built before it: a new training goes at
// the end, and the table is written again (scripts/run-portable-checks
// --update).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroCommon.h"
#include "NeuroGridMap.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "OCRNetwork.h"

namespace {

using namespace lumivex;

std::string Folder;

std::string InFolder(const std::string& name) { return Folder + "/" + name; }

// count patterns of inputs values in [0, 1), each with a one-hot desired
// output (pattern i wants output i mod outputs): the shape of glyphlab's
// character set, with values that are not only 0 and 1.
std::unique_ptr<TNeuroPatterns> OneHotPatterns(std::int32_t count, std::int32_t inputs,
                                               std::int32_t outputs) {
  auto patterns = std::make_unique<TNeuroPatterns>(count, inputs, outputs);
  for (std::int32_t i = 0; i < count; ++i) {
    TNeuroPattern* pattern = patterns->Pattern(i);
    for (std::int32_t j = 0; j < inputs; ++j) pattern->SetInput(j, RandomDouble());
    for (std::int32_t k = 0; k < outputs; ++k) pattern->SetOutput(k, k == i % outputs ? 1.0 : 0.0);
  }
  return patterns;
}

// The four rows of a two-input truth table with the given outputs.
std::unique_ptr<TNeuroPatterns> TruthTable(double o00, double o01, double o10, double o11) {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 2, 1);
  const double rows[4][3] = {{0, 0, o00}, {0, 1, o01}, {1, 0, o10}, {1, 1, o11}};
  for (std::int32_t i = 0; i < 4; ++i) {
    patterns->Pattern(i)->SetInput(0, rows[i][0]);
    patterns->Pattern(i)->SetInput(1, rows[i][1]);
    patterns->Pattern(i)->SetOutput(0, rows[i][2]);
  }
  return patterns;
}

// The backpropagation network of glyphlab's shape, 100-79-58, trained 30
// epochs on 58 patterns from each kind of starting weights. The untrained
// network is kept too: when only the trained files differ between two builds,
// the draws agree and the arithmetic does not.
void Backpropagation() {
  constexpr std::int64_t Epochs = 30;
  RandSeed(1001);
  const auto patterns = OneHotPatterns(58, 100, 58);
  patterns->SaveToFile(InFolder("bp-100-79-58.pat"));
  const std::int32_t layers[] = {100, 79, 58};
  auto classic = std::make_unique<TBackpropagationNetwork>(3, 0.17, 0.6, layers);
  classic->SaveToFile(InFolder("bp-100-79-58-untrained.net"));
  classic->TrainBounded(patterns.get(), Epochs);
  classic->SaveToFile(InFolder("bp-100-79-58-classic.net"));

  RandSeed(1002);
  auto scaled = std::make_unique<TBackpropagationNetwork>(3, 0.17, 0.6, layers);
  scaled->RandomizeWeights(TWeightInit::Scaled);
  scaled->TrainBounded(patterns.get(), Epochs);
  scaled->SaveToFile(InFolder("bp-100-79-58-scaled.net"));
}

// xorlearner's 2-3-1 network on XOR, for a fixed number of epochs.
void Xor() {
  RandSeed(1003);
  const auto patterns = TruthTable(0, 1, 1, 0);
  const std::int32_t layers[] = {2, 3, 1};
  auto network = std::make_unique<TBackpropagationNetwork>(3, 0.55, 0.6, layers);
  network->TrainBounded(patterns.get(), 2000);
  network->SaveToFile(InFolder("bp-2-3-1-xor.net"));
}

// signgate's Adaline on OR (-1 for false).
void Adaline() {
  RandSeed(1004);
  const auto patterns = TruthTable(-1, 1, 1, 1);
  auto network = std::make_unique<TAdalineNetwork>(2, 0.7);
  network->TrainBounded(patterns.get(), 1000);
  network->SaveToFile(InFolder("adaline-or.net"));
}

// A map of rows x columns trained on count random points of the square
// [-1, 1) x [-1, 1), the patterns saved with it.
void Map(const std::string& name, std::uint64_t seed, std::int32_t rows, std::int32_t columns,
         std::int32_t count, std::int32_t neighborhood, std::int32_t epochs) {
  RandSeed(seed);
  // clustermap's patterns: the point's x as the input, its y as the output.
  TNeuroPatterns patterns(count, 1, 1);
  for (std::int32_t i = 0; i < count; ++i) {
    const double x = RandomRange(-1.0, 1.0);
    const double y = RandomRange(-1.0, 1.0);
    patterns.Pattern(i)->SetInput(0, x);
    patterns.Pattern(i)->SetOutput(0, y);
  }
  patterns.SaveToFile(InFolder(name + ".pat"));
  // Two inputs although the patterns have one, as clustermap builds it.
  auto network = std::make_unique<TSelfOrganizingNetwork>(2, rows, columns, 0.7, 0.01, neighborhood,
                                                          epochs / neighborhood, epochs);
  network->Train(&patterns);
  network->SaveToFile(InFolder(name + ".net"));
}

// A BAM network on random +1/-1 pairs, and pairrecall's BAM system.
void Bam() {
  RandSeed(1007);
  TNeuroPatterns pairs(6, 16, 8);
  for (std::int32_t i = 0; i < pairs.Count(); ++i) {
    TNeuroPattern* pair = pairs.Pattern(i);
    for (std::int32_t j = 0; j < 16; ++j) pair->SetInput(j, RandomDouble() < 0.5 ? -1.0 : 1.0);
    for (std::int32_t k = 0; k < 8; ++k) pair->SetOutput(k, RandomDouble() < 0.5 ? -1.0 : 1.0);
  }
  auto network = std::make_unique<TBidirectionalAssociativeMemoryNetwork>(16, 8);
  network->Train(&pairs);
  network->SaveToFile(InFolder("bam-network.net"));

  const double stored[4][8] = {{-1, 1, -1, 1, 1, -1, 1, -1},
                               {-1, -1, 1, 1, 1, 1, -1, -1},
                               {1, 1, -1, -1, -1, -1, 1, 1},
                               {-1, -1, -1, -1, 1, 1, 1, 1}};
  TNeuroPatterns systemPairs(4, 4, 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    for (std::int32_t j = 0; j < 4; ++j) {
      systemPairs.Pattern(i)->SetInput(j, stored[i][j]);
      systemPairs.Pattern(i)->SetOutput(j, stored[i][4 + j]);
    }
  }
  auto system = std::make_unique<TBidirectionalAssociativeMemorySystem>(4, 4);
  system->Train(&systemPairs);
  system->SaveToFile(InFolder("bam-system.net"));
}

// Training with glyphlab's noise setting and nothing to show.
class TQuietObserver final : public TOCRObserver {
 public:
  std::int32_t TrainingNoise() override { return 10; }
  void SetProgressPosition(std::int32_t position) override { Position = position; }
  std::int32_t ProgressPosition() override { return Position; }
  std::int32_t ProgressMaximum() override { return 100; }
  void SetProgressText(const std::string&) override {}
  void SetErrorText(const std::string&) override {}
  bool Terminating() override { return false; }
  void ProcessMessages() override {}

 private:
  std::int32_t Position = 0;
};

// glyphlab's network and rates, ten passes over 58 characters of 100
// pixels (0 or 1) with 10 % noise, whose draws come from the same generator.
void Ocr() {
  RandSeed(1008);
  TNeuroPatterns patterns(58, 100, 58);
  for (std::int32_t i = 0; i < 58; ++i) {
    for (std::int32_t j = 0; j < 100; ++j) {
      patterns.Pattern(i)->SetInput(j, RandomDouble() < 0.3 ? 1.0 : 0.0);
    }
    for (std::int32_t k = 0; k < 58; ++k) patterns.Pattern(i)->SetOutput(k, k == i ? 1.0 : 0.0);
  }
  patterns.SaveToFile(InFolder("ocr.pat"));
  TOCRNetwork network(3, 0.17, 0.6, {100, 79, 58});
  TQuietObserver observer;
  network.Observer = &observer;
  network.TrainPasses(&patterns, 10);
  network.SaveToFile(InFolder("ocr.net"));
}

// The grid map both ways: a hexagonal torus trained in batch from its
// principal components, with Gaussian neighbourhoods, an exponential radius
// and missing values; a rectangular Mexican-hat map trained online in
// shuffled order from sampled rows, with an inverse-time rate. Each draws
// from its own generator; its exp and log are the library's own.
void GridMaps() {
  TRandomGenerator data(1009);
  TNeuroPatterns patterns(240, 5, 0);
  for (std::int32_t i = 0; i < patterns.Count(); ++i) {
    for (std::int32_t k = 0; k < 5; ++k) {
      const double value = data.NextDouble() * (k + 1) - 0.5 * k;
      patterns.Pattern(i)->SetInput(k, k > 0 && data.NextDouble() < 0.05 ? std::nan("") : value);
    }
  }
  patterns.SaveToFile(InFolder("gridmap.pat"));

  TGridMapSettings batch;
  batch.Rows = 6;
  batch.Columns = 8;
  batch.Topology = TGridTopology::Hexagonal;
  batch.Toroidal = true;
  batch.Neighbourhood = TMapNeighbourhood::Gaussian;
  batch.Mode = TMapTrainingMode::Batch;
  batch.Radius = {TScheduleShape::Exponential, 4.0, 0.5};
  batch.EpochCount = 30;
  TRandomGenerator random(1010);
  TGridMapNetwork hex(5, batch, random);
  hex.Initialise(patterns, TMapInitialisation::Pca);
  hex.Train(&patterns);
  hex.SaveToFile(InFolder("gridmap-hex-batch.net"));

  TGridMapSettings online = batch;
  online.Rows = 5;
  online.Columns = 7;
  online.Topology = TGridTopology::Rectangular;
  online.Toroidal = false;
  online.Neighbourhood = TMapNeighbourhood::MexicanHat;
  online.Mode = TMapTrainingMode::Online;
  online.Shuffle = true;
  online.Rate = {TScheduleShape::InverseTime, 0.5, 0.02};
  online.Radius = {TScheduleShape::Linear, 3.0, 0.5};
  online.EpochCount = 20;
  TGridMapNetwork rect(5, online, random);
  rect.Initialise(patterns, TMapInitialisation::Sample, random);
  rect.TrainBounded(&patterns, 0, random);
  rect.SaveToFile(InFolder("gridmap-rect-online.net"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: portable_sums FOLDER\n"
                         "Writes the files of a fixed set of seeded trainings into FOLDER "
                         "(which must exist).\n");
    return 2;
  }
  Folder = argv[1];
  try {
    Backpropagation();
    Xor();
    Adaline();
    // clustermap's map and schedule: 150 patterns, 1,000 epochs, radius 5.
    Map("som-10x10", 1005, 10, 10, 150, 5, 1000);
    // A large map, with fewer epochs to stay quick under emulation.
    Map("som-40x40", 1006, 40, 40, 150, 10, 100);
    Bam();
    Ocr();
    GridMaps();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "portable_sums: %s\n", error.what());
    return 1;
  }
  return 0;
}

// clustermap: trains a 10 x 10 self-organizing map on 150 random patterns
// (saved to "son.pat"), saves the map to "son.net", reloads it and prints
// the grid position that wins each pattern, then waits for Enter.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "NeuroCommon.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformConsole.h"

namespace {

using namespace lumivex;

constexpr std::int32_t PatternCount = 150;
constexpr std::int32_t EpochCount = 1000;
constexpr std::int32_t InitialNeighborhood = 5;

int Run() {
  StartUp();
  TNeuroPatterns patterns(PatternCount, 1, 1);
  for (std::int32_t i = 0; i < PatternCount; ++i) {
    const double x = RandomRange(-1.0, 1.0);
    const double y = RandomRange(-1.0, 1.0);
    patterns.Pattern(i)->SetInput(0, x);
    patterns.Pattern(i)->SetOutput(0, y);
  }
  patterns.SaveToFile("son.pat");

  // Two inputs although the patterns have one: input node 1 stays 0.0.
  auto trained = std::make_unique<TSelfOrganizingNetwork>(
      2, 10, 10, 0.7, 0.01, InitialNeighborhood, EpochCount / InitialNeighborhood, EpochCount);
  ConsoleWriteLine("Please wait... Training the SON network!");
  ConsoleFlush();
  trained->Train(&patterns);
  trained->SaveToFile("son.net");
  trained.reset();

  const auto network = TSelfOrganizingNetwork::CreateFromFile("son.net");
  for (std::int32_t i = 0; i < PatternCount; ++i) {
    network->SetInputs(patterns.Pattern(i));
    network->Compute();
    ConsoleWriteLine(std::to_string(i) + ". category: " + std::to_string(network->WinnerRow) +
                     std::to_string(network->WinnerColumn));
  }
  ConsoleFlush();

  TConsoleInput input(stdin);
  input.ReadLn();
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

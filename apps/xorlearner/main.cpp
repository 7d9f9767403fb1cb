// xorlearner: teaches a 2-3-1 backpropagation network the XOR function,
// prints the trained network, saves it to "bptest.net", reloads it and
// answers pairs of values typed by the user until the input ends.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "PlatformConsole.h"

namespace {

using namespace lumivex;

// This network has no bias nodes, so XOR can stall in a local minimum.
// Most runs that converge do so within a few thousand epochs; one that has
// not by this bound starts again.
constexpr std::int64_t MaxEpochs = 10000;

// The answer as a whole number, halves to the even neighbour. An answer that
// is not a number (inputs so large that the sums meet infinity minus
// infinity) has no whole number: it ends the program as the run time does.
long RoundAnswer(double value) {
  if (!std::isfinite(value)) throw Exception("Invalid floating point operation");
  return std::lrint(value);
}

void SetPattern(TNeuroPattern* pattern, double input0, double input1, double output) {
  pattern->SetInput(0, input0);
  pattern->SetInput(1, input1);
  pattern->SetOutput(0, output);
}

// New random starting weights and no momentum left, as a new network has.
void FreshWeights(TBackpropagationNetwork& network) {
  for (std::int32_t i = 0; i < network.LinkCount; ++i) {
    auto* link = static_cast<TBackpropagationLink*>(network.Links[i].get());
    link->SetWeight(RandomRange(-1.0, 1.0));
    link->SetLastDelta(0.0);
  }
}

int Run() {
  StartUp();
  TNeuroPatterns patterns(4, 2, 1);
  SetPattern(patterns.Pattern(0), 0.0, 0.0, 0.0);
  SetPattern(patterns.Pattern(1), 0.0, 1.0, 1.0);
  SetPattern(patterns.Pattern(2), 1.0, 0.0, 1.0);
  SetPattern(patterns.Pattern(3), 1.0, 1.0, 0.0);

  const std::int32_t layers[] = {2, 3, 1};
  auto trained = std::make_unique<TBackpropagationNetwork>(3, 0.55, 0.6, layers);
  while (!trained->TrainBounded(&patterns, MaxEpochs)) {
    std::fprintf(stderr,
                 "Training did not converge within %lld epochs; starting again with fresh "
                 "random weights.\n",
                 static_cast<long long>(MaxEpochs));
    std::fflush(stderr);
    FreshWeights(*trained);
  }
  ConsoleWrite(trained->DescribeToString());
  ConsoleWriteLine();
  ConsoleFlush();

  TConsoleInput input(stdin);
  input.ReadLn();
  trained->SaveToFile("bptest.net");
  trained.reset();

  const auto network = TBackpropagationNetwork::CreateFromFile("bptest.net");
  for (;;) {
    const auto first = AskReal(input, "Enter 1st value: ");
    if (!first) break;
    network->InputNode(0)->SetValue(*first);
    const auto second = AskReal(input, "Enter 2nd value: ");
    if (!second) break;
    network->InputNode(1)->SetValue(*second);
    network->Compute();
    ConsoleWriteLine("Result: " + std::to_string(RoundAnswer(network->OutputNode(0)->Value)));
  }
  // The input has ended: finish the last prompt's line and stop.
  ConsoleWrite(LineEnd);
  ConsoleFlush();
  return 0;
}

}  // namespace

int main() { return lumivex::RunConsoleProgram(Run); }

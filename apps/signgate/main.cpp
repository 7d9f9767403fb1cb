// signgate: teaches a two-input Adaline the OR function, prints the trained
// network, saves it to "test.net", reloads it and answers pairs of values
// typed by the user until the input ends.
#include <cmath>
#include <cstdio>
#include <string>

#include "NeuroAdaline.h"
#include "NeuroPattern.h"
#include "PlatformConsole.h"

namespace {

using namespace lumivex;

void SetPattern(TNeuroPattern* pattern, double input0, double input1, double output) {
  pattern->SetInput(0, input0);
  pattern->SetInput(1, input1);
  pattern->SetOutput(0, output);
}

int Run() {
  StartUp();
  TNeuroPatterns patterns(4, 2, 1);
  SetPattern(patterns.Pattern(0), 0.0, 0.0, -1.0);
  SetPattern(patterns.Pattern(1), 0.0, 1.0, 1.0);
  SetPattern(patterns.Pattern(2), 1.0, 0.0, 1.0);
  SetPattern(patterns.Pattern(3), 1.0, 1.0, 1.0);

  auto trained = std::make_unique<TAdalineNetwork>(2, 0.7);
  trained->Train(&patterns);
  ConsoleWrite(trained->DescribeToString());
  ConsoleWriteLine();
  ConsoleFlush();

  TConsoleInput input(stdin);
  input.ReadLn();
  trained->SaveToFile("test.net");
  trained.reset();

  const auto network = TAdalineNetwork::CreateFromFile("test.net");
  for (;;) {
    const auto first = AskReal(input, "Enter 1st value: ");
    if (!first) break;
    network->InputNode(0)->SetValue(*first);
    const auto second = AskReal(input, "Enter 2nd value: ");
    if (!second) break;
    network->InputNode(1)->SetValue(*second);
    TCustomNeuroNode* output = network->LastOutputNode();
    output->Compute();
    ConsoleWriteLine("Result: " + std::to_string(std::lrint(output->Value)));
  }
  // The input has ended: finish the last prompt's line and stop.
  ConsoleWrite(LineEnd);
  ConsoleFlush();
  return 0;
}

}  // namespace

int main() { return lumivex::RunConsoleProgram(Run); }

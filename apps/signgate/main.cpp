// signgate: teaches a two-input Adaline the OR function, prints the trained
// network, saves it to "test.net", reloads it and answers pairs of values
// typed by the user until the input ends.
#include <cmath>
#include <cstdio>
#include <exception>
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

// Prompts and reads one number, then drops the rest of its line. Returns
// false when the input has ended.
bool AskValue(TConsoleInput& input, const char* prompt, double& value) {
  ConsoleWrite(prompt);
  ConsoleFlush();
  const auto number = input.ReadReal();
  if (!number) return false;
  input.ReadLn();
  value = *number;
  return true;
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
    double first = 0.0;
    double second = 0.0;
    if (!AskValue(input, "Enter 1st value: ", first)) break;
    network->InputNode(0)->SetValue(first);
    if (!AskValue(input, "Enter 2nd value: ", second)) break;
    network->InputNode(1)->SetValue(second);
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

int main() {
  try {
    return Run();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

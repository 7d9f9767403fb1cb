// pairrecall: stores four pairs of 4-component vectors in a BAM system,
// saves it to "bamsystem.net", reloads it, and prints what the loaded system
// recalls for four queries beside the expected outputs. Then it waits for
// Enter (or the end of the input).
#include <cstdio>
#include <memory>
#include <string>

#include "NeuroBAM.h"
#include "NeuroPattern.h"
#include "PlatformConsole.h"
#include "PlatformFormat.h"

namespace {

using namespace lumivex;

void SetPattern(TNeuroPattern* pattern, double i0, double i1, double i2, double i3, double o0,
                double o1, double o2, double o3) {
  pattern->SetInput(0, i0);
  pattern->SetInput(1, i1);
  pattern->SetInput(2, i2);
  pattern->SetInput(3, i3);
  pattern->SetOutput(0, o0);
  pattern->SetOutput(1, o1);
  pattern->SetOutput(2, o2);
  pattern->SetOutput(3, o3);
}

int Run() {
  StartUp();
  TNeuroPatterns patterns(4, 4, 4);
  SetPattern(patterns.Pattern(0), -1, 1, -1, 1, 1, -1, 1, -1);
  SetPattern(patterns.Pattern(1), -1, -1, 1, 1, 1, 1, -1, -1);
  SetPattern(patterns.Pattern(2), 1, 1, -1, -1, -1, -1, 1, 1);
  SetPattern(patterns.Pattern(3), -1, -1, -1, -1, 1, 1, 1, 1);

  auto trained = std::make_unique<TBidirectionalAssociativeMemorySystem>(4, 4);
  trained->Train(&patterns);
  trained->SaveToFile("bamsystem.net");
  trained.reset();

  const auto system = TBidirectionalAssociativeMemorySystem::CreateFromFile("bamsystem.net");
  SetPattern(patterns.Pattern(0), 1, 1, 1, 1, -1, -1, -1, -1);
  SetPattern(patterns.Pattern(1), 1, 1, 1, -1, -1, -1, -1, 1);
  SetPattern(patterns.Pattern(2), 1, -1, 1, -1, -1, 1, -1, 1);
  SetPattern(patterns.Pattern(3), -1, 1, -1, 1, 1, -1, 1, -1);

  for (std::int32_t c = 0; c < 4; ++c) {
    TNeuroPattern* query = patterns.Pattern(c);
    system->SetInputs(query);
    system->Compute();
    ConsoleWriteLine(" Pettern: " + std::to_string(c));
    for (std::int32_t i = 0; i < 4; ++i) {
      ConsoleWrite(" BAM output" + FormatRealField(system->GetOutputValue(i)));
      ConsoleFlush();
      ConsoleWriteLine("  Expected output" + FormatRealField(query->GetOutput(i)));
    }
  }
  ConsoleFlush();

  TConsoleInput input(stdin);
  input.ReadLn();
  return 0;
}

}  // namespace

int main() { return lumivex::RunConsoleProgram(Run); }

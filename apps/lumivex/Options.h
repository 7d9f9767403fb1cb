// Options.h: the command line of each subcommand: the options as typed
// (texts the command reads itself, beside the options of Commands.h), the
// function that registers a subcommand's options on its CLI11 app, and the
// one check of each subcommand that turns what was typed into the options
// it runs with. Running the subcommands is left to Commands.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace CLI {
class App;
}

namespace lumivex::cli {

// What train and cv read as text or as counts to check before they become
// fields of TTrainOptions.
struct TTrainText {
  std::string Seed;                  // --seed; empty: LUMIVEX_SEED, else the clock
  std::string Scale = "minmax";      // --scale: minmax, standard or none
  std::string Layers;                // --layers 4,8,3; empty: one middle layer
  std::string Hidden;                // --hidden 32,16: the middle layers alone
  std::string Grid = "10x10";        // --grid ROWSxCOLUMNS (map)
  std::string MapRate = "0.7:0.01";  // --rate START:END (map)
  std::optional<std::int64_t> MaxEpochs;  // --max-epochs (--epochs for the map); none: the kind's default
  std::optional<std::int64_t> Radius;     // --radius (map); none: half the longer side
  std::optional<std::int64_t> Period;     // --period (map); none: epochs / (radius + 1)
  std::string RadiusSchedule;             // --radius-schedule SHAPE[:START:END] (grid map)
};

// train KIND and cv KIND: the options as typed and as checked.
struct TTrainCommand {
  TTrainText Text;
  TTrainOptions Options;
};
struct TCvCommand {
  TTrainText Text;
  TCvOptions Options;
};

// curve CURVE -o PNG: the size as typed and the two axis flags.
struct TCurveCommand {
  std::string Curve;
  std::string Output;
  std::string Size = "800x480";  // WIDTHxHEIGHT, each at most 8000
  bool LogX = false;             // --log-x
  bool LinearX = false;          // --linear-x
};

// The checks, in the order the messages have always come: each raises
// TUserError with the option's name for the first value it refuses, and
// fills the checked fields.
void CheckTrainCommand(TTrainCommand& command);
void CheckCvCommand(TCvCommand& command);
TCurveOptions CheckCurveCommand(const TCurveCommand& command);
void CheckDotOptions(const TDotOptions& options);

// A subcommand: its CLI11 app and what runs it (checks, then the work)
// once the command line is parsed. The options live in the closure.
struct TSubcommand {
  CLI::App* App = nullptr;
  std::function<int()> Run;
};

// Adds every subcommand to app, in the order --help lists them.
std::vector<TSubcommand> AddSubcommands(CLI::App& app);

// "a,b," as CLI11 splits a list: at each separator, an empty text one empty
// item, and one separator at the end adds no item.
std::vector<std::string> SplitList(const std::string& text, char separator);

}  // namespace lumivex::cli

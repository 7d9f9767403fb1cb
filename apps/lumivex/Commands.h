// Commands.h: the subcommands that train, run and picture networks, each
// taking the options the command line gathered. Each returns the process
// exit status and raises TUserError for anything the user can mend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dataset.h"

namespace lumivex::cli {

struct TTrainOptions {
  TKind Kind = TKind::Backpropagation;
  std::string Data;
  std::string Output;
  std::string Curve;
  TColumnRoles Roles;
  std::optional<std::uint64_t> Seed;  // none: LUMIVEX_SEED, else drawn from the clock
  bool Scale = true;
  std::int64_t MaxEpochs = 0;  // 0: the kind's default
  std::optional<double> Rate;  // none: the kind's default
  // Held-out rows: a file of its own, or a seeded share of the data.
  std::string Test;
  std::optional<double> ValidationSplit;
  // Stopping rules besides the kind's own and the epoch limit.
  std::int64_t Patience = 0;  // 0: none
  std::optional<double> TargetError;
  // Backpropagation.
  std::vector<std::int32_t> Layers;  // empty: inputs, a middle layer, outputs
  bool HiddenOnly = false;           // Layers holds the middle layers alone (--hidden)
  double Momentum = 0.6;
  std::string Init = "scaled";
  // Map.
  std::int32_t Rows = 10, Columns = 10;
  double FinalRate = 0.01;
  std::int32_t Radius = -1, Period = -1;  // below 0: from the grid and epochs
};
int Train(const TTrainOptions& options);

// Cross-validation: the data split into stratified folds by the seed, one
// network per fold trained on the others and scored on it.
struct TCvOptions {
  TTrainOptions Train;  // Data, Roles, Seed, Scale and the kind's options
  int Folds = 5;
  int Jobs = 1;  // folds trained at once, each on a thread of its own
};
int CrossValidate(const TCvOptions& options);

struct TRunOptions {
  std::string Network;
  std::string Data;
  std::string Output;
  TColumnRoles Roles;
  bool Confusion = false;
  // Input columns copied, as they stand, before the answers of each row.
  std::vector<std::string> Keep;
  // Runs a network without a side file on the data's values as they are.
  bool RawInputs = false;
};
int Run(const TRunOptions& options);

struct TMapOptions {
  std::string Network;
  std::string Data;
  std::string Output;
  TColumnRoles Roles;
  int Cell = 32;
};
int Map(const TMapOptions& options);

struct TCurveOptions {
  std::string Curve;
  std::string Output;
  int Width = 800, Height = 480;
  std::optional<bool> LogX;  // none: logarithmic past 1,000 epochs
};
int Curve(const TCurveOptions& options);

// Import and export between CSV files and pattern files.
int Import(const std::string& data, const std::string& output, const TColumnRoles& roles);
int Export(const std::string& patterns, const std::string& output);

}  // namespace lumivex::cli

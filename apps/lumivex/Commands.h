// Commands.h: the subcommands, each taking the options the command line
// gathered (Options.h registers and checks them). Each returns the process
// exit status and raises TUserError for anything the user can mend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dataset.h"

namespace lumivex::cli {

// info FILE...: what network, pattern and side files hold. Reports each
// file it cannot read and goes on with the next (status 1).
struct TInfoOptions {
  std::vector<std::string> Files;
  bool Json = false;  // one JSON object per line
};
int Info(const TInfoOptions& options);

// dump NET: the network's text dump.
struct TDumpOptions {
  std::string Network;
};
int Dump(const TDumpOptions& options);

// dot NET -o FILE: the network's Graphviz graph.
struct TDotOptions {
  std::string Network;
  std::string Output;
  std::int64_t SummaryLinks = 200;  // above this many links one box per layer; 0 or more
};
int Dot(const TDotOptions& options);

// weights NET -o FILE: every weight as CSV.
struct TWeightsOptions {
  std::string Network;
  std::string Output;  // "-": standard output
};
int Weights(const TWeightsOptions& options);

// import DATA -o SET and export SET -o CSV: between CSV and pattern files.
struct TImportOptions {
  std::string Data;
  std::string Output;
  TColumnRoles Roles;
};
int Import(const TImportOptions& options);
struct TExportOptions {
  std::string Patterns;
  std::string Output;
};
int Export(const TExportOptions& options);

struct TTrainOptions {
  TNetworkKind Kind = TNetworkKind::Backpropagation;
  std::string Data;
  std::string Output;
  std::string Curve;
  TColumnRoles Roles;
  std::optional<std::uint64_t> Seed;  // none: LUMIVEX_SEED, else drawn from the clock
  bool Scale = true;
  std::string ScaleMethod = "minmax";  // minmax, standard or none (Scale: not none)
  std::int64_t MaxEpochs = 0;  // 0: the kind's default
  std::optional<double> Rate;  // none: the kind's default
  // Held-out rows: a file of its own, or a seeded share of the data.
  std::string Test;
  std::optional<double> ValidationSplit;
  // Stopping rules besides the kind's own and the epoch limit.
  std::int64_t Patience = 0;  // 0: none
  double MinDelta = 0.0;      // the least improvement the patience counts
  bool Json = false;          // the summary as one JSON document on stdout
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
  // The grid map: any of these given trains a TGridMapNetwork in place of
  // the square map above (the Map*, Rate* and Radius* texts as typed).
  std::string Topology;       // rect or hex
  bool Toroidal = false;
  std::string Neighbourhood;  // bubble, gaussian, cut-gaussian or mexican-hat
  std::string Mode;           // online or batch
  bool Shuffle = false;       // online: each epoch's order shuffled from the seed
  std::string GridDistance;   // steps or centres
  bool DrawWithReplacement = false;  // online: each epoch's rows drawn with replacement from the seed
  bool HalfRadiusBelowOne = false;   // a scheduled radius below 1 used as 0.5
  std::string MapInit;        // random, sample or pca
  std::string RateSchedule;   // linear, exponential or inverse-time (from --rate START to END)
  std::string RadiusShape;    // the radius's schedule: linear, exponential or inverse-time
  double RadiusStart = 0.0, RadiusEnd = 0.0;  // with RadiusShape
  std::optional<int> Jobs;    // batch training threads; none: 1
  // Whether the options ask for the grid map.
  bool GridMap() const {
    return !Topology.empty() || Toroidal || !Neighbourhood.empty() || !Mode.empty() || Shuffle || !MapInit.empty() ||
           !GridDistance.empty() || DrawWithReplacement || HalfRadiusBelowOne || !RateSchedule.empty() || !RadiusShape.empty() || Jobs.has_value();
  }
};
// Trains, then writes the curve, the side file and the network; the options
// checked by CheckTrainCommand (Options.h).
int Train(const TTrainOptions& options);

// Cross-validation: the data split into stratified folds by the seed, one
// network per fold trained on the others and scored on it.
struct TCvOptions {
  TTrainOptions Train;  // Data, Roles, Seed, Scale and the kind's options
  int Folds = 5;
  int Jobs = 1;  // folds trained at once, each on a thread of its own
  bool Json = false;  // the folds and their means as one JSON document
};
// The options checked by CheckCvCommand (Options.h).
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
  // A category of a text column the network was not trained on: "error",
  // or "ignore" (coded as none of them).
  std::string Unknown = "error";
  // The class outputs written normalised to sum 1 (a network with classes).
  bool Proba = false;
  bool Json = false;  // the summary as one JSON document on stdout
};
int Run(const TRunOptions& options);

struct TMapOptions {
  std::string Network;
  std::string Data;
  std::string Output;
  TColumnRoles Roles;
  int Cell = 32;
  bool Planes = false;  // the component planes, one small map per input column
  bool Hits = false;    // each node shaded and numbered by the rows it wins
};
int Map(const TMapOptions& options);

struct TCurveOptions {
  std::string Curve;
  std::string Output;
  int Width = 800, Height = 480;
  std::optional<bool> LogX;  // none: logarithmic past 1,000 epochs
};
int Curve(const TCurveOptions& options);


}  // namespace lumivex::cli

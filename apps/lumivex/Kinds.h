// Kinds.h: what the command does differently for each kind of network it
// trains, one row of operations and words per kind (the way the library's
// NeuroFiles.cpp keeps one row per class for its loaders). The rows know
// the kinds; the subcommands ask them instead of testing the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "NeuroAdaline.h"

namespace lumivex::cli {

struct TScore;
struct TRunContext;
struct TRowResult;

struct TNetworkKindOperations {
  TNetworkKind Kind;
  const char* Name;  // the subcommand and the side file's kind: "bp", "adaline", "som", "bam"

  // --- Facts ---
  bool LearnsOutputs;   // desired outputs are trained on (the map learns inputs alone)
  bool TrainsByEpochs;  // trained by TrainBounded, epoch after epoch (the BAM stores pairs in one pass)
  bool Supervised;      // --patience, --target-error and cv apply: bp and adaline
  bool WholeSchedule;   // one call runs every epoch (the map's rate and radius follow them)
  bool Classes;         // a label's outputs name a class by the largest (accuracy, confusion)
  bool Bipolar;         // inputs and desired outputs coded +1/-1 (BAM)
  bool OneSignOutput;   // one output, a target's sign or a two-valued label (Adaline)
  std::int64_t DefaultEpochs;  // without --max-epochs / --epochs
  double DefaultRate;          // without --rate (the map's starting rate)

  // --- Words ---
  const char* ShareWords;      // after the training share's percentage
  const char* HeldShareWords;  // after the held-out share's percentage
  const char* ConvergedWords;  // why "converged after N epochs"

  // --- Operations (null where the kind has none) ---
  // The network the options ask for, weights drawn from random; TUserError
  // for sizes the data or the command refuse.
  std::unique_ptr<TCustomNeuroNetwork> (*Build)(const TTrainOptions& options, std::int32_t inputs,
                                               std::int32_t outputs, TRandomGenerator& random);
  // The held-out rows' score (held not empty); reads the network only.
  TScore (*Score)(const TCustomNeuroNetwork& network, const TNeuroPatterns& held);
  // The kind's own options in the training record, by the options' names.
  void (*RecordOptions)(const TTrainOptions& options, std::int32_t inputs, std::int32_t outputs,
                        nlohmann::ordered_json& json);
  // TUserError when the data lacks the desired outputs the kind learns.
  void (*CheckOutputs)(const TTrainOptions& options, const TDataset& data, const TSideFile& side);
  // run: the answer columns, and one row's answers.
  std::vector<std::string> (*Header)(const TRunContext& run);
  void (*RunRow)(const TRunContext& run, const std::vector<double>& in, const std::vector<double>& desired,
                 TRowResult& result);
};

// The row of kind.
const TNetworkKindOperations& NetworkKindOperations(TNetworkKind kind);

}  // namespace lumivex::cli

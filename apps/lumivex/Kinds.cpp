// Kinds.cpp: one row per kind of network the command trains, and the
// operations the rows point at: building the network the options ask for,
// scoring held-out rows, the kind's options in the training record and its
// desired outputs. The run rows' operations are in Running.cpp.
#include "Kinds.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "NeuroBP.h"
#include "NeuroSON.h"
#include "Running.h"
#include "Text.h"
#include "Training.h"

namespace lumivex::cli {

namespace {

// Every link is an object of its own (some 50 bytes with its list entries):
// a mistyped size must not ask for tens of gigabytes.
constexpr std::int64_t MaxLinks = 20'000'000;

// The layer sizes of a backpropagation network for the data's inputs and
// outputs: --layers as given, else one middle layer.
std::vector<std::int32_t> BackpropagationLayers(const TTrainOptions& options, std::int32_t inputs,
                                                std::int32_t outputs) {
  std::vector<std::int32_t> layers = options.Layers;
  if (options.HiddenOnly) {
    layers.insert(layers.begin(), inputs);
    layers.push_back(outputs);
  }
  if (layers.empty()) layers = {inputs, std::max(3, std::min(64, inputs + outputs)), outputs};
  if (layers.size() < 2 || layers.front() != inputs || layers.back() != outputs) {
    throw TUserError("--layers: the first size must be the " + std::to_string(inputs) +
                     " inputs and the last the " + std::to_string(outputs) + " outputs of the data");
  }
  std::int64_t links = 0;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    if (layers[l] < 1) throw TUserError("--layers: every layer needs at least one node");
    if (l > 0) links += static_cast<std::int64_t>(layers[l - 1]) * layers[l];
  }
  if (links > MaxLinks) {
    throw TUserError("--layers: " + std::to_string(links) + " links, more than the " + std::to_string(MaxLinks) +
                     " this command builds");
  }
  return layers;
}

// --- Building ---

std::unique_ptr<TAdalineNetwork> BuildBackpropagation(const TTrainOptions& options, std::int32_t inputs,
                                                      std::int32_t outputs, TRandomGenerator& random) {
  const std::vector<std::int32_t> layers = BackpropagationLayers(options, inputs, outputs);
  return CreateBackpropagationNetwork(static_cast<std::int32_t>(layers.size()), options.Rate.value_or(0.1),
                                      options.Momentum, layers,
                                      options.Init == "scaled" ? TWeightInit::Scaled : TWeightInit::Classic, random);
}

std::unique_ptr<TAdalineNetwork> BuildAdaline(const TTrainOptions& options, std::int32_t inputs, std::int32_t,
                                              TRandomGenerator& random) {
  return std::make_unique<TAdalineNetwork>(inputs, options.Rate.value_or(0.1), random);
}

std::unique_ptr<TAdalineNetwork> BuildMap(const TTrainOptions& options, std::int32_t inputs, std::int32_t,
                                          TRandomGenerator& random) {
  if (options.Rows < 1 || options.Columns < 1 || options.Rows > 1000 || options.Columns > 1000) {
    throw TUserError("--grid: rows and columns must lie between 1 and 1000");
  }
  if (static_cast<std::int64_t>(options.Rows) * options.Columns * inputs > MaxLinks) {
    throw TUserError("--grid: " + std::to_string(options.Rows) + "x" + std::to_string(options.Columns) +
                     " nodes of " + std::to_string(inputs) + " inputs need more than the " +
                     std::to_string(MaxLinks) + " links this command builds");
  }
  const std::int64_t epochs = EpochLimit(options);
  if (epochs > std::numeric_limits<std::int32_t>::max()) throw TUserError("--epochs: too many epochs");
  const std::int32_t radius = options.Radius >= 0 ? options.Radius : std::max(options.Rows, options.Columns) / 2;
  const std::int32_t period =
      options.Period > 0 ? options.Period
                         : static_cast<std::int32_t>(std::max<std::int64_t>(1, epochs / (std::int64_t{radius} + 1)));
  return std::make_unique<TSelfOrganizingNetwork>(inputs, options.Rows, options.Columns, options.Rate.value_or(0.7),
                                                  options.FinalRate, radius, period,
                                                  static_cast<std::int32_t>(epochs), random);
}

// --- Scoring ---

TScore ScoreBackpropagation(const TCustomNeuroNetwork& network, const TNeuroPatterns& held) {
  const TEvaluation evaluation = static_cast<const TBackpropagationNetwork&>(network).Evaluate(held);
  return {evaluation.MeanAbsError, evaluation.ShareCorrect};
}

TScore ScoreAdaline(const TCustomNeuroNetwork& network, const TNeuroPatterns& held) {
  const TEvaluation evaluation = static_cast<const TAdalineNetwork&>(network).Evaluate(held);
  return {evaluation.MeanAbsError, evaluation.ShareCorrect};
}

// The mean distance from each row to its winner (the map's quantization
// error); no rule for a row that passes.
TScore ScoreMap(const TCustomNeuroNetwork& network, const TNeuroPatterns& held) {
  return {static_cast<const TSelfOrganizingNetwork&>(network).QuantizationError(held),
          std::numeric_limits<double>::quiet_NaN()};
}

// --- The record's options ---

std::string JoinSizes(const std::vector<std::int32_t>& sizes) {
  std::string text;
  for (const std::int32_t size : sizes) text += (text.empty() ? "" : ",") + std::to_string(size);
  return text;
}

void RecordBackpropagation(const TTrainOptions& options, std::int32_t inputs, std::int32_t outputs,
                           nlohmann::ordered_json& json) {
  json["layers"] = JoinSizes(BackpropagationLayers(options, inputs, outputs));
  json["rate"] = options.Rate.value_or(0.1);
  json["momentum"] = options.Momentum;
  json["init"] = options.Init;
  json["max-epochs"] = EpochLimit(options);
}

void RecordAdaline(const TTrainOptions& options, std::int32_t, std::int32_t, nlohmann::ordered_json& json) {
  json["rate"] = options.Rate.value_or(0.1);
  json["max-epochs"] = EpochLimit(options);
}

void RecordMap(const TTrainOptions& options, std::int32_t, std::int32_t, nlohmann::ordered_json& json) {
  json["grid"] = std::to_string(options.Rows) + "x" + std::to_string(options.Columns);
  json["rate"] = FormatNumber(options.Rate.value_or(0.7)) + ":" + FormatNumber(options.FinalRate);
  if (options.Radius >= 0) json["radius"] = options.Radius;
  if (options.Period > 0) json["period"] = options.Period;
  json["epochs"] = EpochLimit(options);
}

// --- Desired outputs ---

void CheckSomeOutputs(const TTrainOptions& options, const TDataset& data, const TSideFile&) {
  if (!data.HasTargets() && !data.HasLabel()) {
    throw TUserError(options.Data + ": " + NetworkKindName(options.Kind) +
                     " needs desired outputs: name --target or --label columns");
  }
}

void CheckOneOutput(const TTrainOptions& options, const TDataset& data, const TSideFile& side) {
  if (data.TargetNames.size() + (data.HasLabel() ? 1 : 0) != 1) {
    throw TUserError(options.Data + ": the Adaline has one output: name one --target column or a --label column");
  }
  if (data.HasLabel() && side.LabelValues.size() != 2) {
    throw TUserError(options.Data + ": the Adaline's label column must hold two values, \"" + side.Label +
                     "\" holds " + std::to_string(side.LabelValues.size()));
  }
}

// "within 0.2": the backpropagation network's DefaultTolerance, which
// training and Evaluate count a row that passes by.
static_assert(TBackpropagationNetwork::DefaultTolerance == 0.2);
constexpr const char* WithinTolerance = "within 0.2";

// In the order of TNetworkKind (checked below).
constexpr TNetworkKindOperations Rows[] = {
    {TNetworkKind::Adaline, "adaline",
     /*LearnsOutputs*/ true, /*TrainsByEpochs*/ true, /*Supervised*/ true, /*WholeSchedule*/ false,
     /*Classes*/ false, /*Bipolar*/ false, /*OneSignOutput*/ true, 10000, 0.1,
     "right in a row", "with the right sign", "a sweep gave every row the right sign",
     BuildAdaline, ScoreAdaline, RecordAdaline, CheckOneOutput, AdalineHeader, AdalineRow},
    {TNetworkKind::Backpropagation, "bp",
     /*LearnsOutputs*/ true, /*TrainsByEpochs*/ true, /*Supervised*/ true, /*WholeSchedule*/ false,
     /*Classes*/ true, /*Bipolar*/ false, /*OneSignOutput*/ false, 5000, 0.1,
     WithinTolerance, WithinTolerance, "an epoch kept every output within 0.2 of its target",
     BuildBackpropagation, ScoreBackpropagation, RecordBackpropagation, CheckSomeOutputs, BackpropagationHeader,
     BackpropagationRow},
    {TNetworkKind::Map, "som",
     /*LearnsOutputs*/ false, /*TrainsByEpochs*/ true, /*Supervised*/ false, /*WholeSchedule*/ true,
     /*Classes*/ false, /*Bipolar*/ false, /*OneSignOutput*/ false, 500, 0.7,
     WithinTolerance, WithinTolerance, "",
     BuildMap, ScoreMap, RecordMap, nullptr, MapHeader, MapRow},
    {TNetworkKind::Bam, "bam",
     /*LearnsOutputs*/ true, /*TrainsByEpochs*/ false, /*Supervised*/ false, /*WholeSchedule*/ false,
     /*Classes*/ false, /*Bipolar*/ true, /*OneSignOutput*/ false, 1, 0.1,
     WithinTolerance, WithinTolerance, "",
     nullptr, nullptr, nullptr, CheckSomeOutputs, BamHeader, BamRow},
};

static_assert(Rows[0].Kind == TNetworkKind::Adaline && Rows[1].Kind == TNetworkKind::Backpropagation &&
              Rows[2].Kind == TNetworkKind::Map && Rows[3].Kind == TNetworkKind::Bam && std::size(Rows) == 4);

}  // namespace

const TNetworkKindOperations& NetworkKindOperations(TNetworkKind kind) { return Rows[static_cast<std::size_t>(kind)]; }

}  // namespace lumivex::cli

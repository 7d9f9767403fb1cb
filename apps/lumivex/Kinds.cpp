// Kinds.cpp: one row per kind of network the command trains, and the
// operations the rows point at: building the network the options ask for,
// scoring held-out rows, the kind's options in the training record and its
// desired outputs. The run rows' operations are in Running.cpp.
#include "Kinds.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "Maps.h"
#include "NeuroBP.h"
#include "NeuroGridMap.h"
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

std::unique_ptr<TCustomNeuroNetwork> BuildBackpropagation(const TTrainOptions& options, std::int32_t inputs,
                                                      std::int32_t outputs, TRandomGenerator& random) {
  const std::vector<std::int32_t> layers = BackpropagationLayers(options, inputs, outputs);
  return CreateBackpropagationNetwork(static_cast<std::int32_t>(layers.size()), options.Rate.value_or(0.1),
                                      options.Momentum, layers,
                                      options.Init == "scaled" ? TWeightInit::Scaled : TWeightInit::Classic, random);
}

std::unique_ptr<TCustomNeuroNetwork> BuildAdaline(const TTrainOptions& options, std::int32_t inputs, std::int32_t,
                                              TRandomGenerator& random) {
  return std::make_unique<TAdalineNetwork>(inputs, options.Rate.value_or(0.1), random);
}

TScheduleShape ScheduleShape(const std::string& name) {
  return name == "exponential" ? TScheduleShape::Exponential
         : name == "inverse-time" ? TScheduleShape::InverseTime
                                  : TScheduleShape::Linear;
}

// The grid map the options ask for, the library's defaults where they say
// nothing: --rate's START:END, and a radius from half the longer side (at
// least 1) to 0, or to 0.5 for a schedule that never reaches 0.
TGridMapSettings GridMapSettings(const TTrainOptions& options, std::int32_t epochs) {
  TGridMapSettings settings;
  settings.Rows = options.Rows;
  settings.Columns = options.Columns;
  if (!options.Topology.empty()) {
    settings.Topology = options.Topology == "hex" ? TGridTopology::Hexagonal : TGridTopology::Rectangular;
  }
  settings.Toroidal = options.Toroidal;
  if (!options.Neighbourhood.empty()) {
    settings.Neighbourhood = options.Neighbourhood == "bubble"         ? TMapNeighbourhood::Bubble
                             : options.Neighbourhood == "cut-gaussian" ? TMapNeighbourhood::CutGaussian
                             : options.Neighbourhood == "mexican-hat"  ? TMapNeighbourhood::MexicanHat
                                                                       : TMapNeighbourhood::Gaussian;
  }
  if (!options.Mode.empty()) {
    settings.Mode = options.Mode == "online" ? TMapTrainingMode::Online : TMapTrainingMode::Batch;
  }
  settings.Shuffle = options.Shuffle;
  settings.GridDistance = options.GridDistance == "centres" ? TMapGridDistance::Centres : TMapGridDistance::Steps;
  settings.DrawWithReplacement = options.DrawWithReplacement;
  settings.HalfRadiusBelowOne = options.HalfRadiusBelowOne;
  settings.Rate = {ScheduleShape(options.RateSchedule), options.Rate.value_or(0.7), options.FinalRate};
  settings.Radius.Shape = ScheduleShape(options.RadiusShape);
  if (options.RadiusStart > 0.0) {
    settings.Radius.Start = options.RadiusStart;
    settings.Radius.End = options.RadiusEnd;
  } else {
    settings.Radius.Start = std::max(1.0, static_cast<double>(std::max(options.Rows, options.Columns) / 2));
    settings.Radius.End = settings.Radius.Shape == TScheduleShape::Linear ? 0.0 : 0.5;
  }
  settings.EpochCount = epochs;
  return settings;
}

std::unique_ptr<TCustomNeuroNetwork> BuildMap(const TTrainOptions& options, std::int32_t inputs, std::int32_t,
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
  if (options.GridMap()) {
    try {
      auto map = std::make_unique<TGridMapNetwork>(inputs, GridMapSettings(options, static_cast<std::int32_t>(epochs)),
                                                   random);
      map->ThreadCount = options.Jobs.value_or(1);
      return map;
    } catch (const ENeuroException& error) {
      // The settings the library refuses, in its words ("A toroidal
      // hexagonal grid map needs an even number of rows.").
      throw TUserError(std::string("--grid, --topology, --toroidal, schedules: ") + error.what());
    }
  }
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
  return {ViewMap(network)->QuantizationError(held), std::numeric_limits<double>::quiet_NaN()};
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
  if (!options.GridMap()) return;
  // Every choice the grid map was built with, given or not, so that the
  // record repeats it even if the defaults change.
  const TGridMapSettings settings = GridMapSettings(options, static_cast<std::int32_t>(EpochLimit(options)));
  static constexpr const char* Shapes[] = {"linear", "exponential", "inverse-time"};
  static constexpr const char* Neighbourhoods[] = {"bubble", "gaussian", "cut-gaussian", "mexican-hat"};
  json["topology"] = settings.Topology == TGridTopology::Hexagonal ? "hex" : "rect";
  if (settings.Toroidal) json["toroidal"] = true;
  json["neighbourhood"] = Neighbourhoods[static_cast<std::size_t>(settings.Neighbourhood)];
  json["mode"] = settings.Mode == TMapTrainingMode::Batch ? "batch" : "online";
  if (settings.Shuffle) json["shuffle"] = true;
  if (settings.DrawWithReplacement) json["draw-with-replacement"] = true;
  json["init"] = options.MapInit.empty() ? "random" : options.MapInit;
  json["rate-schedule"] = Shapes[static_cast<std::size_t>(settings.Rate.Shape)];
  json["radius-schedule"] = std::string(Shapes[static_cast<std::size_t>(settings.Radius.Shape)]) + ":" +
                            FormatNumber(settings.Radius.Start) + ":" + FormatNumber(settings.Radius.End);
  // kohonen's choices, added later: recorded when taken, so that a record
  // written before them keeps its bytes (steps and no flag are what a
  // record without them repeats).
  if (settings.GridDistance == TMapGridDistance::Centres) json["grid-distance"] = "centres";
  if (settings.HalfRadiusBelowOne) json["half-radius-below-one"] = true;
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

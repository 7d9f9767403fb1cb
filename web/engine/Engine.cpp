// The playground's network object: each operation is one or a few library
// calls, with its failure kept as a message (Engine.h).
#include "Engine.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <utility>

#include "NeuroBPTrainer.h"
#include "NeuroFiles.h"
#include "PlatformStreams.h"

namespace lumivex::playground {

namespace {

constexpr double LargestSeed = 9007199254740992.0;  // 2^53: every whole number below is exact in JS

// The negated range test also rejects NaN, because every comparison with NaN is false. The floor
// test rejects fractions. For example, 1.5 fails because floor gives 1. 2^53 itself is accepted.
std::uint64_t SeedOf(double seed) {
  if (!(seed >= 0.0 && seed <= LargestSeed) || std::floor(seed) != seed) {
    throw ENeuroException("The seed must be a whole number from 0 to 2^53.");
  }
  return static_cast<std::uint64_t>(seed);
}

// The object is serialized into a memory stream, and the stream's bytes are returned as a string.
// The const_cast is there because SaveToStream is not const.
template <typename T>
std::string BytesOf(const T& object) {
  TMemoryStream stream;
  const_cast<T&>(object).SaveToStream(stream);
  return stream.DataString();
}

// The product is taken in size_t, so a large width times count cannot overflow int32. Negative
// values are rejected before the cast. For example, width 3 and count 4 need exactly 12 values.
void CheckRows(std::span<const double> values, std::int32_t width, std::int32_t count, const char* what) {
  if (count < 0 || width < 0 || values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(count)) {
    throw ENeuroException(std::string("The ") + what + " do not hold " + std::to_string(count) + " rows of " +
                          std::to_string(width) + " values.");
  }
}

// Both arrays are checked before anything is allocated, so mismatched sizes never produce a partly
// filled set. Values are row-major: input i of pattern p is inputs[p*inputWidth+i].
std::unique_ptr<TNeuroPatterns> PatternsOf(std::span<const double> inputs, std::int32_t inputWidth,
                                           std::span<const double> outputs, std::int32_t outputWidth,
                                           std::int32_t count) {
  CheckRows(inputs, inputWidth, count, "inputs");
  CheckRows(outputs, outputWidth, count, "desired outputs");
  auto patterns = std::make_unique<TNeuroPatterns>(count, inputWidth, outputWidth);
  for (std::int32_t p = 0; p < count; ++p) {
    TNeuroPattern* pattern = patterns->Pattern(p);
    for (std::int32_t i = 0; i < inputWidth; ++i) pattern->SetInput(i, inputs[p * inputWidth + i]);
    for (std::int32_t k = 0; k < outputWidth; ++k) pattern->SetOutput(k, outputs[p * outputWidth + k]);
  }
  return patterns;
}

// JSON for the facts: numbers with every bit (17 significant digits), NaN
// and infinities as null.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// std::visit picks the operator that matches the value's type. Doubles, including those inside
// vectors, go through JsonNumber, so a non-finite entry becomes null in place.
std::string JsonValue(const TFileFactValue& value) {
  struct TVisitor {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return JsonNumber(d); }
    std::string operator()(const std::string& s) const { return JsonString(s); }
    std::string operator()(const std::vector<std::int64_t>& v) const {
      std::string out = "[";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
      return out + "]";
    }
    std::string operator()(const std::vector<double>& v) const {
      std::string out = "[";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + JsonNumber(v[i]);
      return out + "]";
    }
  };
  return std::visit(TVisitor{}, value);
}

TKind KindOf(const TCustomNeuroNetwork& network) {
  // The most derived library class first: a system is a BAM network, every
  // network an Adaline network.
  if (dynamic_cast<const TBidirectionalAssociativeMemorySystem*>(&network)) return TKind::BamSystem;
  if (dynamic_cast<const TBidirectionalAssociativeMemoryNetwork*>(&network)) return TKind::Bam;
  if (dynamic_cast<const TSelfOrganizingNetwork*>(&network)) return TKind::Map;
  if (dynamic_cast<const TBackpropagationNetwork*>(&network)) return TKind::Backprop;
  if (dynamic_cast<const TAdalineNetwork*>(&network)) return TKind::Adaline;
  // Any other class gives None. Load still keeps such a network, but every kind-specific accessor
  // then rejects it.
  return TKind::None;
}

}  // namespace

// These are the strings that JavaScript receives from kind().
const char* KindName(TKind kind) {
  switch (kind) {
    case TKind::Backprop: return "backprop";
    case TKind::Adaline: return "adaline";
    case TKind::Map: return "map";
    case TKind::Bam: return "bam";
    case TKind::BamSystem: return "bamSystem";
    case TKind::None: break;
  }
  return "none";
}

// Error is cleared first, so LastError reports only the most recent call. On an exception, the
// message is kept and a value-initialized result is returned: an empty vector or string, 0, or a
// default struct. For a void body, nothing is returned. Because a legitimate result can also be
// empty, callers must tell failure apart through LastError.
template <typename Body>
auto TEngineNetwork::Guard(Body&& body) -> decltype(body()) {
  Error.clear();
  try {
    return body();
  } catch (const std::exception& e) {
    Error = e.what();
    if (Error.empty()) Error = "The library raised an error without a message.";
  } catch (...) {
    Error = "The library raised an unknown error.";
  }
  return decltype(body())();
}

// Every maker and Load calls this only after the new network is built. A failed construction or
// seed check therefore leaves the previous network, its patterns and its epoch count untouched.
// The training set is dropped because it was sized for the old network.
void TEngineNetwork::Reset(TKind kind) {
  Network.reset();
  TrainingSet.reset();
  Generator.reset();
  PairsPerMember.clear();
  EpochsDone = 0;
  NetKind = kind;
}

TCustomNeuroNetwork& TEngineNetwork::Net() {
  if (!Network) throw ENeuroException("There is no network: make or load one first.");
  return *Network;
}

namespace {
// The check is on the stored NetKind rather than the object's dynamic type. NetKind is set by
// Reset, either to the maker's kind or to KindOf on load, so the static_cast matches the object's
// class.
template <typename T>
T& As(TCustomNeuroNetwork& network, TKind kind, TKind wanted, const char* what) {
  if (kind != wanted) throw ENeuroException(std::string("This is not ") + what + ".");
  return static_cast<T&>(network);
}
}  // namespace

TBackpropagationNetwork& TEngineNetwork::Backprop() {
  return As<TBackpropagationNetwork>(Net(), NetKind, TKind::Backprop, "a backpropagation network");
}
TAdalineNetwork& TEngineNetwork::Adaline() {
  return As<TAdalineNetwork>(Net(), NetKind, TKind::Adaline, "an Adaline network");
}
TSelfOrganizingNetwork& TEngineNetwork::Map() {
  return As<TSelfOrganizingNetwork>(Net(), NetKind, TKind::Map, "a self-organizing map");
}
TBidirectionalAssociativeMemoryNetwork& TEngineNetwork::Bam() {
  return As<TBidirectionalAssociativeMemoryNetwork>(Net(), NetKind, TKind::Bam, "a BAM network");
}
TBidirectionalAssociativeMemorySystem& TEngineNetwork::System() {
  return As<TBidirectionalAssociativeMemorySystem>(Net(), NetKind, TKind::BamSystem, "a BAM system");
}

TNeuroPatterns& TEngineNetwork::Patterns() {
  if (!TrainingSet) throw ENeuroException("There are no training patterns: set them first.");
  return *TrainingSet;
}

// --- Making ---

void TEngineNetwork::MakeBackprop(std::span<const std::int32_t> layers, double rate, double momentum,
                                  double seed, bool scaled, double tolerance) {
  // The generator lives only for the construction, which draws the initial weights from it. The
  // same seed and layers therefore give the same starting network every time.
  Guard([&] {
    TRandomGenerator generator(SeedOf(seed));
    auto network = CreateBackpropagationNetwork(static_cast<std::int32_t>(layers.size()), rate, momentum, layers,
                                                scaled ? TWeightInit::Scaled : TWeightInit::Classic, generator);
    network->Tolerance = tolerance;
    Reset(TKind::Backprop);
    Network = std::move(network);
  });
}

void TEngineNetwork::MakeAdaline(std::int32_t inputs, double rate, double seed) {
  Guard([&] {
    TRandomGenerator generator(SeedOf(seed));
    auto network = std::make_unique<TAdalineNetwork>(inputs, rate, generator);
    Reset(TKind::Adaline);
    Network = std::move(network);
  });
}

void TEngineNetwork::MakeMap(std::int32_t inputs, std::int32_t rows, std::int32_t columns, double initialRate,
                             double finalRate, std::int32_t radius, std::int32_t period, std::int32_t epochs,
                             double seed) {
  Guard([&] {
    TRandomGenerator generator(SeedOf(seed));
    auto network = std::make_unique<TSelfOrganizingNetwork>(inputs, rows, columns, initialRate, finalRate, radius,
                                                            period, epochs, generator);
    Reset(TKind::Map);
    Network = std::move(network);
  });
}

void TEngineNetwork::MakeBam(std::int32_t inputs, std::int32_t outputs, double seed) {
  Guard([&] {
    TRandomGenerator generator(SeedOf(seed));
    auto network = std::make_unique<TBidirectionalAssociativeMemoryNetwork>(inputs, outputs, generator);
    Reset(TKind::Bam);
    Network = std::move(network);
  });
}

void TEngineNetwork::MakeBamSystem(std::int32_t inputs, std::int32_t outputs, double seed) {
  Guard([&] {
    // A system keeps its generator, because Store draws from it each time it adds pairs. Without
    // it, those later draws would have no source.
    auto generator = std::make_unique<TRandomGenerator>(SeedOf(seed));
    auto network = std::make_unique<TBidirectionalAssociativeMemorySystem>(inputs, outputs);
    Reset(TKind::BamSystem);
    Network = std::move(network);
    Generator = std::move(generator);
  });
}

// ReadFileContents decides whether the bytes hold a network or a pattern set. If it is a pattern
// set, or neither, the call fails with the reader's Problem text and the current network stays.
void TEngineNetwork::Load(std::string_view bytes, const std::string& name) {
  Guard([&] {
    TFileContents contents = ReadFileContents(bytes);
    if (contents.Patterns) {
      throw ENeuroException("Cannot load " + name + ": it holds a pattern set, not a network.");
    }
    if (!contents.Network) throw ENeuroException("Cannot load " + name + ": " + contents.Problem + ".");
    const TKind kind = KindOf(*contents.Network);
    Reset(kind);
    Network = std::move(contents.Network);
    // A loaded system's new members draw from a generator of their own too
    // (their weights start at 0, so the draws change nothing they hold).
    if (kind == TKind::BamSystem) {
      // Seed 0 is fixed, so storing into a loaded system is repeatable across loads.
      Generator = std::make_unique<TRandomGenerator>(0);
      // How many pairs each loaded member holds is not in the file: -1.
      PairsPerMember.assign(static_cast<std::size_t>(System().NetworkCount), -1);
    }
  });
}

// The patterns are flattened row-major, the same layout SetPatterns takes. An empty set returns
// widths of 0 and no values. A set whose patterns differ in width is refused rather than padded.
TPatternRows TEngineNetwork::ReadPatterns(std::string_view bytes, const std::string& name) {
  return Guard([&] {
    TFileContents contents = ReadFileContents(bytes);
    if (contents.Network) throw ENeuroException("Cannot read " + name + ": it holds a network, not a pattern set.");
    if (!contents.Patterns) throw ENeuroException("Cannot read " + name + ": " + contents.Problem + ".");
    const TNeuroPatterns& patterns = *contents.Patterns;
    TPatternRows rows;
    if (patterns.Count() == 0) return rows;
    rows.InputWidth = patterns.Pattern(0)->InputCount();
    rows.OutputWidth = patterns.Pattern(0)->OutputCount();
    for (std::int32_t p = 0; p < patterns.Count(); ++p) {
      const TNeuroPattern& pattern = *patterns.Pattern(p);
      if (pattern.InputCount() != rows.InputWidth || pattern.OutputCount() != rows.OutputWidth) {
        throw ENeuroException("Cannot read " + name + ": pattern " + std::to_string(p + 1) +
                              " differs in size from the first, and the page takes patterns of one size.");
      }
      rows.Inputs.insert(rows.Inputs.end(), pattern.InputValues().begin(), pattern.InputValues().end());
      rows.Outputs.insert(rows.Outputs.end(), pattern.OutputValues().begin(), pattern.OutputValues().end());
    }
    return rows;
  });
}

// --- Every kind ---

void TEngineNetwork::SetPatterns(std::span<const double> inputs, std::int32_t inputWidth,
                                 std::span<const double> outputs, std::int32_t outputWidth, std::int32_t count) {
  // TrainingSet is assigned only after PatternsOf returns. A size error therefore keeps the
  // previous training set.
  Guard([&] { TrainingSet = PatternsOf(inputs, inputWidth, outputs, outputWidth, count); });
}

std::string TEngineNetwork::PatternBytes() {
  return Guard([&] { return BytesOf(Patterns()); });
}

// The list holds the network's Nodes followed, for a map, by its grid cells. Positions in this
// list are the node indices that both the Nodes and Links tables use.
std::vector<TCustomNeuroNode*> TEngineNetwork::NodeList() {
  std::vector<TCustomNeuroNode*> nodes;
  for (const auto& node : Net().Nodes) nodes.push_back(node.get());
  if (NetKind == TKind::Map) {
    for (const auto& node : Map().Grid.Cells()) nodes.push_back(node.get());
  }
  return nodes;
}

// Each node gets a layer number. For backpropagation with layers 2,3,1 this gives 0,0,1,1,1,2. For
// Adaline, every node is 0 except the last, which is 1. For a map with 2 input nodes and a 2 by 3
// grid, the result is -1,-1 followed by 0,0,0,1,1,1. A BAM system gives an empty list here.
std::vector<std::int32_t> TEngineNetwork::NodeLayers() {
  std::vector<std::int32_t> layers;
  switch (NetKind) {
    case TKind::Backprop: {
      const TBackpropagationNetwork& network = Backprop();
      for (std::int32_t l = 0; l < network.LayerCount; ++l) layers.insert(layers.end(), network.Layers[l], l);
      break;
    }
    case TKind::Adaline:
      layers.assign(static_cast<std::size_t>(Net().NodeCount), 0);
      if (!layers.empty()) layers.back() = 1;
      break;
    case TKind::Map: {
      TSelfOrganizingNetwork& map = Map();
      layers.assign(static_cast<std::size_t>(map.NodeCount), -1);
      for (std::int32_t r = 0; r < map.Rows; ++r) layers.insert(layers.end(), map.Columns, r);
      break;
    }
    case TKind::Bam:
      layers.assign(static_cast<std::size_t>(Bam().InputLayerSize), 0);
      layers.insert(layers.end(), Bam().OutputLayerSize, 1);
      break;
    case TKind::BamSystem:
    case TKind::None:
      break;
  }
  return layers;
}

TNodeTable TEngineNetwork::Nodes() {
  return Guard([&] {
    TNodeTable table;
    const std::vector<TCustomNeuroNode*> nodes = NodeList();
    table.Layers = NodeLayers();
    // When the layer list does not match the node list, as for a BAM system, every node falls back
    // to layer 0.
    if (table.Layers.size() != nodes.size()) table.Layers.assign(nodes.size(), 0);
    for (TCustomNeuroNode* node : nodes) {
      table.ClassNames.emplace_back(node->ClassName());
      table.Values.push_back(node->GetValue());
      table.Errors.push_back(node->GetError());
    }
    return table;
  });
}

// Each link's endpoints are looked up by pointer in NodeList. Nodes outside that list come out as
// -1.
TLinkTable TEngineNetwork::Links() {
  return Guard([&] {
    TLinkTable table;
    std::unordered_map<const TCustomNeuroNode*, std::int32_t> index;
    const std::vector<TCustomNeuroNode*> nodes = NodeList();
    for (std::size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = static_cast<std::int32_t>(i);
    const auto at = [&](const TCustomNeuroNode* node) {
      const auto found = index.find(node);
      return found == index.end() ? -1 : found->second;
    };
    for (const auto& link : Net().Links) {
      table.Sources.push_back(at(link->Source));
      table.Targets.push_back(at(link->Dest));
      table.Weights.push_back(link->GetWeight());
    }
    return table;
  });
}

// link is the position in Net().Links, which is the same order as the Links table. NaN and
// infinities are refused, so a saved network never holds them.
void TEngineNetwork::SetWeight(std::int32_t link, double weight) {
  Guard([&] {
    TCustomNeuroNetwork& network = Net();
    if (link < 0 || link >= static_cast<std::int32_t>(network.Links.size())) {
      throw ENeuroException("Link " + std::to_string(link) + " does not exist.");
    }
    if (!std::isfinite(weight)) throw ENeuroException("A weight must be a finite number.");
    network.Links[static_cast<std::size_t>(link)]->SetWeight(weight);
  });
}

std::string TEngineNetwork::Save() {
  return Guard([&] { return BytesOf(Net()); });
}

// Facts are written in the order NetworkFacts gives them. Names are escaped and values converted
// by the helpers above.
std::string TEngineNetwork::Facts() {
  return Guard([&] {
    std::string json = "{";
    bool first = true;
    for (const TFileFact& fact : NetworkFacts(Net())) {
      json += (first ? "" : ",") + JsonString(fact.Name) + ":" + JsonValue(fact.Value);
      first = false;
    }
    return json + "}";
  });
}

// --- Training ---

TTrainRun TEngineNetwork::Train(std::int64_t epochs) {
  // The observer records five numbers for each epoch. Each epoch number is offset by EpochsDone
  // from before this call, so numbering continues across the slices the page trains in.
  return Guard([&] {
    if (epochs < 1) throw ENeuroException("Train at least one epoch.");
    TTrainRun run;
    TNeuroPatterns& patterns = Patterns();
    const std::int64_t before = EpochsDone;
    const TEpochObserver observer = [&](const TEpochReport& report) {
      run.Reports.insert(run.Reports.end(), {static_cast<double>(before + report.Epoch), report.MeanAbsError,
                                             report.ShareCorrect, report.LearningRate, report.Radius});
      return false;
    };
    TTrainingResult result;
    switch (NetKind) {
      case TKind::Backprop:
      case TKind::Adaline:
        // Backpropagation takes this path too, since its network class derives from the Adaline
        // network. TrainBounded runs at most the given number of epochs.
        result = static_cast<TAdalineNetwork&>(Net()).TrainBounded(&patterns, epochs, observer);
        break;
      case TKind::Map: {
        // The schedule goes on from the map's Epoch; each call would start
        // the whole count of epochs again, so it is told how many are left.
        TSelfOrganizingNetwork& map = Map();
        // For example, with EpochCount 50, Epoch 48 and 10 epochs asked for, only 2 are trained.
        // With none left, nothing runs: the result keeps 0 epochs and is marked Converged.
        const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{map.EpochCount} - map.Epoch);
        if (left > 0) result = map.TrainBounded(&patterns, std::min(epochs, left), observer);
        if (map.Epoch >= map.EpochCount) result.End = TTrainingEnd::Converged;
        break;
      }
      default:
        throw ENeuroException("A BAM stores its pairs: it has no epochs to train.");
    }
    run.End = static_cast<std::int32_t>(result.End);
    run.Epochs = result.Epochs;
    // Only the epochs actually run are added. A slice that ends early therefore does not shift
    // later epoch numbers.
    EpochsDone += result.Epochs;
    return run;
  });
}

// --- Backpropagation ---

std::vector<std::int32_t> TEngineNetwork::LayerSizes() {
  return Guard([&] { return Backprop().Layers; });
}

// The pattern takes its sizes from the given arrays. The braces end the trainer's lifetime before
// any node or link is read, so every value read reflects the finished step.
TStep TEngineNetwork::Step(std::span<const double> inputs, std::span<const double> desired) {
  return Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    TNeuroPattern pattern(static_cast<std::int32_t>(inputs.size()), static_cast<std::int32_t>(desired.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) pattern.SetInput(static_cast<std::int32_t>(i), inputs[i]);
    for (std::size_t k = 0; k < desired.size(); ++k) pattern.SetOutput(static_cast<std::int32_t>(k), desired[k]);
    TStep step;
    for (const auto& link : network.Links) step.WeightsBefore.push_back(link->GetWeight());
    {
      // Every field in the objects after the step, so they can be read.
      TBackpropagationTrainer trainer(network, TBackpropagationTrainer::TLinkSync::EveryStep);
      step.Passed = trainer.TrainPattern(pattern);
    }
    for (const auto& node : network.Nodes) {
      step.Values.push_back(node->GetValue());
      step.Errors.push_back(node->GetError());
    }
    for (const auto& link : network.Links) {
      step.WeightsAfter.push_back(link->GetWeight());
      step.Deltas.push_back(static_cast<TBackpropagationLink&>(*link).GetLastDelta());
    }
    return step;
  });
}

// The output is count rows of OutputCount values, row-major in the same order as the input rows.
std::vector<double> TEngineNetwork::Forward(std::span<const double> rows, std::int32_t count) {
  return Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    CheckRows(rows, network.InputCount(), count, "rows");
    std::vector<double> outputs(static_cast<std::size_t>(count) * static_cast<std::size_t>(network.OutputCount()));
    network.ForwardRows(rows, outputs);
    return outputs;
  });
}

// Each input row yields one row holding every node's value, NodeCount values wide.
std::vector<double> TEngineNetwork::ForwardNodes(std::span<const double> rows, std::int32_t count) {
  return Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    CheckRows(rows, network.InputCount(), count, "rows");
    std::vector<double> values(static_cast<std::size_t>(count) * static_cast<std::size_t>(network.NodeCount));
    network.ForwardNodeRows(rows, values);
    return values;
  });
}

// The desired outputs are checked against the network's output width. The three results are mean
// absolute error, the number correct as a double, and the share correct.
std::vector<double> TEngineNetwork::Evaluate(std::span<const double> inputs, std::span<const double> outputs,
                                             std::int32_t count) {
  return Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    const auto patterns = PatternsOf(inputs, network.InputCount(), outputs, network.OutputCount(), count);
    const TEvaluation evaluation = network.Evaluate(*patterns);
    return std::vector<double>{evaluation.MeanAbsError, static_cast<double>(evaluation.Correct),
                               evaluation.ShareCorrect};
  });
}

// Every node from FirstMiddleIndex on, meaning the middle and output nodes, gets the new rate, as
// does the network's own field. The change takes effect on the existing weights, without
// rebuilding the network.
void TEngineNetwork::SetRate(double rate) {
  Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    for (std::int32_t i = network.FirstMiddleIndex; i < network.NodeCount; ++i) {
      static_cast<TBackpropagationOutputNode&>(*network.Nodes[i]).SetLearningRate(rate);
    }
    network.LearningRate = rate;
  });
}

void TEngineNetwork::SetMomentum(double momentum) {
  Guard([&] {
    TBackpropagationNetwork& network = Backprop();
    for (std::int32_t i = network.FirstMiddleIndex; i < network.NodeCount; ++i) {
      static_cast<TBackpropagationOutputNode&>(*network.Nodes[i]).SetMomentum(momentum);
    }
    network.Momentum = momentum;
  });
}

// --- Adaline ---

std::int32_t TEngineNetwork::InputCount() {
  // This works for every kind, since it asks the base network.
  return Guard([&] { return Net().InputCount(); });
}

// Row r is the slice of width values starting at r*width, and it yields one answer.
std::vector<double> TEngineNetwork::Predict(std::span<const double> rows, std::int32_t count) {
  return Guard([&] {
    TAdalineNetwork& network = Adaline();
    const std::int32_t width = network.InputCount();
    CheckRows(rows, width, count, "rows");
    std::vector<double> answers;
    for (std::int32_t r = 0; r < count; ++r) answers.push_back(network.Predict(rows.subspan(r * width, width)));
    return answers;
  });
}

std::vector<double> TEngineNetwork::AdalineWeights() {
  return Guard([&] {
    std::vector<double> weights;
    for (const auto& link : Adaline().Links) weights.push_back(link->GetWeight());
    return weights;
  });
}

// --- Map ---

std::vector<std::int32_t> TEngineNetwork::MapShape() {
  return Guard([&] {
    TSelfOrganizingNetwork& map = Map();
    return std::vector<std::int32_t>{map.InputCount(), map.Rows, map.Columns, map.EpochCount};
  });
}

std::int32_t TEngineNetwork::MapEpoch() {
  return Guard([&] { return Map().Epoch; });
}

// The weights are given in the map's link order.
std::vector<double> TEngineNetwork::Codebook() {
  return Guard([&] {
    std::vector<double> weights;
    for (const auto& link : Map().Links) weights.push_back(link->GetWeight());
    return weights;
  });
}

std::vector<double> TEngineNetwork::UMatrix() {
  return Guard([&] { return Map().UMatrix(); });
}

// Hits are counted against the current training set, so patterns must be set first.
std::vector<std::int32_t> TEngineNetwork::Hits() {
  return Guard([&] { return Map().HitCounts(Patterns()); });
}

// A cell is numbered row*Columns+column. With 3 columns, row 1 and column 2 is cell 5.
std::vector<std::int32_t> TEngineNetwork::Winners(std::span<const double> rows, std::int32_t count) {
  return Guard([&] {
    TSelfOrganizingNetwork& map = Map();
    CheckRows(rows, map.InputCount(), count, "rows");
    std::vector<TMapWinner> winners(static_cast<std::size_t>(count));
    map.FindWinners(rows, winners);
    std::vector<std::int32_t> cells;
    for (const TMapWinner& winner : winners) cells.push_back(winner.Row * map.Columns + winner.Column);
    return cells;
  });
}

double TEngineNetwork::QuantizationError() {
  return Guard([&] { return Map().QuantizationError(Patterns()); });
}

double TEngineNetwork::TopographicError() {
  return Guard([&] { return Map().TopographicError(Patterns()); });
}

// Any epoch may be asked for, not only the map's current one. The rate comes from the map's
// initial and final rates and its EpochCount.
double TEngineNetwork::ScheduledRate(std::int32_t epoch) {
  return Guard([&] {
    TSelfOrganizingNetwork& map = Map();
    return TSelfOrganizingNetwork::ScheduledLearningRate(map.InitialLearningRate, map.FinalLearningRate, epoch,
                                                         map.EpochCount);
  });
}

// The schedule is flat, with a learning rate and a radius for each planned step.
std::vector<double> TEngineNetwork::MapSchedule() {
  return Guard([&] {
    std::vector<double> out;
    for (const auto& step : Map().PlannedSchedule()) {
      out.push_back(step.LearningRate);
      out.push_back(step.Radius);
    }
    return out;
  });
}

// --- BAM ---

std::vector<std::int32_t> TEngineNetwork::BamSizes() {
  // Both BAM kinds are accepted. The cast suits a system too, since a system is a BAM network. Any
  // other kind fails inside Bam() with its message.
  return Guard([&] {
    if (NetKind != TKind::Bam && NetKind != TKind::BamSystem) Bam();  // raises "This is not a BAM network."
    const auto& network = static_cast<TBidirectionalAssociativeMemoryNetwork&>(Net());
    return std::vector<std::int32_t>{network.InputLayerSize, network.OutputLayerSize};
  });
}

// A plain BAM stores all pairs in one Train call and returns an empty list. A system returns two
// numbers per pair: the member that kept it, and 1 if that pair added a new member. For example,
// [0,0,1,1] means member 0 kept the first pair and a new member 1 kept the second.
std::vector<std::int32_t> TEngineNetwork::Store() {
  return Guard([&] {
    TNeuroPatterns& pairs = Patterns();
    std::vector<std::int32_t> kept;
    if (NetKind == TKind::Bam) {
      Bam().Train(&pairs);
      return kept;
    }
    TBidirectionalAssociativeMemorySystem& system = System();
    // Every pair checked first, as Train checks them, so a bad one stores none.
    for (std::int32_t p = 0; p < pairs.Count(); ++p) {
      const TNeuroPattern& pair = *pairs.Pattern(p);
      if (pair.InputCount() != system.InputCount() || pair.OutputCount() != system.OutputCount()) {
        throw ENeuroException("Pair " + std::to_string(p + 1) + " is not of " +
                              std::to_string(system.InputCount()) + " and " + std::to_string(system.OutputCount()) +
                              " values.");
      }
      for (const auto* values : {&pair.InputValues(), &pair.OutputValues()}) {
        for (const double value : *values) {
          if (!std::isfinite(value)) {
            throw ENeuroException("Pair " + std::to_string(p + 1) + " holds a value that is not a finite number.");
          }
        }
      }
    }
    // One pair at a time, as the system's Train takes them, to tell which
    // member kept each.
    for (std::int32_t p = 0; p < pairs.Count(); ++p) {
      const std::int32_t members = system.NetworkCount;
      system.SetInputs(pairs.Pattern(p));
      system.Learn(TRandomSource(*Generator));
      const std::int32_t keeper = system.LastKeeper;
      // New entries start at 0. Members from a loaded file hold -1, and they stay -1 because their
      // earlier counts are unknown.
      if (keeper >= static_cast<std::int32_t>(PairsPerMember.size())) PairsPerMember.resize(keeper + 1, 0);
      if (PairsPerMember[static_cast<std::size_t>(keeper)] >= 0) ++PairsPerMember[static_cast<std::size_t>(keeper)];
      kept.push_back(keeper);
      kept.push_back(system.NetworkCount > members ? 1 : 0);
    }
    return kept;
  });
}

std::vector<double> TEngineNetwork::Recall(std::span<const double> cue) {
  return Guard([&] {
    // The result is the outputs, then the error, then for a system the index of the member that
    // was BestNetwork. That index is -1 if no member matches.
    if (NetKind != TKind::Bam && NetKind != TKind::BamSystem) Bam();
    auto& network = static_cast<TBidirectionalAssociativeMemoryNetwork&>(Net());
    const TBAMRecall recall = RecallVector(network, cue);
    std::vector<double> out = recall.Outputs;
    out.push_back(recall.Error);
    if (NetKind == TKind::BamSystem) {
      const TBidirectionalAssociativeMemorySystem& system = System();
      std::int32_t member = -1;
      for (std::int32_t i = 0; i < system.NetworkCount; ++i) {
        if (system.Networks[i].get() == system.BestNetwork) member = i;
      }
      out.push_back(member);
    }
    return out;
  });
}

std::vector<double> TEngineNetwork::RecallSteps(std::span<const double> cue) {
  return Guard([&] { return Bam().RecallPasses(cue); });
}

std::vector<double> TEngineNetwork::BamWeights() {
  return Guard([&] {
    std::vector<double> weights;
    for (const auto& link : Bam().Links) weights.push_back(link->GetWeight());
    return weights;
  });
}

std::int32_t TEngineNetwork::MemberCount() {
  return Guard([&] { return System().NetworkCount; });
}

// The list is padded with 0 up to NetworkCount, so every member has an entry. Loaded members show
// -1.
std::vector<std::int32_t> TEngineNetwork::MemberPairs() {
  return Guard([&] {
    std::vector<std::int32_t> pairs = PairsPerMember;
    pairs.resize(static_cast<std::size_t>(System().NetworkCount), 0);
    return pairs;
  });
}

}  // namespace lumivex::playground

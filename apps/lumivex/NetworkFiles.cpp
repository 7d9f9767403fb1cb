// NetworkFiles.cpp: loading any of the library's files, and the subcommands
// that describe them: info, dump, dot and weights.
#include "NetworkFiles.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Dataset.h"
#include "Maps.h"
#include "ModelPair.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroFiles.h"
#include "NeuroSON.h"
#include "Outputs.h"
#include "PlatformStreams.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

using TJson = nlohmann::ordered_json;

// Joins the sizes with separator between them: {4, 3, 2} with "-" gives "4-3-2"; an empty list
// gives "".
std::string JoinSizes(const std::vector<std::int32_t>& sizes, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) text += separator;
    text += std::to_string(sizes[i]);
  }
  return text;
}

// Visits whichever alternative the variant holds and converts it with the JSON library, so a
// number stays a number and a list stays an array.
TJson JsonOf(const TFileFactValue& value) {
  return std::visit([](const auto& v) { return TJson(v); }, value);
}

// The facts info prints, in order: the library's facts of the network or
// pattern set between the file's name and kind and its size. Each value is
// a JSON value so that the text and the JSON form come from one list.
TJson Facts(const TLoadedFile& loaded) {
  // An ordered JSON object keeps insertion order, so file, kind, the library's facts and bytes
  // print in that order in both forms.
  TJson facts;
  facts["file"] = loaded.File;
  facts["kind"] = loaded.KindText();
  // A file that is not a pattern set is taken as a network here, so Network must then be set.
  const std::vector<TFileFact> held =
      loaded.Patterns ? PatternSetFacts(*loaded.Patterns) : NetworkFacts(*loaded.Network);
  // A fact named like a key already present replaces that key's value in its place rather than
  // adding a second entry.
  for (const TFileFact& fact : held) facts[fact.Name] = JsonOf(fact.Value);
  facts["bytes"] = loaded.Size;
  return facts;
}

// Strings print bare, floats through FormatNumber, and arrays as their items joined by single
// spaces, recursively: ["a", "b"] gives "a b".
std::string FactText(const TJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) return FormatNumber(value.get<double>());
  if (value.is_array()) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) text += ' ';
      text += FactText(value[i]);
    }
    return text;
  }
  // Integers, booleans, null and objects print as the JSON library writes them.
  return value.dump();
}

}  // namespace

namespace {

// What a side file holds, as info shows it.
TJson SideFacts(const std::string& sideName, const TSideFile& side) {
  // Entries that the side file leaves empty are left out, so the facts show only what was
  // recorded.
  TJson facts;
  facts["file"] = sideName;
  facts["kind"] = side.Kind;
  facts["inputs"] = side.Inputs;
  if (!side.Targets.empty()) facts["targets"] = side.Targets;
  if (!side.Label.empty()) {
    facts["label"] = side.Label;
    // The classes appear only together with the label they belong to.
    facts["classes"] = side.LabelValues;
  }
  // Three cases: not scaled gives "none", scaled and Standard gives "standard", scaled otherwise
  // gives "minmax".
  facts["scaling"] = side.Scaled ? (side.Standard ? "standard" : "minmax") : "none";
  // Categories is read at the same index as TextColumns, one list per text column, so it must hold
  // at least as many lists.
  for (std::size_t t = 0; t < side.TextColumns.size(); ++t) {
    facts["categories of " + side.TextColumns[t]] = side.Categories[t];
  }
  // Shown only when the setting is something other than "error".
  if (side.Missing != "error") facts["missing"] = side.Missing;
  // Recorded target minimums mean the targets were scaled by minimum and maximum.
  if (!side.TargetMinimum.empty()) facts["target scaling"] = "minmax";
  // The network's size and checksum appear only when the side file recorded its pairing.
  if (!side.NetworkChecksum.empty()) {
    facts["network"] = {{"bytes", side.NetworkBytes}, {"checksum", side.NetworkChecksum}};
  }
  if (!side.Training.is_null()) facts["training"] = side.Training;
  return facts;
}

// {"a", "b"} gives "a, b"; an empty list gives "".
std::string JoinTexts(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& item : texts) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string OptionValueText(const TJson& value) {
  if (value.is_string()) {
    // Quoted for a POSIX shell where it would be split or expanded.
    const std::string text = value.get<std::string>();
    // A non-empty string with none of the listed shell characters prints as it is; an empty one
    // falls through and becomes ''.
    if (!text.empty() && text.find_first_of(" \t\n\"'\\$`;&|<>()*?[]#~{}!") == std::string::npos) return text;
    std::string quoted = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  if (value.is_number_float()) return FormatNumber(value.get<double>());
  return value.dump();
}

// The recorded options as the command line that repeats the training.
std::string RepeatCommand(const TJson& options, const TJson& seed) {
  // The kind comes first, as the subcommand; "?" stands in when none was recorded.
  std::string command = "lumivex train " + options.value("kind", std::string("?"));
  for (const auto& [name, value] : options.items()) {
    if (name == "kind") continue;
    // An array option repeats its flag once per item: a value [8, 4] for name gives --name 8
    // --name 4; a single value is treated as a one-item array.
    for (const TJson& item : value.is_array() ? value : TJson::array({value})) {
      // A flag (--toroidal) is recorded as true and takes no value.
      if (item.is_boolean()) {
        // A false flag is left off the command entirely.
        if (item.get<bool>()) command += " --" + name;
        continue;
      }
      command += " --" + name + " " + OptionValueText(item);
    }
  }
  // The seed is taken from the training record beside the options and appended last.
  if (!seed.is_null()) command += " --seed " + OptionValueText(seed);
  return command;
}

// The side file's facts as lines of text, indented by indent.
std::string SideFactsText(const TJson& facts, const std::string& indent) {
  std::string text;
  for (const auto& [key, value] : facts.items()) {
    if (key == "file") continue;
    // Each entry of the training record gets its own line, with the options turned into one
    // repeatable command line.
    if (key == "training") {
      for (const auto& [entry, recorded] : value.items()) {
        if (entry == "options" && recorded.is_object()) {
          // The seed is looked up in the same training object; null when it was not recorded, in
          // which case no --seed is added.
          text += indent + "command: " + RepeatCommand(recorded, value.value("seed", TJson())) + "\n";
        } else {
          text += indent + entry + ": " +
                  (recorded.is_string() ? recorded.get<std::string>()
                   : recorded.is_number_float() ? FormatNumber(recorded.get<double>())
                                                : recorded.dump()) +
                  "\n";
        }
      }
      continue;
    }
    // Arrays here are read as lists of strings (targets, classes, categories), and the JSON
    // library throws on an item of any other type.
    if (value.is_array()) {
      text += indent + key + ": " + JoinTexts(value.get<std::vector<std::string>>()) + "\n";
    } else if (key == "network") {
      // The pairing prints as "N bytes, CHECKSUM".
      text += indent + "network: " + value["bytes"].dump() + " bytes, " + value["checksum"].get<std::string>() + "\n";
    } else {
      text += indent + key + ": " + (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
    }
  }
  return text;
}

}  // namespace

// kind is replaced by "side file" so the JSON says what this file is, while networkKind keeps the
// network's kind.
std::string SideFileInfoText(const std::string& file, const TSideFile& side, bool json) {
  TJson facts = SideFacts(file, side);
  facts["kind"] = "side file";
  facts["networkKind"] = side.Kind;
  // A file name that is not UTF-8 shows its bad bytes as U+FFFD, rather
  // than stopping the JSON writer.
  if (json) return facts.dump(-1, ' ', false, TJson::error_handler_t::replace) + "\n";
  // The network's name is the side file's name without ".json": "net.bin.json" gives "net.bin"; a
  // name that is only ".json" gives none.
  const std::string network = file.size() > 5 && file.ends_with(".json") ? file.substr(0, file.size() - 5) : "";
  std::string text = file + ": side file of a " + side.Kind + " network" +
                     (network.empty() ? std::string() : " (" + network + ")") + "\n";
  // Both kind entries are dropped because the heading line already says them.
  facts.erase("kind");
  facts.erase("networkKind");
  return text + SideFactsText(facts, "  ");
}

// In JSON the side file's facts nest under sideFile; in text they follow the network's facts as an
// indented block.
std::string InfoText(const TLoadedFile& loaded, bool json, const TSideFile* side, const std::string& sideName) {
  TJson facts = Facts(loaded);
  if (side != nullptr && json) facts["sideFile"] = SideFacts(sideName, *side);
  // A file name that is not UTF-8 shows its bad bytes as U+FFFD, rather
  // than stopping the JSON writer.
  if (json) return facts.dump(-1, ' ', false, TJson::error_handler_t::replace) + "\n";
  // People read the shapes in their usual notation.
  if (facts.contains("layers")) {
    // Layer sizes [4, 3, 2] read "4-3-2" and a grid [10, 8] reads "10x8".
    facts["layers"] = JoinSizes(facts["layers"].get<std::vector<std::int32_t>>(), "-");
  }
  if (facts.contains("grid")) {
    facts["grid"] = JoinSizes(facts["grid"].get<std::vector<std::int32_t>>(), "x");
  }
  for (const char* range : {"learningRate", "radius"}) {
    // A range fact stored as a two-item array reads "FIRST to SECOND"; only its first two items
    // are read.
    if (facts.contains(range) && facts[range].is_array()) {
      facts[range] = FactText(facts[range][0]) + " to " + FactText(facts[range][1]);
    }
  }
  // The heading names the file and its kind, so those two keys are skipped in the lines below.
  std::string text = loaded.File + ": " + facts["kind"].get<std::string>() + "\n";
  for (const auto& [key, value] : facts.items()) {
    if (key == "file" || key == "kind") continue;
    text += "  " + key + ": " + FactText(value) + "\n";
  }
  if (side != nullptr) text += "  side file " + sideName + ":\n" + SideFactsText(SideFacts(sideName, *side), "    ");
  return text;
}

namespace {

// The range is cut at the network's node count, so a first past the end yields an empty list.
std::vector<TCustomNeuroNode*> NodeRange(TCustomNeuroNetwork& network, std::size_t first,
                                         std::size_t count) {
  std::vector<TCustomNeuroNode*> nodes;
  for (std::size_t i = first; i < first + count && i < network.Nodes.size(); ++i) {
    nodes.push_back(network.Nodes[i].get());
  }
  return nodes;
}

// --- Each class's layers, in the order its links run ---

std::vector<TLayer> AdalineLayers(TCustomNeuroNetwork& network, const std::string& prefix) {
  // An Adaline's nodes run inputs, then bias, then output: NodeCount 5 gives inputs 0 to 2, bias 3
  // and output 4; a NodeCount under 2 gives no inputs.
  const auto n = static_cast<std::size_t>(std::max(0, network.NodeCount - 2));
  return {{prefix + "input", NodeRange(network, 0, n)},
          {prefix + "bias", NodeRange(network, n, 1)},
          {prefix + "output", NodeRange(network, n + 1, 1)}};
}

std::vector<TLayer> BackpropagationLayers(TCustomNeuroNetwork& network, const std::string& prefix) {
  // The cast relies on this function being called only for rows of the backpropagation class.
  auto& layered = static_cast<TBackpropagationNetwork&>(network);
  std::vector<TLayer> layers;
  std::size_t first = 0;
  for (std::int32_t l = 0; l < layered.LayerCount; ++l) {
    const auto size = static_cast<std::size_t>(layered.Layers[static_cast<std::size_t>(l)]);
    // Layer 0 is input, the last is output, and the rest are "middle l": layers 4-3-2 give nodes 0
    // to 3 as input, 4 to 6 as "middle 1" and 7 to 8 as output.
    const std::string name = l == 0 ? "input" : l == layered.LayerCount - 1 ? "output" : "middle " + std::to_string(l);
    layers.push_back({prefix + name, NodeRange(network, first, size)});
    first += size;
  }
  return layers;
}

// Either map: the input nodes come first (the square map's are all its
// nodes), and each map node's links, one per input, follow each other.
std::vector<TLayer> MapLayers(TCustomNeuroNetwork& network, const std::string& prefix) {
  std::vector<TLayer> layers;
  // A negative input count is treated as zero, which yields no input nodes and no map nodes.
  const auto inputs = static_cast<std::size_t>(std::max(0, network.InputCount()));
  layers.push_back({prefix + "input", NodeRange(network, 0, inputs)});
  TLayer grid{prefix + "map", {}};
  // The first link of each run of inputs links leads to the next map node: 3 inputs and 12 links
  // give links 0, 3, 6 and 9 as four map nodes.
  for (std::size_t k = 0; inputs > 0 && k < network.Links.size(); k += inputs) {
    grid.Nodes.push_back(network.Links[k]->Dest);
  }
  layers.push_back(grid);
  return layers;
}

// A BAM network's, and each network's of a BAM system.
std::vector<TLayer> BamLayers(TCustomNeuroNetwork& network, const std::string& prefix) {
  auto& bam = static_cast<TBidirectionalAssociativeMemoryNetwork&>(network);
  // Input nodes come first, and the OutputLayerSize nodes right after them are the output layer.
  const auto n = static_cast<std::size_t>(bam.InputLayerSize);
  return {{prefix + "input", NodeRange(network, 0, n)},
          {prefix + "output", NodeRange(network, n, static_cast<std::size_t>(bam.OutputLayerSize))}};
}

// --- The parts dot and weights show ---

std::vector<std::pair<TCustomNeuroNetwork*, std::string>> Itself(TCustomNeuroNetwork& network) {
  // A plain network is its own one part, with no prefix on its layer names.
  return {{&network, ""}};
}

std::vector<std::pair<TCustomNeuroNetwork*, std::string>> SystemNetworks(TCustomNeuroNetwork& network) {
  auto& system = static_cast<TBidirectionalAssociativeMemorySystem&>(network);
  std::vector<std::pair<TCustomNeuroNetwork*, std::string>> parts;
  for (std::size_t i = 0; i < system.Networks.size(); ++i) {
    // The prefix "network i " keeps the layer names of the system's parts apart, such as "network
    // 0 input" and "network 1 input".
    parts.emplace_back(system.Networks[i].get(), "network " + std::to_string(i) + " ");
  }
  return parts;
}

void DotNetwork(std::ostringstream& out, const std::vector<TLayer>& layers, TCustomNeuroNetwork& network,
                std::size_t summaryLinks) {
  // Each node maps to its layer's index and its quoted DOT name, such as "\"input 2\"".
  std::map<const TCustomNeuroNode*, std::pair<std::size_t, std::string>> names;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    for (std::size_t i = 0; i < layers[l].Nodes.size(); ++i) {
      names[layers[l].Nodes[i]] = {l, "\"" + layers[l].Name + " " + std::to_string(i) + "\""};
    }
  }
  // At or below summaryLinks every node and link is drawn; above it, only one box per layer.
  if (network.Links.size() <= summaryLinks) {
    for (std::size_t l = 0; l < layers.size(); ++l) {
      out << "  subgraph \"cluster_" << layers[l].Name << "\" {\n    label=\"" << layers[l].Name
          << "\";\n";
      for (const TCustomNeuroNode* node : layers[l].Nodes) {
        out << "    " << names[node].second << " [label=\"" << node->ID << "\"];\n";
      }
      out << "  }\n";
    }
    for (const auto& link : network.Links) {
      // A null link, or one whose ends are in no layer, is left out of the graph.
      if (!link || names.count(link->Source) == 0 || names.count(link->Dest) == 0) continue;
      out << "  " << names[link->Source].second << " -> " << names[link->Dest].second
          << " [label=\"" << FormatShort(link->Weight, 3) << "\"];\n";
    }
    return;
  }
  // One box per layer, one arrow per pair of layers with the weights' range.
  struct TSummary {
    std::size_t Count = 0;
    double Low = 0.0, High = 0.0, Sum = 0.0;
  };
  // Keyed by the layer indices of source and destination, so each pair of layers gets one arrow.
  std::map<std::pair<std::size_t, std::size_t>, TSummary> pairs;
  for (const auto& link : network.Links) {
    if (!link || names.count(link->Source) == 0 || names.count(link->Dest) == 0) continue;
    TSummary& s = pairs[{names[link->Source].first, names[link->Dest].first}];
    // The first link counted for a pair sets both Low and High; later ones widen the range.
    s.Low = s.Count == 0 ? link->Weight : std::min(s.Low, link->Weight);
    s.High = s.Count == 0 ? link->Weight : std::max(s.High, link->Weight);
    s.Sum += link->Weight;
    ++s.Count;
  }
  for (const TLayer& layer : layers) {
    out << "  \"" << layer.Name << "\" [shape=box,label=\"" << layer.Name << "\\n"
        << layer.Nodes.size() << " nodes\"];\n";
  }
  // Every entry has a Count of at least 1, since an entry is only made for a link that is then
  // counted, so the mean never divides by zero.
  for (const auto& [key, s] : pairs) {
    out << "  \"" << layers[key.first].Name << "\" -> \"" << layers[key.second].Name
        << "\" [label=\"" << s.Count << " links\\nweights " << FormatShort(s.Low, 3) << " to "
        << FormatShort(s.High, 3) << "\\nmean " << FormatShort(s.Sum / static_cast<double>(s.Count), 3)
        << "\"];\n";
  }
}

}  // namespace

namespace {

// One CSV row per link of network: its layer names and node indices, and
// its weight written so that it reads back exactly.
void WeightRows(std::string& csv, const std::vector<TLayer>& layers, TCustomNeuroNetwork& network) {
  // Each node maps to its layer's name and its index within that layer, the columns of its CSV
  // row.
  std::map<const TCustomNeuroNode*, std::pair<std::string, std::size_t>> where;
  for (const TLayer& layer : layers) {
    for (std::size_t i = 0; i < layer.Nodes.size(); ++i) where[layer.Nodes[i]] = {layer.Name, i};
  }
  for (const auto& link : network.Links) {
    // A null link, or one whose ends are in no layer, gets no row.
    if (!link || where.count(link->Source) == 0 || where.count(link->Dest) == 0) continue;
    const auto& [fromLayer, from] = where[link->Source];
    const auto& [toLayer, to] = where[link->Dest];
    csv += CsvField(fromLayer) + "," + std::to_string(from) + "," + CsvField(toLayer) + "," + std::to_string(to) +
           "," + FormatNumber(link->Weight) + "\n";
  }
}

// Every link of every part, by its layers.
std::string LayerWeights(const TFileClass& row, TCustomNeuroNetwork& network) {
  std::string csv = "from_layer,from_node,to_layer,to_node,weight\n";
  // The row of the file's class supplies both the parts (one, or each network of a BAM system) and
  // each part's layers.
  for (const auto& [part, prefix] : row.Parts(network)) WeightRows(csv, row.Layers(*part, prefix), *part);
  return csv;
}

// A map node's weights are its position in the input space (either map).
std::string MapWeights(const TFileClass&, TCustomNeuroNetwork& network) {
  std::string csv = "row,column,input,weight\n";
  // The links run by row, column and input.
  const auto inputs = static_cast<std::size_t>(std::max(0, network.InputCount()));
  // Used only in the rows of the two map classes, so ViewMap finds a map here.
  const auto columns = static_cast<std::size_t>(ViewMap(network)->Shape().Columns);
  for (std::size_t k = 0; inputs > 0 && columns > 0 && k < network.Links.size(); ++k) {
    // With 2 inputs and 3 columns, link 7 belongs to node 3, which is row 1, column 0, input 1.
    const std::size_t node = k / inputs;
    csv += std::to_string(node / columns) + "," + std::to_string(node % columns) + "," +
           std::to_string(k % inputs) + "," + FormatNumber(network.Links[k]->Weight) + "\n";
  }
  return csv;
}

// --- Side files and answers ---

void CheckOutputCount(const std::string& networkFile, const TSideFile& side, std::size_t outputs) {
  // The network's outputs must equal the targets plus the label values: 2 targets and 3 label
  // values need 5 outputs.
  if (side.Targets.size() + side.LabelValues.size() != outputs) {
    throw TUserError(SideFileName(networkFile) + ": " + std::to_string(side.Targets.size()) + " targets and " +
                     std::to_string(side.LabelValues.size()) + " label values, but the network has " +
                     std::to_string(outputs) + " outputs");
  }
}

void CheckBackpropagationSide(const std::string& networkFile, const TSideFile& side, TCustomNeuroNetwork& network) {
  CheckOutputCount(networkFile, side, static_cast<std::size_t>(network.OutputCount()));
}

void CheckBamSide(const std::string& networkFile, const TSideFile& side, TCustomNeuroNetwork& network) {
  // A BAM's outputs are its output layer, so its size is what the side file's columns must add up
  // to.
  CheckOutputCount(networkFile, side,
                   static_cast<std::size_t>(static_cast<TBidirectionalAssociativeMemoryNetwork&>(network).OutputLayerSize));
}

// An Adaline's one output tells two label values apart, or answers targets.
void CheckAdalineSide(const std::string& networkFile, const TSideFile& side, TCustomNeuroNetwork&) {
  // A side file with no label values, answering targets, passes this check.
  if (!side.LabelValues.empty() && side.LabelValues.size() != 2) {
    throw TUserError(SideFileName(networkFile) + ": " + std::to_string(side.LabelValues.size()) +
                     " label values, but an Adaline tells two apart");
  }
}

void CheckSystemAnswers(TCustomNeuroNetwork& network) {
  // A system with no networks has nothing to recall, so it is refused before any answers are made.
  if (static_cast<TBidirectionalAssociativeMemorySystem&>(network).NetworkCount == 0) {
    throw TUserError("the BAM system holds no pairs to recall");
  }
}

// In the order of the classes' kind bytes (NetworkKind(), checked below).
constexpr TFileClass FileClasses[] = {
    {TNetworkClass::Adaline, TNetworkKind::Adaline, /*Grid*/ false, Itself, AdalineLayers, LayerWeights,
     CheckAdalineSide, nullptr},
    {TNetworkClass::Backpropagation, TNetworkKind::Backpropagation, /*Grid*/ false, Itself, BackpropagationLayers,
     LayerWeights, CheckBackpropagationSide, nullptr},
    {TNetworkClass::Map, TNetworkKind::Map, /*Grid*/ true, Itself, MapLayers, MapWeights, nullptr, nullptr},
    {TNetworkClass::BamNetwork, TNetworkKind::Bam, /*Grid*/ false, Itself, BamLayers, LayerWeights, CheckBamSide,
     nullptr},
    {TNetworkClass::BamSystem, TNetworkKind::Bam, /*Grid*/ false, SystemNetworks, BamLayers, LayerWeights,
     CheckBamSide, CheckSystemAnswers},
    {TNetworkClass::GridMap, TNetworkKind::Map, /*Grid*/ true, Itself, MapLayers, MapWeights, nullptr, nullptr},
};
// The table's row count, used by the order check and by the class lookup in LoadAnyFile.
constexpr std::size_t FileClassCount = std::size(FileClasses);

// True when each row's Class equals its index and the rows end exactly at Patterns, so a class's
// value can index the table directly.
constexpr bool InKindOrder() {
  for (std::size_t i = 0; i < FileClassCount; ++i) {
    if (static_cast<std::size_t>(FileClasses[i].Class) != i) return false;
  }
  return FileClassCount == static_cast<std::size_t>(TNetworkClass::Patterns);
}
// Checked when the program is compiled, so a row added out of order stops the build.
static_assert(InKindOrder());

}  // namespace

// Indexed directly, which the order check makes valid for each class before Patterns.
const TFileClass& FileClass(TNetworkClass networkClass) {
  return FileClasses[static_cast<std::size_t>(networkClass)];
}

const char* TLoadedFile::KindText() const {
  // A loaded file holds either a network or a pattern set; without a network it is a pattern file.
  return Network ? NetworkKindText(*Network) : "pattern file";
}

TLoadedFile LoadAnyFile(const std::string& file) {
  // Every class checks its counts against the bytes left, so a file of this
  // size never makes a loader allocate more than a few times its size.
  const std::string bytes = ReadFile(file, NetworkFileSizeLimit);
  // Any problem the library reports while reading the contents becomes a user error naming the
  // file.
  TFileContents contents = ReadFileContents(bytes);
  if (!contents.Problem.empty()) throw TUserError(file + ": " + contents.Problem);
  TLoadedFile loaded;
  loaded.File = file;
  loaded.Size = bytes.size();
  // The size and checksum of the exact bytes read are what the side file's pairing is compared
  // against.
  loaded.Checksum = ChecksumText(bytes);
  loaded.Network = std::move(contents.Network);
  loaded.Patterns = std::move(contents.Patterns);
  if (loaded.Network) {
    // The loader builds only the library's own classes, so the kind byte
    // names the class itself; the rows are in the order of the bytes.
    const auto row = static_cast<std::size_t>(loaded.Network->NetworkKind());
    // A kind byte beyond the table is refused rather than used as an index.
    if (row >= FileClassCount) throw TUserError(file + ": a network of a class this command does not know");
    loaded.NetworkClass = FileClasses[row].Class;
  }
  return loaded;
}

TLoadedFile LoadNetworkFile(const std::string& file) {
  TLoadedFile loaded = LoadAnyFile(file);
  // Pattern files load but are refused here, for the subcommands that need a network.
  if (!loaded.Network) throw TUserError(file + ": a pattern file, not a network file");
  return loaded;
}

std::string WeightsText(const TLoadedFile& loaded) {
  // The row is passed to its own Weights so that LayerWeights can ask the same row for the parts
  // and their layers.
  return loaded.Class().Weights(loaded.Class(), *loaded.Network);
}

std::string DotText(const TLoadedFile& loaded, std::size_t summaryLinks) {
  std::ostringstream out;
  // Left to right, with circles for nodes unless the summary draws boxes.
  out << "digraph lumivex {\n  rankdir=LR;\n  node [shape=circle];\n";
  const TFileClass& row = loaded.Class();
  for (const auto& [part, prefix] : row.Parts(*loaded.Network)) {
    DotNetwork(out, row.Layers(*part, prefix), *part, summaryLinks);
  }
  out << "}\n";
  return out.str();
}

// Each file is described on its own; a user error is reported and marks the status 1, and the
// remaining files are still read.
int Info(const TInfoOptions& options) {
  const std::vector<std::string>& files = options.Files;
  int status = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    try {
      std::string text;
      TSideFile side;
      // A name ending in ".json" is taken as a side file, and its network's name, without those
      // five characters, is what ReadSideFile is given.
      if (files[i].ends_with(".json")) {
        // A side file read on its own says what it is.
        if (!ReadSideFile(files[i].substr(0, files[i].size() - 5), side)) {
          throw TUserError(files[i] + ": cannot open the file");
        }
        text = SideFileInfoText(files[i], side, options.Json);
      } else {
        const TLoadedFile loaded = LoadAnyFile(files[i]);
        // Only a network file looks for a side file; a missing one leaves the info without a side
        // file block.
        const bool hasSide = loaded.Network && ReadPairedSideFile(files[i], loaded.Size, loaded.Checksum, side);
        text = InfoText(loaded, options.Json, hasSide ? &side : nullptr, SideFileName(files[i]));
      }
      std::fputs(text.c_str(), stdout);
      // A blank line separates the text blocks, none after the last; each JSON block already ends
      // its own line.
      if (!options.Json && i + 1 < files.size()) std::fputs("\n", stdout);
    } catch (const TUserError& error) {
      // stdout is flushed first so that the error appears after the text already printed.
      std::fflush(stdout);
      std::fprintf(stderr, "lumivex: %s\n", error.what());
      status = 1;
    }
  }
  return status;
}

int Dump(const TDumpOptions& options) {
  const TLoadedFile loaded = LoadNetworkFile(options.Network);
  // The library's own description of the network, written as it stands.
  const std::string text = loaded.Network->DescribeToString();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Dot(const TDotOptions& options) {
  // The input and output are declared and checked before anything is loaded or written.
  TFilePlan files;
  files.Input(options.Network, "network");
  files.Output(options.Output, "graph", true);
  files.Check();
  const TLoadedFile loaded = LoadNetworkFile(options.Network);
  WriteOutput(options.Output, DotText(loaded, static_cast<std::size_t>(options.SummaryLinks)));
  // When the graph goes to standard output, the note goes to standard error so that it does not
  // mix with the graph.
  std::fprintf(options.Output == "-" ? stderr : stdout, "wrote %s\n", options.Output.c_str());
  return 0;
}

int Weights(const TWeightsOptions& options) {
  TFilePlan files;
  files.Input(options.Network, "network");
  files.Output(options.Output, "weights", true);
  files.Check();
  // The network is loaded and its weights turned into CSV before the output is written.
  WriteOutput(options.Output, WeightsText(LoadNetworkFile(options.Network)));
  std::fprintf(options.Output == "-" ? stderr : stdout, "wrote %s\n", options.Output.c_str());
  return 0;
}

}  // namespace lumivex::cli

// NetworkFiles.h: the library's files loaded as whatever they hold (the
// library's any-file loader decides the network class; a pattern set
// otherwise), one row per network class of what the command does with it,
// and the read-only subcommands that describe them (info, dump, dot).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dataset.h"
#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex::cli {

// The library class a loaded file's network is (the nearest one it derives
// from), in the order of their kind bytes (NetworkKind()); Patterns for a
// pattern file.
enum class TNetworkClass { Adaline, Backpropagation, Map, BamNetwork, BamSystem, GridMap, Patterns };

// A layer of a network as dot and weights name it, with its nodes in order.
struct TLayer {
  std::string Name;
  std::vector<TCustomNeuroNode*> Nodes;
};

// What the command does differently for each network class the library's
// any-file reader loads (NeuroFiles.h), one row per class (the way Kinds.h
// keeps one row per kind the command trains). The rows know the classes;
// the subcommands ask them instead of testing the file's class.
struct TFileClass {
  TNetworkClass Class;
  TNetworkKind Kind;  // the kind whose run rows answer for the class (a BAM system recalls as the BAM)
  bool Grid;          // nodes on a grid, which map draws

  // The networks dot and weights show, each with the prefix of its layers'
  // names: the network itself, or each network of a BAM system.
  std::vector<std::pair<TCustomNeuroNetwork*, std::string>> (*Parts)(TCustomNeuroNetwork& network);
  // The layers of one part, in the order its links run.
  std::vector<TLayer> (*Layers)(TCustomNeuroNetwork& part, const std::string& prefix);
  // The weights subcommand's CSV of the network, header included.
  std::string (*Weights)(const TFileClass& row, TCustomNeuroNetwork& network);
  // TUserError "SIDE: ..." when a side file's targets and label values do
  // not fit the network's outputs (edited by hand, say); null where any do.
  void (*CheckSideOutputs)(const std::string& networkFile, const TSideFile& side, TCustomNeuroNetwork& network);
  // TUserError when the network has nothing to answer a row with; null
  // where it always has.
  void (*CheckAnswers)(TCustomNeuroNetwork& network);
};

// The row of a network class (not Patterns).
const TFileClass& FileClass(TNetworkClass networkClass);

// A loaded file. Exactly one of Network and Patterns is set; NetworkClass names the
// network's class (the nearest library class it is) or Patterns.
struct TLoadedFile {
  std::string File;
  TNetworkClass NetworkClass = TNetworkClass::Patterns;
  std::uint64_t Size = 0;
  std::string Checksum;  // ChecksumText of the file's bytes
  std::unique_ptr<TCustomNeuroNetwork> Network;
  std::unique_ptr<TNeuroPatterns> Patterns;

  // "backpropagation network", "pattern file", ...
  const char* KindText() const;
  // The row of the network's class (Network is set).
  const TFileClass& Class() const { return FileClass(NetworkClass); }
};

// Loads a file: a network of any of the library's classes, else a pattern
// set read to its last byte (ReadFileContents). A file that is neither
// raises TUserError "FILE: " and the library's words for why: empty,
// truncated at byte N, bytes after a whole record, or not a Lumivex file.
TLoadedFile LoadAnyFile(const std::string& file);
// A network file only: a pattern file raises TUserError "FILE: a pattern
// file, not a network file".
TLoadedFile LoadNetworkFile(const std::string& file);

// The info text (or JSON object text with json) of a loaded file; with
// side (the network's side file, named sideName), what it holds too: the
// columns, label values, scaling and the record of the training.
std::string InfoText(const TLoadedFile& loaded, bool json, const TSideFile* side = nullptr,
                     const std::string& sideName = {});
// The info of a side file read on its own: what it is and for which network.
std::string SideFileInfoText(const std::string& file, const TSideFile& side, bool json);
// Every weight of the network as CSV: from_layer, from_node, to_layer,
// to_node, weight (layers named as dot names them: input, middle 1, output,
// bias); for a map, row, column, input, weight.
std::string WeightsText(const TLoadedFile& loaded);
// The network's Graphviz graph; networks of more than summaryLinks links
// are drawn one box per layer.
std::string DotText(const TLoadedFile& loaded, std::size_t summaryLinks);

}  // namespace lumivex::cli

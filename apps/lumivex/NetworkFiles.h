// NetworkFiles.h: the library's files loaded as whatever they hold (the
// library's any-file loader decides the network class; a pattern set
// otherwise), and the read-only subcommands that describe them (info, dump,
// dot).
#pragma once

#include <memory>
#include <string>

#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex::cli {

enum class TFileKind { Adaline, Backpropagation, Map, BamNetwork, BamSystem, Patterns };

// A loaded file. Exactly one of Network and Patterns is set; Kind names the
// network's class (the nearest library class it is) or Patterns.
struct TLoadedFile {
  std::string File;
  TFileKind Kind = TFileKind::Patterns;
  std::uint64_t Size = 0;
  std::string Checksum;  // ChecksumText of the file's bytes
  std::unique_ptr<TCustomNeuroNetwork> Network;
  std::unique_ptr<TNeuroPatterns> Patterns;

  // "backpropagation network", "pattern file", ...
  const char* KindText() const;
};

// Loads a file: a network of any of the library's classes, else a pattern
// set read to its last byte (ReadFileContents). A file that is neither
// raises TUserError "FILE: " and the library's words for why: empty,
// truncated at byte N, bytes after a whole record, or not a Lumivex file.
TLoadedFile LoadAnyFile(const std::string& file);
// A network file only: a pattern file raises TUserError "FILE: a pattern
// file, not a network file".
TLoadedFile LoadNetworkFile(const std::string& file);

struct TSideFile;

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

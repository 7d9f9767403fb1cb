// NetworkFiles.h: recognising the library's files by their leading fields,
// loading them with the matching class, and the read-only subcommands that
// describe them (info, dump, dot).
#pragma once

#include <memory>
#include <string>

#include "NeuroAdaline.h"
#include "NeuroPattern.h"

namespace lumivex::cli {

enum class TFileKind { Adaline, Backpropagation, Map, BamNetwork, BamSystem, Patterns };

// A file loaded by the class its leading fields name. Exactly one of
// Network and Patterns is set.
struct TLoadedFile {
  std::string File;
  TFileKind Kind = TFileKind::Adaline;
  std::uint64_t Size = 0;
  std::unique_ptr<TAdalineNetwork> Network;
  std::unique_ptr<TNeuroPatterns> Patterns;
};

// Recognises and loads a file. A file no class loads whole raises
// TUserError "FILE: " and the loader's message of the class its leading
// fields point to ("Cannot load data. Invalid format." when none does).
TLoadedFile LoadAnyFile(const std::string& file);
// A network file only (pattern files are refused).
TLoadedFile LoadNetworkFile(const std::string& file);

// "backpropagation network", "pattern file", ...
const char* FileKindText(TFileKind kind);

// The info text (or JSON object text with json) of a loaded file.
std::string InfoText(const TLoadedFile& loaded, bool json);
// The network's Graphviz graph; networks of more than summaryLinks links
// are drawn one box per layer.
std::string DotText(const TLoadedFile& loaded, std::size_t summaryLinks);

}  // namespace lumivex::cli

/// \file
/// NeuroFiles: a network file of any of the library's classes, loaded as the
/// class that wrote it. The classes decide themselves: each one's own loader
/// is tried on the bytes; nothing is guessed from byte offsets. Pattern files
/// are not network files and are left to TNeuroPatterns.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// None of its own. Loading calls each candidate class's LoadFromStream on a
/// fresh object of that class, in the order CreateAnyNetworkFromBytes
/// lists; the facts call the network's virtual counts and nodes (InputCount,
/// OutputCount, OutputNode). A subclass of a library class loads as that
/// library class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex {

/// The size CreateAnyNetworkFromFile reads at most unless told otherwise.
inline constexpr std::uint64_t NetworkFileSizeLimit = std::uint64_t{1} << 30;

/// The network whose record the bytes hold, as its own class. The classes'
/// loaders are tried in this order, and the first that reads the bytes
/// without error and ends exactly at their end gives the network:
///   TGridMapNetwork, TBidirectionalAssociativeMemorySystem,
///   TBidirectionalAssociativeMemoryNetwork, TSelfOrganizingNetwork,
///   TBackpropagationNetwork, TAdalineNetwork
/// (records that wrap more fields of their own first; the Adaline record,
/// which every other one wraps, last). Raises ENeuroException "Cannot load
/// data. Invalid format." when none does. Each try builds objects as that
/// class's loader does (new links draw their starting weights and every new
/// object its identifier before the record overwrites them); a try that
/// fails frees them and puts the random generator and the three identifier
/// counters back where they were. So the load moves them exactly as the
/// loader of the class that reads the bytes would (CreateNetworkFromStream
/// of that class), and bytes that no class reads move them not at all. A
/// generator or counter drawn from on another thread during the call is put
/// back too: read files where no other thread builds objects or draws
/// numbers, if those must never repeat. The returned network's ClassName()
/// names its class.
std::unique_ptr<TCustomNeuroNetwork> CreateAnyNetworkFromBytes(std::string_view bytes);

/// CreateAnyNetworkFromBytes on the whole content of the named file.
/// Raises EFOpenError "Cannot open file NAME" when the file cannot be opened
/// (missing, a folder, being saved), EStreamError "File NAME is larger than
/// LIMIT bytes." past sizeLimit, and ENeuroException "Cannot load network
/// file NAME: the file is empty." or "Cannot load network file NAME: no
/// network class reads the whole file." for a file that holds no network
/// record (a pattern file, a truncated or damaged network file, bytes of any
/// other kind).
std::unique_ptr<TCustomNeuroNetwork> CreateAnyNetworkFromFile(
    const std::string& name, std::uint64_t sizeLimit = NetworkFileSizeLimit);

/// The network's kind in words: "grid map", "BAM system", "BAM network",
/// "self-organizing map", "backpropagation network", "Adaline network", by the nearest library
/// class it derives from; "network" for a class outside those.
const char* NetworkKindText(const TCustomNeuroNetwork& network);

/// The pattern set the bytes hold, read to their last byte. Raises what
/// TNeuroPatterns::LoadFromStream raises (EReadError for bytes cut short),
/// and ENeuroException "Cannot load data. Invalid format." when bytes are
/// left after the set.
std::unique_ptr<TNeuroPatterns> CreatePatternsFromBytes(std::string_view bytes);

/// What the bytes of a file hold: exactly one of the three is set.
struct TFileContents {
  /// The network, when a network class reads the whole bytes (as
  /// CreateAnyNetworkFromBytes).
  std::unique_ptr<TCustomNeuroNetwork> Network;
  /// Otherwise the pattern set, when one reads the whole bytes.
  std::unique_ptr<TNeuroPatterns> Patterns;
  /// Otherwise why neither does, in words that follow a file's name:
  ///   "the file is empty";
  ///   "N bytes follow a KIND record that ends at byte E (two files run
  ///   together, or one damaged)" ("1 byte follows" for one);
  ///   "truncated at byte N (a KIND record that needs more bytes than the
  ///   file holds)": a network class whose kind byte matched, or a pattern set
  ///   whose counts are plausible, ran out of bytes (a file cut short, or a
  ///   count damaged);
  ///   "not a Lumivex file, or a damaged one (no network class and no
  ///   pattern set reads it)".
  /// KIND is a NetworkKindText or "pattern set"; N the file's size.
  std::string Problem;
};

/// Reads the bytes as a network file, else as a pattern file, and says why
/// when they are neither. Raises nothing for bytes of any kind. Moves the
/// generator and the identifier counters as CreateAnyNetworkFromBytes does:
/// only as far as the network or pattern set it returns takes them (a
/// pattern set's loader draws one pattern identifier for each pattern), not
/// at all when it returns a Problem.
TFileContents ReadFileContents(std::string_view bytes);

/// One fact about what a file holds, for people and for programs that
/// describe files: a name and a value of one of these types.
using TFileFactValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::int64_t>,
                                    std::vector<double>>;
/// One named fact.
struct TFileFact {
  /// The fact's name, in camel case ("learningRate").
  std::string Name;
  /// The fact's value.
  TFileFactValue Value;
};

/// The facts of a network, in this order: "class" (its ClassName), then by
/// kind
///   Adaline:         "inputs", "outputs" (1), "learningRate"
///   backpropagation: "layers" (every layer's size), "inputs", "outputs",
///                    "learningRate" and "momentum" (the first output node's,
///                    when it is a backpropagation output node)
///   map:             "inputs", "grid" (rows, columns), "mapNodes",
///                    "learningRate" (initial, final), "radius", "period",
///                    "epochs"
///   grid map:        "inputs", "grid" (rows, columns), "mapNodes",
///                    "topology" ("rectangular", "hexagonal"), "toroidal",
///                    "gridDistance" ("steps", "centres"), "neighbourhood"
///                    ("bubble", "gaussian", "cut-gaussian", "mexican-hat"),
///                    "mode" ("online", "batch"), "shuffle",
///                    "drawWithReplacement", "learningRate" (start, end),
///                    "rateSchedule" ("linear", "exponential",
///                    "inverse-time"), "radius" (start, end),
///                    "radiusSchedule", "halfRadiusBelowOne", "epochs"
///   BAM network:     "inputs", "outputs"; a BAM system also "networks"
/// and last "nodes" and "links" (the network's counts). Reading the facts of
/// a backpropagation network commits a running trainer (its operations do).
std::vector<TFileFact> NetworkFacts(TCustomNeuroNetwork& network);

/// The facts of a pattern set: "class" ("TNeuroPatterns"), "patterns", and
/// when it holds any, the first pattern's "inputs" and "outputs" and whether
/// every pattern has that size ("uniform").
std::vector<TFileFact> PatternSetFacts(const TNeuroPatterns& patterns);

}  // namespace lumivex

#include "NeuroFiles.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroGridMap.h"
#include "NeuroProcessState.h"
#include "NeuroSON.h"
#include "PlatformFiles.h"
#include "PlatformStreams.h"

namespace lumivex {

namespace {

// Reads bytes the caller keeps alive, so that the tries share one copy, and
// keeps what the record's loader says it recognised (NeuroCustom.h).
class TByteViewStream : public TStream, public detail::TRecordWitness {
 public:
  explicit TByteViewStream(std::string_view bytes) : Bytes(bytes) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t done = std::min(count, Bytes.size() - Pos);
    if (done != 0) std::memcpy(buffer, Bytes.data() + Pos, done);
    Pos += done;
    return done;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Remaining() const override { return static_cast<std::int64_t>(Bytes.size() - Pos); }
  void KindByteRight() override { KindByteWasRight = true; }
  void CountRefusedBeforeKindByte(std::uint8_t kindByte) override {
    KindByteFollowedCount = KindByteFollowedCount ||
                            (Pos < Bytes.size() && static_cast<std::uint8_t>(Bytes[Pos]) == kindByte);
  }

  std::size_t Position() const { return Pos; }
  // A loader read its kind byte, and it was right.
  bool HasReadKindByte() const { return KindByteWasRight; }
  // A loader refused a count with its kind byte next.
  bool KindByteNextToRefusedCount() const { return KindByteFollowedCount; }

 private:
  std::string_view Bytes;
  std::size_t Pos = 0;
  bool KindByteWasRight = false;
  bool KindByteFollowedCount = false;
};

using TLoader = std::unique_ptr<TCustomNeuroNetwork> (*)(TStream&);

template <typename Net>
std::unique_ptr<TCustomNeuroNetwork> LoadAs(TStream& stream) {
  return CreateNetworkFromStream<Net>(stream);
}

template <typename Net>
bool IsA(const TCustomNeuroNetwork& network) {
  return dynamic_cast<const Net*>(&network) != nullptr;
}

// A library class: its loader, its test and its kind in words.
struct TNetworkClass {
  TLoader Load;
  bool (*Is)(const TCustomNeuroNetwork&);
  const char* KindText;
};

template <typename Net>
constexpr TNetworkClass ClassOf(const char* kindText) {
  return {LoadAs<Net>, IsA<Net>, kindText};
}

// The order the header documents: the system derives from the BAM network
// and every class from the Adaline, so the most derived come first.
constexpr TNetworkClass Classes[] = {
    ClassOf<TGridMapNetwork>("grid map"),
    ClassOf<TBidirectionalAssociativeMemorySystem>("BAM system"),
    ClassOf<TBidirectionalAssociativeMemoryNetwork>("BAM network"),
    ClassOf<TSelfOrganizingNetwork>("self-organizing map"),
    ClassOf<TBackpropagationNetwork>("backpropagation network"),
    ClassOf<TAdalineNetwork>("Adaline network"),
};

// How far one class's loader got with the bytes, and what it recognised as
// its own on the way, for telling a file cut short or followed by more bytes
// from one of another kind.
struct TLoadTry {
  std::unique_ptr<TCustomNeuroNetwork> Network;  // a whole record, maybe with bytes after it
  bool ReadRecord = false;                       // the same, kept once a failed try frees Network
  std::size_t End = 0;                           // where the record or the try ended
  bool RanOut = false;                           // the record needs more bytes than there are
  bool ReadKindByte = false;                     // the class read its kind byte, and it was right
  bool KindByteNext = false;                     // the class refused a count, its kind byte next
};

TLoadTry TryClass(const TNetworkClass& networkClass, std::string_view bytes) {
  TByteViewStream stream(bytes);
  TLoadTry result;
  try {
    result.Network = networkClass.Load(stream);
    result.ReadRecord = true;
  } catch (const EReadError&) {
    result.RanOut = true;
  } catch (const Exception&) {
    // A field this class cannot hold: not its record.
  }
  result.End = stream.Position();
  result.ReadKindByte = stream.HasReadKindByte();
  result.KindByteNext = stream.KindByteNextToRefusedCount();
  return result;
}

// The network the bytes hold, or null when no class reads them whole.
// tries, when given, keeps each failed try, to say later what went wrong.
// A failed try builds and draws as a failed load does; its objects are freed
// and the generator and the identifier counters put back, so only the class
// that reads the bytes moves them, exactly as its own loader would.
std::unique_ptr<TCustomNeuroNetwork> TryEveryClass(std::string_view bytes, std::vector<TLoadTry>* tries = nullptr) {
  for (const TNetworkClass& networkClass : Classes) {
    detail::TProcessStateRewind rewind;
    TLoadTry result = TryClass(networkClass, bytes);
    // A record followed by more bytes is not this class's file.
    if (result.Network && result.End == bytes.size()) {
      rewind.Keep();
      return std::move(result.Network);
    }
    result.Network.reset();
    if (tries) tries->push_back(std::move(result));
  }
  return nullptr;
}

std::string ByteCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Whether a pattern set that ran out of bytes starts as one would: a count
// and the first pattern's sizes that a set of this library could hold. Text
// and other files read as counts give numbers far beyond these.
bool LooksLikePatternSet(std::string_view bytes) {
  constexpr std::int64_t Plausible = std::int64_t{1} << 24;
  for (std::size_t field = 0; field < 3 && 4 * field + 4 <= bytes.size(); ++field) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + 4 * field, 4);
    if (value < (field == 0 ? 1 : 0) || value > Plausible) return false;
  }
  return bytes.size() >= 4;
}

// "a" or "an" before a kind in words.
std::string WithArticle(const char* kind) {
  return std::string(kind[0] == 'A' ? "an " : "a ") + kind;
}

// Why no class reads the bytes whole, from every network class's try (in
// the order of Classes) and where a pattern set ran out of bytes, if it did.
std::string ProblemOf(std::string_view bytes, const std::vector<TLoadTry>& tries,
                      std::optional<std::size_t> patternsRanOutAt) {
  for (std::size_t i = 0; i < tries.size(); ++i) {
    if (tries[i].ReadRecord) {
      const std::size_t extra = bytes.size() - tries[i].End;
      return ByteCount(extra) + (extra == 1 ? " follows " : " follow ") + WithArticle(Classes[i].KindText) +
             " record that ends at byte " + std::to_string(tries[i].End) + " (two files run together, or one damaged)";
    }
  }
  // A file cut short, or one whose count is damaged. The surest sign first:
  // a class that read its own kind byte; then a pattern set whose counts are
  // plausible; then a map whose kind byte follows the count it refused. Of
  // equal signs, the one that read furthest before running out.
  enum TSign { None, KindByteNext, PlausibleCounts, KindByteRead };
  const char* truncated = nullptr;
  TSign strongest = None;
  std::size_t furthest = 0;
  const auto consider = [&](const char* kind, TSign sign, std::size_t end) {
    if (sign > strongest || (sign == strongest && end > furthest)) {
      truncated = kind;
      strongest = sign;
      furthest = end;
    }
  };
  for (std::size_t i = 0; i < tries.size(); ++i) {
    const TLoadTry& result = tries[i];
    if (!result.RanOut) continue;
    if (result.ReadKindByte) consider(Classes[i].KindText, KindByteRead, result.End);
    if (result.KindByteNext) consider(Classes[i].KindText, KindByteNext, result.End);
  }
  if (patternsRanOutAt && LooksLikePatternSet(bytes)) consider("pattern set", PlausibleCounts, *patternsRanOutAt);
  if (truncated) {
    return "truncated at byte " + std::to_string(bytes.size()) + " (" + WithArticle(truncated) +
           " record that needs more bytes than the file holds)";
  }
  return "not a Lumivex file, or a damaged one (no network class and no pattern set reads it)";
}

}  // namespace

std::unique_ptr<TCustomNeuroNetwork> CreateAnyNetworkFromBytes(std::string_view bytes) {
  auto network = TryEveryClass(bytes);
  if (!network) throw ENeuroException(InvalidFormatMessage);
  return network;
}

std::unique_ptr<TCustomNeuroNetwork> CreateAnyNetworkFromFile(const std::string& name,
                                                              std::uint64_t sizeLimit) {
  const std::string bytes = LoadFileBytes(name, sizeLimit);
  if (bytes.empty()) throw ENeuroException("Cannot load network file " + name + ": the file is empty.");
  auto network = TryEveryClass(bytes);
  if (!network) {
    throw ENeuroException("Cannot load network file " + name +
                          ": no network class reads the whole file.");
  }
  return network;
}

const char* NetworkKindText(const TCustomNeuroNetwork& network) {
  for (const TNetworkClass& networkClass : Classes) {
    if (networkClass.Is(network)) return networkClass.KindText;
  }
  return "network";
}

std::unique_ptr<TNeuroPatterns> CreatePatternsFromBytes(std::string_view bytes) {
  auto patterns = std::make_unique<TNeuroPatterns>();
  TByteViewStream stream(bytes);
  patterns->LoadFromStream(stream);
  if (stream.Remaining() != 0) throw ENeuroException(InvalidFormatMessage);
  return patterns;
}

TFileContents ReadFileContents(std::string_view bytes) {
  TFileContents contents;
  if (bytes.empty()) {
    contents.Problem = "the file is empty";
    return contents;
  }
  std::vector<TLoadTry> tries;
  contents.Network = TryEveryClass(bytes, &tries);
  if (contents.Network) return contents;
  std::optional<std::size_t> patternsRanOutAt;
  {
    // As for a network class, a pattern set that does not read the bytes
    // whole leaves the pattern counter where it was.
    detail::TProcessStateRewind rewind;
    auto patterns = std::make_unique<TNeuroPatterns>();
    TByteViewStream stream(bytes);
    try {
      patterns->LoadFromStream(stream);
      if (stream.Remaining() == 0) {
        rewind.Keep();
        contents.Patterns = std::move(patterns);
        return contents;
      }
    } catch (const EReadError&) {
      patternsRanOutAt = stream.Position();
    } catch (const Exception&) {
      // A field no pattern set holds: not one cut short.
    }
  }
  contents.Problem = ProblemOf(bytes, tries, patternsRanOutAt);
  return contents;
}

namespace {

template <typename Int>
std::vector<std::int64_t> Widened(const Int* first, const Int* last) {
  return std::vector<std::int64_t>(first, last);
}

void AddKindFacts(TCustomNeuroNetwork& network, std::vector<TFileFact>& facts) {
  auto add = [&facts](const char* name, TFileFactValue value) { facts.push_back({name, std::move(value)}); };
  // The most derived class first, as NetworkKindText.
  if (auto* bam = dynamic_cast<TBidirectionalAssociativeMemoryNetwork*>(&network)) {
    add("inputs", std::int64_t{bam->InputLayerSize});
    add("outputs", std::int64_t{bam->OutputLayerSize});
    if (auto* system = dynamic_cast<TBidirectionalAssociativeMemorySystem*>(&network))
      add("networks", std::int64_t{system->NetworkCount});
    return;
  }
  if (auto* grid = dynamic_cast<TGridMapNetwork*>(&network)) {
    const TGridMapSettings& s = grid->Settings();
    add("inputs", std::int64_t{grid->InputCount()});
    add("grid", std::vector<std::int64_t>{s.Rows, s.Columns});
    add("mapNodes", std::int64_t{s.Rows} * s.Columns);
    add("topology", std::string(s.Topology == TGridTopology::Hexagonal ? "hexagonal" : "rectangular"));
    add("toroidal", s.Toroidal);
    add("gridDistance", std::string(s.GridDistance == TMapGridDistance::Centres ? "centres" : "steps"));
    static constexpr const char* Neighbourhoods[] = {"bubble", "gaussian", "cut-gaussian", "mexican-hat"};
    add("neighbourhood", std::string(Neighbourhoods[static_cast<std::size_t>(s.Neighbourhood) % 4]));
    add("mode", std::string(s.Mode == TMapTrainingMode::Batch ? "batch" : "online"));
    add("shuffle", s.Shuffle);
    add("drawWithReplacement", s.DrawWithReplacement);
    static constexpr const char* Shapes[] = {"linear", "exponential", "inverse-time"};
    add("learningRate", std::vector<double>{s.Rate.Start, s.Rate.End});
    add("rateSchedule", std::string(Shapes[static_cast<std::size_t>(s.Rate.Shape) % 3]));
    add("radius", std::vector<double>{s.Radius.Start, s.Radius.End});
    add("radiusSchedule", std::string(Shapes[static_cast<std::size_t>(s.Radius.Shape) % 3]));
    add("halfRadiusBelowOne", s.HalfRadiusBelowOne);
    add("epochs", std::int64_t{s.EpochCount});
    return;
  }
  if (auto* map = dynamic_cast<TSelfOrganizingNetwork*>(&network)) {
    add("inputs", std::int64_t{map->InputCount()});
    add("grid", std::vector<std::int64_t>{map->Rows, map->Columns});
    add("mapNodes", std::int64_t{map->Rows} * map->Columns);
    add("learningRate", std::vector<double>{map->InitialLearningRate, map->FinalLearningRate});
    add("radius", std::int64_t{map->InitialNeighborhood});
    add("period", std::int64_t{map->NeighborhoodPeriod});
    add("epochs", std::int64_t{map->EpochCount});
    return;
  }
  if (auto* bp = dynamic_cast<TBackpropagationNetwork*>(&network)) {
    add("layers", Widened(bp->Layers.data(), bp->Layers.data() + bp->LayerCount));
    add("inputs", std::int64_t{bp->InputCount()});
    add("outputs", std::int64_t{bp->OutputCount()});
    // The rates live in the nodes; every node the network builds has the same.
    if (bp->OutputCount() > 0) {
      if (auto* node = dynamic_cast<TBackpropagationOutputNode*>(bp->OutputNode(0))) {
        add("learningRate", node->LearningRate);
        add("momentum", node->Momentum);
      }
    }
    return;
  }
  if (auto* adaline = dynamic_cast<TAdalineNetwork*>(&network)) {
    add("inputs", std::int64_t{adaline->InputCount()});
    add("outputs", std::int64_t{1});
    add("learningRate", adaline->LearningRate);
  }
}

}  // namespace

std::vector<TFileFact> NetworkFacts(TCustomNeuroNetwork& network) {
  std::vector<TFileFact> facts{{"class", std::string(network.ClassName())}};
  AddKindFacts(network, facts);
  facts.push_back({"nodes", std::int64_t{network.NodeCount}});
  facts.push_back({"links", std::int64_t{network.LinkCount}});
  return facts;
}

std::vector<TFileFact> PatternSetFacts(const TNeuroPatterns& patterns) {
  std::vector<TFileFact> facts{{"class", std::string("TNeuroPatterns")},
                               {"patterns", std::int64_t{patterns.Count()}}};
  if (patterns.Count() > 0) {
    const TNeuroPattern& first = *patterns.Pattern(0);
    bool uniform = true;
    for (std::int32_t p = 1; p < patterns.Count(); ++p) {
      uniform = uniform && patterns.Pattern(p)->InputCount() == first.InputCount() &&
                patterns.Pattern(p)->OutputCount() == first.OutputCount();
    }
    facts.push_back({"inputs", std::int64_t{first.InputCount()}});
    facts.push_back({"outputs", std::int64_t{first.OutputCount()}});
    facts.push_back({"uniform", uniform});
  }
  return facts;
}

}  // namespace lumivex

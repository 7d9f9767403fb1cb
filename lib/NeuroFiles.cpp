#include "NeuroFiles.h"

#include <algorithm>
#include <cstring>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "PlatformFiles.h"
#include "PlatformStreams.h"

namespace lumivex {

namespace {

// Reads bytes the caller keeps alive, so that the tries share one copy.
class TByteViewStream : public TStream {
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

 private:
  std::string_view Bytes;
  std::size_t Pos = 0;
};

using TLoader = std::unique_ptr<TCustomNeuroNetwork> (*)(TStream&);

template <typename Net>
std::unique_ptr<TCustomNeuroNetwork> LoadAs(TStream& stream) {
  return CreateNetworkFromStream<Net>(stream);
}

// The order the header documents.
constexpr TLoader Loaders[] = {
    LoadAs<TBidirectionalAssociativeMemorySystem>,
    LoadAs<TBidirectionalAssociativeMemoryNetwork>,
    LoadAs<TSelfOrganizingNetwork>,
    LoadAs<TBackpropagationNetwork>,
    LoadAs<TAdalineNetwork>,
};

// The network the bytes hold, or null when no class reads them whole.
std::unique_ptr<TCustomNeuroNetwork> TryEveryClass(std::string_view bytes) {
  for (const TLoader load : Loaders) {
    TByteViewStream stream(bytes);
    try {
      auto network = load(stream);
      // A record followed by more bytes is not this class's file.
      if (stream.Remaining() == 0) return network;
    } catch (const Exception&) {
      // Not this class's record: the next class tries.
    }
  }
  return nullptr;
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
  // The system derives from the BAM network and every class from the
  // Adaline: the most derived first.
  if (dynamic_cast<const TBidirectionalAssociativeMemorySystem*>(&network)) return "BAM system";
  if (dynamic_cast<const TBidirectionalAssociativeMemoryNetwork*>(&network)) return "BAM network";
  if (dynamic_cast<const TSelfOrganizingNetwork*>(&network)) return "self-organizing map";
  if (dynamic_cast<const TBackpropagationNetwork*>(&network)) return "backpropagation network";
  if (dynamic_cast<const TAdalineNetwork*>(&network)) return "Adaline network";
  return "network";
}

std::unique_ptr<TNeuroPatterns> CreatePatternsFromBytes(std::string_view bytes) {
  auto patterns = std::make_unique<TNeuroPatterns>();
  TByteViewStream stream(bytes);
  patterns->LoadFromStream(stream);
  if (stream.Remaining() != 0) throw ENeuroException(InvalidFormatMessage);
  return patterns;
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

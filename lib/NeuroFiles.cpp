#include "NeuroFiles.h"

#include <algorithm>
#include <cstring>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "PlatformFiles.h"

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

}  // namespace lumivex

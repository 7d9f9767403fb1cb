#include "FuzzLoad.h"
#include "NeuroBAM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TBidirectionalAssociativeMemoryNetwork>(2, 3);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network =
        lumivex::CreateNetworkFromStream<lumivex::TBidirectionalAssociativeMemoryNetwork>(stream);
    // Recall with whatever weights the file held must end.
    network->Compute();
    network->GetError();
    return network;
  });
}

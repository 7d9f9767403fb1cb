#include "FuzzLoad.h"
#include "NeuroBAM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TBidirectionalAssociativeMemorySystem>(4, 4);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto system =
        lumivex::CreateNetworkFromStream<lumivex::TBidirectionalAssociativeMemorySystem>(stream);
    system->Compute();
    if (system->OutputCount() > 0 && system->NetworkCount > 0) system->GetOutputValue(0);
    return system;
  });
}

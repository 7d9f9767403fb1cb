#include "FuzzLoad.h"
#include "NeuroAdaline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TAdalineNetwork>(3, 0.5);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network = lumivex::CreateNetworkFromStream<lumivex::TAdalineNetwork>(stream);
    network->DescribeToString();
    return network;
  });
}

#include "FuzzLoad.h"
#include "NeuroAdaline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network = lumivex::CreateNetworkFromStream<lumivex::TAdalineNetwork>(stream);
    network->DescribeToString();
    return network;
  });
}

#include "FuzzLoad.h"
#include "NeuroSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network = lumivex::TSelfOrganizingNetwork::CreateFromStream(stream);
    // A loaded map must also answer a query and describe itself.
    network->Compute();
    network->DescribeToString();
    return network;
  });
}

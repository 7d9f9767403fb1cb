#include "FuzzLoad.h"
#include "NeuroSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TSelfOrganizingNetwork>(1, 2, 2, 0.5, 0.1, 1, 2, 3);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network = lumivex::TSelfOrganizingNetwork::CreateFromStream(stream);
    // A loaded map must also answer a query and describe itself.
    network->Compute();
    network->DescribeToString();
    return network;
  });
}

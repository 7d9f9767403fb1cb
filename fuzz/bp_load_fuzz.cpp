#include "FuzzLoad.h"
#include "NeuroBP.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TBackpropagationNetwork>(
        3, 0.5, 0.6, std::initializer_list<std::int32_t>{2, 2, 1});
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto network = lumivex::CreateNetworkFromStream<lumivex::TBackpropagationNetwork>(stream);
    network->DescribeToString();
    // The rebuilt topology must hold up under use: one pass forward and one
    // epoch of training on a pattern of the network's shape.
    network->Compute();
    lumivex::TNeuroPatterns patterns(1, network->InputCount(), network->OutputCount());
    network->TrainBounded(&patterns, 1);
    return network;
  });
}

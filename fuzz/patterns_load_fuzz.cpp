#include "FuzzLoad.h"
#include "NeuroPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over an object in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    return std::make_unique<lumivex::TNeuroPatterns>(2, 1, 1);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto patterns = std::make_unique<lumivex::TNeuroPatterns>();
    patterns->LoadFromStream(stream);
    return patterns;
  });
}

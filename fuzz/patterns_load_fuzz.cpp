#include "FuzzLoad.h"
#include "NeuroPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto patterns = std::make_unique<lumivex::TNeuroPatterns>();
    patterns->LoadFromStream(stream);
    return patterns;
  });
}

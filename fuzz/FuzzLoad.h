// Shared body of the loader fuzz targets: whatever the bytes, loading ends
// in a loaded object or one of the library's own errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "NeuroCustom.h"
#include "PlatformStreams.h"

namespace lumivex::fuzzing {

template <typename Load>
int LoadAndSave(const std::uint8_t* data, std::size_t size, Load load) {
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    auto loaded = load(stream);
    // A loaded object must save and describe itself without trouble.
    TMemoryStream again;
    loaded->SaveToStream(again);
  } catch (const Exception&) {
    // The described errors are the expected end of most inputs.
  }
  return 0;
}

}  // namespace lumivex::fuzzing

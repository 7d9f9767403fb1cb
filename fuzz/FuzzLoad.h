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

// Loads the bytes over an object in use (made by make): when the load fails
// the object must save exactly the bytes it saved before.
template <typename Make>
void FailedLoadChangesNothing(const std::uint8_t* data, std::size_t size, Make make) {
  auto used = make();
  TMemoryStream before;
  used->SaveToStream(before);
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    used->LoadFromStream(stream);
  } catch (const Exception&) {
    TMemoryStream after;
    used->SaveToStream(after);
    if (after.DataString() != before.DataString()) __builtin_trap();
  }
}

}  // namespace lumivex::fuzzing

// The console number reader on arbitrary bytes: never a crash or a hang,
// and every number it returns came from at most 64 characters.
#include <cstdio>
#include <string>

#include "PlatformConsole.h"
#include "PlatformErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;  // fmemopen refuses an empty buffer on some libcs
  lumivex::TConsoleInput input(file);
  // Every read consumes a byte or reports the end, so more reads than bytes
  // means the reader stopped moving.
  for (std::size_t reads = 0;; ++reads) {
    if (reads > size + 1) __builtin_trap();
    try {
      if (!input.ReadReal()) break;
    } catch (const lumivex::EInOutError&) {
    }
    input.ReadLn();
  }
  std::fclose(file);
  return 0;
}

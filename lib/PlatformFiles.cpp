#include "PlatformFiles.h"

#include <algorithm>
#include <limits>

#include "PlatformErrors.h"
#include "PlatformStreams.h"

namespace lumivex {

void SaveTextToFile(const std::string& name, std::string_view text) {
  // The file stream holds every guarantee; an error before Close leaves the
  // temporary file to its destructor, which removes it.
  TFileStream file(name, TFileStream::TMode::Create);
  file.WriteBuffer(text.data(), text.size());
  file.Close();
}

std::string LoadFileBytes(const std::string& name, std::uint64_t sizeLimit) {
  TFileStream file(name, TFileStream::TMode::OpenRead);
  const auto tooLarge = [&] {
    return EStreamError("File " + name + " is larger than " + std::to_string(sizeLimit) +
                        " bytes.");
  };
  const std::int64_t size = file.Remaining();
  if (size != std::numeric_limits<std::int64_t>::max()) {
    if (static_cast<std::uint64_t>(size) > sizeLimit) throw tooLarge();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  }
  // A source that cannot tell its size grows the buffer only with the bytes
  // that arrive, and never past the limit plus one chunk.
  constexpr std::size_t Chunk = 64 * 1024;
  std::string bytes;
  for (;;) {
    const std::size_t old = bytes.size();
    bytes.resize(old + Chunk);
    const std::size_t got = file.Read(bytes.data() + old, Chunk);
    bytes.resize(old + got);
    if (bytes.size() > sizeLimit) throw tooLarge();
    if (got < Chunk) return bytes;
  }
}

}  // namespace lumivex

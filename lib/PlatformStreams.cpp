#include "PlatformStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "PlatformErrors.h"

namespace lumivex {

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

namespace {

// Opens the descriptor and takes the advisory lock that stands for the
// sharing mode: exclusive for a file being written, shared for one being read.
int OpenLocked(const std::string& name, TFileStream::TMode mode) {
  const bool create = mode == TFileStream::TMode::Create;
  const int flags = (create ? (O_WRONLY | O_CREAT) : O_RDONLY) | O_CLOEXEC;
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  if (!regular || ::flock(fd, (create ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 ||
      (create && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TFileStream::TFileStream(const std::string& name, TMode mode) {
  const int fd = OpenLocked(name, mode);
  if (fd >= 0) File = ::fdopen(fd, mode == TMode::Create ? "wb" : "rb");
  if (File == nullptr) {
    if (fd >= 0) ::close(fd);
    if (mode == TMode::Create) throw EFCreateError(name);
    throw EFOpenError(name);
  }
  if (mode == TMode::OpenRead) {
    struct stat info {};
    FileSize = (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                   ? static_cast<std::int64_t>(info.st_size)
                   : std::numeric_limits<std::int64_t>::max();
  }
}

TFileStream::~TFileStream() {
  if (File != nullptr) std::fclose(File);
}

void TFileStream::Close() {
  if (File == nullptr) return;
  const int result = std::fclose(File);
  File = nullptr;
  if (result != 0) throw EWriteError();
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  if (File == nullptr) return 0;
  const std::size_t done = std::fread(buffer, 1, count, File);
  ReadPosition += static_cast<std::int64_t>(done);
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  if (File == nullptr) return 0;
  // Buffered: a device that refuses bytes may only be noticed by Close.
  return std::fwrite(buffer, 1, count, File);
}

std::int64_t TFileStream::Remaining() const {
  if (FileSize == std::numeric_limits<std::int64_t>::max()) return FileSize;
  return std::max<std::int64_t>(0, FileSize - ReadPosition);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::size_t available = Pos < Data.size() ? Data.size() - Pos : 0;
  const std::size_t done = std::min(count, available);
  if (done != 0) std::memcpy(buffer, Data.data() + Pos, done);
  Pos += done;
  return done;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (Pos > Data.size()) Data.resize(Pos, '\0');
  const std::size_t overlap = std::min(count, Data.size() - Pos);
  Data.replace(Pos, overlap, static_cast<const char*>(buffer), count);
  Pos += count;
  return count;
}

std::int64_t TMemoryStream::Remaining() const {
  return Pos < Data.size() ? static_cast<std::int64_t>(Data.size() - Pos) : 0;
}

namespace {

template <typename Unsigned>
void WriteLittleEndian(TStream& stream, Unsigned value) {
  unsigned char bytes[sizeof(Unsigned)];
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  }
  stream.WriteBuffer(bytes, sizeof bytes);
}

template <typename Unsigned>
Unsigned ReadLittleEndian(TStream& stream) {
  unsigned char bytes[sizeof(Unsigned)];
  stream.ReadBuffer(bytes, sizeof bytes);
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    value |= static_cast<Unsigned>(bytes[i]) << (8 * i);
  }
  return value;
}

}  // namespace

void WriteUInt8(TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }

void WriteInt32(TStream& stream, std::int32_t value) {
  WriteLittleEndian(stream, static_cast<std::uint32_t>(value));
}

void WriteDouble(TStream& stream, double value) {
  WriteLittleEndian(stream, std::bit_cast<std::uint64_t>(value));
}

std::uint8_t ReadUInt8(TStream& stream) {
  std::uint8_t value = 0;
  stream.ReadBuffer(&value, 1);
  return value;
}

std::int32_t ReadInt32(TStream& stream) {
  return static_cast<std::int32_t>(ReadLittleEndian<std::uint32_t>(stream));
}

double ReadDouble(TStream& stream) {
  return std::bit_cast<double>(ReadLittleEndian<std::uint64_t>(stream));
}

}  // namespace lumivex

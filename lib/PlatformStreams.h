// Byte streams: an abstract stream, a file stream and an in-memory stream,
// plus the explicit little-endian readers and writers every record uses.
// Streams belong to whoever opened them; the library never closes one it is
// given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumivex {

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Raw transfer at the current position; returns the number of bytes moved.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

  // Bytes between the current position and the end, or INT64_MAX when the
  // stream cannot tell. Loaders use it to refuse counts a file cannot hold.
  virtual std::int64_t Remaining() const = 0;

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
};

// A file opened either by creating (replacing) it for this process alone, or
// for reading while others may read but not write it.
class TFileStream : public TStream {
 public:
  enum class TMode { Create, OpenRead };

  // Raises EFCreateError or EFOpenError with the file name.
  TFileStream(const std::string& name, TMode mode);
  ~TFileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Remaining() const override;

  // Flushes and closes; raises EWriteError when buffered bytes cannot be
  // written. The destructor closes silently when Close was not called.
  void Close();

 private:
  std::FILE* File = nullptr;
  std::int64_t FileSize = 0;   // for reading only
  std::int64_t ReadPosition = 0;
};

// A growable block of bytes with a position; its whole content can be taken
// as text (the dump writes into one).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : Data(bytes) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Remaining() const override;

  const std::string& DataString() const { return Data; }
  std::size_t Position() const { return Pos; }
  void Seek(std::size_t position) { Pos = position; }

 private:
  std::string Data;
  std::size_t Pos = 0;
};

// Little-endian fields, independent of the host's byte order.
void WriteUInt8(TStream& stream, std::uint8_t value);
void WriteInt32(TStream& stream, std::int32_t value);
void WriteDouble(TStream& stream, double value);
std::uint8_t ReadUInt8(TStream& stream);
std::int32_t ReadInt32(TStream& stream);
double ReadDouble(TStream& stream);

}  // namespace lumivex

/// \file
/// Byte streams: an abstract stream, a file stream and an in-memory stream,
/// plus the explicit little-endian readers and writers every record uses.
/// Streams belong to whoever opened them; the library never closes one it is
/// given.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// A stream of another kind overrides Read, Write and Remaining, and
/// Require when it can tell better than Remaining whether bytes are there.
/// Loaders call Require before they build what a count read from the
/// stream asks for, then read every field through ReadBuffer (one Read
/// call per field, which must move every byte or the load fails); savers
/// write every field through WriteBuffer (one Write call per field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumivex {

/// A sequence of bytes with a position, read and written by every record.
/// Subclasses override Read, Write and Remaining (and Require when they can
/// answer it better); the library reads and writes through ReadBuffer and
/// WriteBuffer, which turn a short transfer into an error.
class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  /// Raw transfer at the current position; returns the number of bytes moved.
  ///@{
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  ///@}

  /// Bytes between the current position and the end, or INT64_MAX when the
  /// stream cannot tell. Loaders use it to refuse counts a file cannot hold.
  virtual std::int64_t Remaining() const = 0;

  /// Raises EReadError unless count more bytes can be read. Loaders call it
  /// before they build what a count read from the stream asks for, so that
  /// nothing large is allocated for bytes that are not there. Here: against
  /// Remaining (a stream that cannot tell its size passes). A file stream
  /// over a pipe, a FIFO or a device reads ahead to find out, in bounded
  /// chunks that grow only as bytes arrive, and keeps them for the reads that
  /// follow.
  virtual void Require(std::int64_t count);

  /// Exactly count bytes or EReadError / EWriteError.
  ///@{
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  ///@}
};

/// A file opened either by creating (replacing) it for this process alone, or
/// for reading while others may read but not write it.
///
/// Creating never touches the existing file until the new one is complete:
/// the bytes go to a temporary file in the same folder, which Close flushes
/// to the disk and renames over the target. A save that fails at any point
/// (a full disk, a file-size limit) leaves the old file byte for byte as it
/// was and removes the temporary file. A symbolic link is followed: the file
/// it names is replaced and the link stays. Only regular files are created
/// or replaced; a FIFO, a device or a folder is refused at once, and so is a
/// file the user may not write (for the superuser, who may write anything, a
/// file without any write permission). The temporary file is created anew
/// (O_EXCL, O_NOFOLLOW): a name planted beforehand is never written into.
///
/// Advisory locks stand for the sharing modes: a reader holds a shared lock
/// on the file it reads, a saver an exclusive lock on the file it replaces
/// until the rename, so a save fails while the file is being read or saved,
/// and a read fails while it is being saved.
class TFileStream : public TStream {
 public:
  /// How the file is opened: Create creates or replaces it (above),
  /// OpenRead reads an existing one.
  enum class TMode { Create, OpenRead };

  /// Raises EFCreateError or EFOpenError with the file name.
  TFileStream(const std::string& name, TMode mode);
  ~TFileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Remaining() const override;
  void Require(std::int64_t count) override;

  /// Reading: closes. Creating: flushes, syncs and renames the new file over
  /// the target; raises EWriteError, leaving the old file as it was, when
  /// any of that fails. The destructor closes silently when Close was not
  /// called, and then a new file never replaces the old one.
  void Close();

  /// Creating: flushes and syncs the new file to the disk without renaming
  /// it yet, so that a caller replacing several files can have every new
  /// one whole before the first rename; raises EWriteError (and removes the
  /// new file) when that fails. Close then only renames.
  void Sync();
  /// WriteBuffer of every byte of bytes; when not every byte is taken the
  /// EWriteError "Stream write error" carries the file's name and the errno
  /// (EStreamError::FileName, EStreamError::SystemError).
  void WriteAll(std::string_view bytes);

  /// The errno of the first call that failed while creating (0: none
  /// failed, or unknown); the errors raised carry it too (EStreamError).
  int SystemError() const { return FailureCode; }

 private:
  void Discard();
  /// Raises EWriteError for the file with the errno recorded (or code).
  [[noreturn]] void Fail(int code);

  std::FILE* File = nullptr;
  std::int64_t FileSize = 0;   // for reading only
  std::int64_t ReadPosition = 0;
  /// Bytes read ahead by Require from a source of unknown size; the reads
  /// take them first, from AheadPosition on.
  std::string Ahead;
  std::size_t AheadPosition = 0;
  /// Creating: the file to replace (links followed), the temporary file and
  /// the descriptor holding the lock on the old file (-1 when there is none).
  std::string Target;
  std::string TempName;
  int LockHandle = -1;
  /// Creating: the name as the caller gave it, for errors; the first errno
  /// seen; whether a failed Sync left nothing to rename.
  std::string Name;
  int FailureCode = 0;
  bool Broken = false;
};

/// A growable block of bytes with a position; its whole content can be taken
/// as text (the dump writes into one).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  /// A copy of bytes, positioned at its start.
  explicit TMemoryStream(std::string_view bytes) : Data(bytes) {}

  /// Reads what is left up to count bytes; writes overwrite at the
  /// position and grow the block (a position past the end is filled with
  /// zero bytes first), always moving every byte.
  ///@{
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  ///@}
  std::int64_t Remaining() const override;

  /// The whole content, whatever the position.
  const std::string& DataString() const { return Data; }
  /// The current position, in bytes from the start.
  std::size_t Position() const { return Pos; }
  /// Moves the position; past the end is allowed (reads then give nothing).
  void Seek(std::size_t position) { Pos = position; }

 private:
  std::string Data;
  std::size_t Pos = 0;
};

/// Little-endian fields, independent of the host's byte order: 1, 4 and 8
/// bytes (a double as its IEEE 754 bits). The readers raise EReadError
/// "Stream read error" and the writers EWriteError "Stream write error"
/// when the stream cannot move every byte.
///@{
void WriteUInt8(TStream& stream, std::uint8_t value);
void WriteInt32(TStream& stream, std::int32_t value);
void WriteDouble(TStream& stream, double value);
std::uint8_t ReadUInt8(TStream& stream);
std::int32_t ReadInt32(TStream& stream);
double ReadDouble(TStream& stream);
///@}

}  // namespace lumivex

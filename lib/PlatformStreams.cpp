#include "PlatformStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "PlatformErrors.h"

namespace lumivex {

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::Require(std::int64_t count) {
  if (count > Remaining()) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

namespace {

// Opens a file for reading and takes the shared lock that stands for "others
// may read but not write it".
int OpenForReading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file a name stands for once symbolic links are followed; a relative
// link counts from the folder that holds it. Nothing when the links loop.
std::optional<std::string> FollowLinks(const std::string& name) {
  std::filesystem::path path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path.string();
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next = target;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// Whether the user may write the file. The superuser may write any file, so
// for it a file without any write permission counts as kept from writing:
// a read-only file is a file its owner meant to keep.
bool MayWrite(const std::string& target, const struct stat& info) {
  if (::geteuid() == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Locks the existing regular file the saver will replace, so that nobody
// reads or saves it meanwhile. Returns the descriptor holding the lock, -1
// when there is no such file yet, or nothing when it is not a regular file,
// the user may not write it, or it is in use (code then says which).
std::optional<int> LockExisting(const std::string& target, int& code) {
  code = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    struct stat named {};
    if (::stat(target.c_str(), &named) != 0) {
      if (errno == ENOENT) return -1;
      code = errno;
      return std::nullopt;
    }
    // Checked before opening: opening a FIFO or a device can block or act.
    if (!S_ISREG(named.st_mode) || !MayWrite(target, named)) {
      code = S_ISDIR(named.st_mode) ? EISDIR : S_ISREG(named.st_mode) ? EACCES : EINVAL;
      return std::nullopt;
    }
    int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      if (errno == ENOENT) continue;
      code = errno;
      return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      code = S_ISREG(opened.st_mode) ? errno : EINVAL;
      ::close(fd);
      return std::nullopt;
    }
    // Another saver may have renamed its new file over the name between the
    // open and the lock: the lock must hold the file the name stands for.
    struct stat now {};
    if (::stat(target.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  code = EBUSY;
  return std::nullopt;
}

// Creates a new, empty temporary file beside target; -1 when that fails
// (errno says why).
int CreateTemporary(const std::string& target, std::string& tempName) {
  // Shared by every thread that saves: each draw is one atomic step.
  static std::atomic<std::uint64_t> sequence{0};
  const std::filesystem::path path = target;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string base = ".";
  base += path.filename().string();
  base += ".tmp-";
  base += std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name left behind by a process that died is skipped, never reused.
    const std::uint64_t number = sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    tempName = (folder / (base + "-" + std::to_string(number))).string();
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int code = errno;
  tempName.clear();
  errno = code;
  return -1;
}

// Makes a rename in folder durable; a folder that cannot be synced (some
// file systems refuse) still holds the renamed file.
void SyncFolder(const std::string& target) {
  const std::filesystem::path path = target;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TFileStream::TFileStream(const std::string& name, TMode mode) {
  if (mode == TMode::OpenRead) {
    const int fd = OpenForReading(name);
    if (fd >= 0) File = ::fdopen(fd, "rb");
    if (File == nullptr) {
      if (fd >= 0) ::close(fd);
      throw EFOpenError(name);
    }
    struct stat info {};
    FileSize = (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                   ? static_cast<std::int64_t>(info.st_size)
                   : std::numeric_limits<std::int64_t>::max();
    return;
  }

  Name = name;
  const std::optional<std::string> target = FollowLinks(name);
  if (!target) throw EStreamError::WithCause(EFCreateError(name), name, ELOOP);
  int lockCode = 0;
  const std::optional<int> lock = LockExisting(*target, lockCode);
  if (!lock) throw EStreamError::WithCause(EFCreateError(name), name, lockCode);
  Target = *target;
  LockHandle = *lock;
  const int fd = CreateTemporary(Target, TempName);
  if (fd < 0) FailureCode = errno;
  if (fd >= 0) {
    // The new file keeps the old one's permissions (and owner, where allowed).
    struct stat old {};
    if (LockHandle >= 0 && ::fstat(LockHandle, &old) == 0) {
      // The owner first: changing it clears the set-user and set-group bits.
      [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
      ::fchmod(fd, old.st_mode & 07777);
    }
    File = ::fdopen(fd, "wb");
    if (File == nullptr) {
      FailureCode = errno;
      ::close(fd);
    }
  }
  if (File == nullptr) {
    Discard();
    throw EStreamError::WithCause(EFCreateError(name), name, FailureCode);
  }
}

TFileStream::~TFileStream() { Discard(); }

void TFileStream::Discard() {
  if (File != nullptr) std::fclose(File);
  File = nullptr;
  if (!TempName.empty()) ::unlink(TempName.c_str());
  TempName.clear();
  if (LockHandle >= 0) ::close(LockHandle);
  LockHandle = -1;
}

void TFileStream::Fail(int code) {
  if (FailureCode == 0) FailureCode = code;
  Broken = true;
  Discard();
  throw EStreamError::WithCause(EWriteError(), Name, FailureCode);
}

void TFileStream::Sync() {
  if (Broken) Fail(0);
  if (File == nullptr || TempName.empty()) return;
  if (std::fflush(File) != 0 || ::fsync(::fileno(File)) != 0) Fail(errno);
}

void TFileStream::Close() {
  if (Broken) Fail(0);
  if (File == nullptr) return;
  if (TempName.empty()) {
    const int result = std::fclose(File);
    File = nullptr;
    if (result != 0) throw EStreamError::WithCause(EWriteError(), Name, errno);
    return;
  }
  // Every byte on the disk before the new file takes the old one's place.
  int code = 0;
  bool written = std::fflush(File) == 0 && ::fsync(::fileno(File)) == 0;
  if (!written) code = errno;
  if (std::fclose(File) != 0 && written) {
    written = false;
    code = errno;
  }
  File = nullptr;
  if (written && ::rename(TempName.c_str(), Target.c_str()) != 0) {
    written = false;
    code = errno;
  }
  if (!written) Fail(code);
  TempName.clear();
  SyncFolder(Target);
  Discard();  // releases the lock on the old file
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  if (File == nullptr) return 0;
  std::size_t done = 0;
  if (AheadPosition < Ahead.size()) {
    done = std::min(count, Ahead.size() - AheadPosition);
    std::memcpy(buffer, Ahead.data() + AheadPosition, done);
    AheadPosition += done;
    if (AheadPosition == Ahead.size()) {
      Ahead = std::string();
      AheadPosition = 0;
    }
  }
  if (done < count) done += std::fread(static_cast<char*>(buffer) + done, 1, count - done, File);
  ReadPosition += static_cast<std::int64_t>(done);
  return done;
}

void TFileStream::Require(std::int64_t count) {
  if (FileSize != std::numeric_limits<std::int64_t>::max() || File == nullptr) {
    TStream::Require(count);
    return;
  }
  // The source cannot tell its size: read until count bytes are here or it
  // ends. The buffer grows with the bytes that arrive, never with count.
  constexpr std::size_t Chunk = 64 * 1024;
  while (count > static_cast<std::int64_t>(Ahead.size() - AheadPosition)) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        count - static_cast<std::int64_t>(Ahead.size() - AheadPosition), Chunk));
    const std::size_t old = Ahead.size();
    Ahead.resize(old + wanted);
    const std::size_t got = std::fread(Ahead.data() + old, 1, wanted, File);
    Ahead.resize(old + got);
    if (got < wanted) throw EReadError();
  }
}

void TFileStream::WriteAll(std::string_view bytes) {
  try {
    WriteBuffer(bytes.data(), bytes.size());
  } catch (const EWriteError&) {
    throw EStreamError::WithCause(EWriteError(), Name, FailureCode);
  }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  if (File == nullptr) return 0;
  // Buffered: a device that refuses bytes may only be noticed by Close.
  const std::size_t done = std::fwrite(buffer, 1, count, File);
  if (done != count && FailureCode == 0) FailureCode = errno;
  return done;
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

// A double's bits as an integer and back, through std::memcpy, which every
// C++ library has (emscripten's has no std::bit_cast); compilers make one
// register move of it.
void WriteDouble(TStream& stream, double value) {
  static_assert(sizeof(double) == sizeof(std::uint64_t));
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteLittleEndian(stream, bits);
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
  const std::uint64_t bits = ReadLittleEndian<std::uint64_t>(stream);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace lumivex

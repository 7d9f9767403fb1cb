/// \file
/// Error classes of the platform layer and the library. Every error is an
/// exception whose what() is the exact message the user sees; programs print
/// it on stderr when nothing catches it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumivex {

/// Root of every error the library and its platform layer raise.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Byte stream and file errors. A file error raised by the file stream or
/// the whole-file savers also keeps, beside its exact message, the file it
/// concerns and the system's error code (errno) of the call that failed, so
/// that a program can say which file and why; both are empty (0) otherwise.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
  /// The file the error concerns, as the caller named it; empty when unknown.
  const std::string& FileName() const { return File; }
  /// The errno of the failing call; 0 when unknown.
  int SystemError() const { return Code; }
  /// Records the file and the errno (0: unknown); returns the error.
  template <typename Self>
  static Self WithCause(Self error, const std::string& file, int code) {
    error.File = file;
    error.Code = code;
    return error;
  }

 private:
  std::string File;
  int Code = 0;
};

/// "Stream read error": the stream ended before a record was complete.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

/// "Stream write error": the stream refused bytes.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

/// "Cannot create file %s".
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& name)
      : EStreamError("Cannot create file " + name) {}  ///< name as the caller gave it
};

/// "Cannot open file %s".
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& name)
      : EStreamError("Cannot open file " + name) {}  ///< name as the caller gave it
};

/// "List index out of bounds (%d)".
class EListError : public Exception {
 public:
  explicit EListError(std::int64_t index)
      : Exception("List index out of bounds (" + std::to_string(index) + ")") {}  ///< the index asked for
};

/// "Range check error": an index or count outside what a container allows.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

/// Console input errors ("Invalid numeric input").
class EInOutError : public Exception {
 public:
  /// An error with its message and its I/O error code.
  EInOutError(const std::string& message, int code) : Exception(message), ErrorCode(code) {}
  /// 106 for invalid numeric input, 101 when standard output cannot be
  /// written.
  int ErrorCode;
};

}  // namespace lumivex

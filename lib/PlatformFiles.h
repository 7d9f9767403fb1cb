/// \file
/// Whole-file reading and writing on top of the file stream: a text (or any
/// bytes) saved with the same guarantees as a network's SaveToFile, and a
/// file read whole with a bound on its size. Holds no format of its own.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivex {

/// Holds back SIGINT, SIGTERM and SIGHUP, the signals that end a program
/// from the terminal or a service manager, on the calling thread while it
/// lives; one that arrives meanwhile takes effect when the old mask comes
/// back. What SaveTextToFile runs under, and what a program saving several
/// files as one unit can hold around all of them.
class TTerminationHeld {
 public:
  TTerminationHeld();
  ~TTerminationHeld();
  TTerminationHeld(const TTerminationHeld&) = delete;
  TTerminationHeld& operator=(const TTerminationHeld&) = delete;

  /// Whether one of them has arrived since, and was not held back before:
  /// it ends the program once let go.
  bool Arrived() const;

 private:
  static constexpr int TerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t Old;
};

/// Replaces the named file with text, as SaveToFile replaces a network file:
/// the bytes go to a temporary file beside the target, are synced to the
/// disk and renamed over it; a symbolic link is followed (the file it names
/// is replaced, the link stays); the replaced file keeps its permissions.
/// Raises EFCreateError "Cannot create file NAME" when the file cannot be
/// created (no such folder, no permission, not a regular file, in use) and
/// EWriteError "Stream write error" when writing, syncing or renaming fails.
/// After any failure the old file is as it was and no temporary file is left.
/// Both errors carry the file's name and the errno of the failing call
/// (EStreamError::FileName, EStreamError::SystemError).
/// SIGINT, SIGTERM and SIGHUP are held back on the calling thread while the
/// temporary file exists; one that arrives meanwhile takes effect once the
/// file is whole (old or new) and the temporary file is gone.
void SaveTextToFile(const std::string& name, std::string_view text);

/// Writes text to the file a program was told to write. A character device
/// or a FIFO (/dev/null, a terminal, a pipe), and a name that stands for an
/// open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N),
/// is opened for writing and written through (appending), never created,
/// replaced or truncated; anything else is saved by SaveTextToFile. Raises
/// EFCreateError "Cannot create file NAME" when it cannot be opened and
/// EWriteError "Stream write error" when not every byte is written.
void WriteTextToOutput(const std::string& name, std::string_view text);

/// The whole content of the named file (a pipe or a device is read to its
/// end). Raises EFOpenError "Cannot open file NAME" when it cannot be opened
/// (missing, a folder, being saved), EReadError when reading fails, and
/// EStreamError "File NAME is larger than LIMIT bytes." as soon as more than
/// sizeLimit bytes are found, before reading them.
std::string LoadFileBytes(const std::string& name, std::uint64_t sizeLimit);

}  // namespace lumivex

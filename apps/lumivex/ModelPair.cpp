// ModelPair.cpp: the network file and its side file as one unit.
//
// A save writes both new files beside their targets and syncs them, copies
// the side file of the network now there to NET.json.prev, renames the new
// side file and then the new network, and removes NET.json.prev. The side
// file names its network's size and checksum, so at every moment the
// network file has its own side file at one of two names:
//   before the side file's rename      NET.json   (old pair)
//   between the two renames            NET.json.prev  (old network)
//   after the network's rename         NET.json   (new pair)
// and the readers take NET.json.prev only when NET.json names another
// network and the previous one names this one.
#include "ModelPair.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "NeuroFiles.h"
#include "Outputs.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "PlatformStreams.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

std::string Reason(int code) { return code != 0 ? std::strerror(code) : "unknown reason"; }

std::string LockFileName(const std::string& networkFile) {
  const std::filesystem::path path = networkFile;
  return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

bool IsRegularOrMissing(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode);
}

// Size and checksum of a network file, read in chunks (a large network is
// not held twice); nothing when there is no such file or it cannot be read.
std::optional<std::pair<std::uint64_t, std::string>> FileChecksum(const std::string& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  try {
    TFileStream stream(file, TFileStream::TMode::OpenRead);
    TChecksum checksum;
    std::uint64_t size = 0;
    std::string chunk(std::size_t{1} << 20, '\0');
    for (std::size_t got; (got = stream.Read(chunk.data(), chunk.size())) > 0;) {
      checksum.Add(std::string_view(chunk.data(), got));
      size += got;
    }
    return std::make_pair(size, checksum.Text());
  } catch (const lumivex::Exception&) {
    return std::nullopt;
  }
}

// Whether a side file read at name belongs to the network of size and
// checksum (one from before the pairing was recorded belongs to any).
bool Belongs(const std::string& name, std::uint64_t size, const std::string& checksum, TSideFile& side) {
  try {
    if (!ReadSideFileAt(name, side)) return false;
  } catch (const TUserError&) {
    return false;
  }
  return side.NetworkChecksum.empty() || (side.NetworkBytes == size && side.NetworkChecksum == checksum);
}

// The side file's text to keep while the save renames: the one that
// belongs to the network now at NET (NET.json, else a previous one a save
// cut short left), else whatever NET.json holds (put back on a failure);
// nothing when there is no side file.
std::optional<std::string> SideToKeep(const std::string& networkFile) {
  const std::string sideName = SideFileName(networkFile);
  const std::string previous = PreviousSideFileName(networkFile);
  const auto read = [](const std::string& name) -> std::optional<std::string> {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return std::nullopt;
    try {
      return ReadFile(name, SideFileSizeLimit);
    } catch (const TUserError&) {
      return std::nullopt;
    }
  };
  if (const auto network = FileChecksum(networkFile)) {
    TSideFile side;
    if (Belongs(sideName, network->first, network->second, side)) return read(sideName);
    if (Belongs(previous, network->first, network->second, side)) return read(previous);
  }
  return read(sideName);
}

// Whether a process of this number runs (one of another user's counts).
bool ProcessLives(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// The process number in name when it is a temporary file of the library's
// file stream for a file named target: ".TARGET.tmp-PID-N"; 0 otherwise.
long TemporaryOwner(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".tmp-";
  if (!name.starts_with(prefix)) return 0;
  const std::string rest = name.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(std::string_view(rest).substr(0, dash)) || !digits(std::string_view(rest).substr(dash + 1))) return 0;
  return std::stol(rest.substr(0, dash));
}

// Removes the temporary files a save into file left when its process died
// (a kill -9 between writing them and renaming them): the library's file
// stream names them ".NAME.tmp-PID-N" beside the file it replaces (links
// followed). Called with the output lock held, so no lumivex run is writing
// them; a save through the library by another program holds the old file's
// flock and runs as a live process, so while the flock is held, or the
// process lives, its file stays. Never fails: what cannot be removed stays.
void RemoveDeadTemporaries(const std::string& file) {
  std::error_code error;
  std::filesystem::path target = file;
  if (std::filesystem::is_symlink(target, error)) {
    target = std::filesystem::canonical(target, error);
    if (error) return;
  }
  // A device or a FIFO is written through (SaveModelPair): no temporary files.
  if (std::filesystem::exists(target, error) && !std::filesystem::is_regular_file(target, error)) return;
  const int probe = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    const bool saving = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    if (saving) return;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string targetName = target.filename().string();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const long owner = TemporaryOwner(name, targetName);
    if (owner <= 0 || ProcessLives(owner)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(it->path().c_str());
  }
}

}  // namespace

std::string PreviousSideFileName(const std::string& networkFile) { return SideFileName(networkFile) + ".prev"; }

std::string WriteErrorText(const lumivex::EStreamError& error, const std::string& file) {
  const std::string name = error.FileName().empty() ? file : error.FileName();
  const char* what = dynamic_cast<const lumivex::EFCreateError*>(&error) != nullptr ? "cannot be created"
                                                                                   : "cannot be written";
  return name + ": " + what + " (" + (error.SystemError() != 0 ? Reason(error.SystemError()) : error.what()) + ")";
}

TOutputLock::TOutputLock(const std::string& networkFile) : Name(LockFileName(networkFile)) {
  const auto busy = [&] {
    return TUserError(networkFile + ": another lumivex run is writing it; try again once that run has ended");
  };
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw TUserError(Name + ": cannot be created (" + Reason(errno) + ")");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      ::close(fd);
      if (code == EWOULDBLOCK) throw busy();
      throw TUserError(Name + ": cannot be locked (" + Reason(code) + ")");
    }
    // The run before may have removed the name between our open and our
    // lock: the lock counts only on the file the name still stands for.
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) == 0 && ::stat(Name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      Handle = fd;
      // What a run killed during its save left; its lock file, no longer
      // held by anyone, is the one just taken.
      RemoveDeadTemporaries(networkFile);
      RemoveDeadTemporaries(SideFileName(networkFile));
      return;
    }
    ::close(fd);
  }
  throw busy();
}

TOutputLock::~TOutputLock() {
  if (Handle < 0) return;
  // Removed while still locked, so the next run locks a file of its own.
  ::unlink(Name.c_str());
  ::close(Handle);
}

void SaveModelPair(const std::string& networkFile, std::string_view network, std::string_view sideText,
                   const std::function<void(TSaveStep)>& afterStep) {
  const std::string sideName = SideFileName(networkFile);
  // A device or a FIFO is written through, not replaced: nothing to pair.
  if (!IsRegularOrMissing(networkFile) || !IsRegularOrMissing(sideName)) {
    WriteOutput(sideName, sideText);
    WriteOutput(networkFile, network);
    return;
  }
  const std::string previous = PreviousSideFileName(networkFile);
  const std::string both = networkFile + " and " + sideName;
  const auto step = [&](TSaveStep done) {
    if (afterStep) afterStep(done);
  };

  // The save's own thread is the program's only one then.
  TTerminationHeld signals;
  bool replaced = false;
  try {
    const std::optional<std::string> keep = SideToKeep(networkFile);
    bool sideRenamed = false, previousKept = false;
    try {
      TFileStream networkOut(networkFile, TFileStream::TMode::Create);
      networkOut.WriteAll(network);
      networkOut.Sync();
      step(TSaveStep::NetworkWritten);
      TFileStream sideOut(sideName, TFileStream::TMode::Create);
      sideOut.WriteAll(sideText);
      sideOut.Sync();
      step(TSaveStep::SideWritten);
      if (keep) {
        SaveTextToFile(previous, *keep);
        previousKept = true;
      }
      step(TSaveStep::PreviousKept);
      sideOut.Close();
      sideRenamed = true;
      step(TSaveStep::SideRenamed);
      networkOut.Close();
      replaced = true;
    } catch (...) {
      // The old pair back: its side file at its name, no new file left.
      if (sideRenamed) {
        if (previousKept) {
          ::rename(previous.c_str(), sideName.c_str());
        } else {
          ::unlink(sideName.c_str());
        }
      } else if (previousKept) {
        ::unlink(previous.c_str());
      }
      throw;
    }
    step(TSaveStep::NetworkRenamed);
    // The new pair is whole; a previous side file left behind is harmless.
    ::unlink(previous.c_str());
    step(TSaveStep::PreviousRemoved);
  } catch (const std::exception& failure) {
    std::string text = failure.what();
    if (const auto* stream = dynamic_cast<const lumivex::EStreamError*>(&failure)) {
      text = WriteErrorText(*stream, networkFile);
    }
    if (!replaced) text += "; " + both + " were left as they were";
    if (signals.Arrived()) {
      std::fflush(stdout);
      std::fprintf(stderr, "lumivex: %s\nlumivex: interrupted; %s\n", TUserError(text).what(),
                   replaced ? ("the save had ended: " + both + " are the new pair").c_str()
                            : (both + " were left as they were").c_str());
      std::fflush(stderr);
    }
    throw TUserError(text);
  }
  if (signals.Arrived()) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumivex: interrupted; the save had ended: %s are the new pair\n", both.c_str());
    std::fflush(stderr);
  }
}

bool ReadPairedSideFile(const std::string& networkFile, std::uint64_t networkBytes,
                        const std::string& networkChecksum, TSideFile& side) {
  if (!ReadSideFile(networkFile, side)) return false;
  const bool matches = side.NetworkChecksum.empty() ||
                       (side.NetworkBytes == networkBytes && side.NetworkChecksum == networkChecksum);
  TSideFile kept;
  const std::string previous = PreviousSideFileName(networkFile);
  // Only a previous side file that names this very network stands in.
  if (!matches && Belongs(previous, networkBytes, networkChecksum, kept) && !kept.NetworkChecksum.empty()) {
    std::fprintf(stderr, "lumivex: note: a save of %s was cut short; its side file is read from %s\n",
                 networkFile.c_str(), previous.c_str());
    side = std::move(kept);
    return true;
  }
  CheckSideFilePair(networkFile, side, networkBytes, networkChecksum);
  return true;
}

}  // namespace lumivex::cli

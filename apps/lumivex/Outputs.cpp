// Outputs.cpp: files compared by identity, outputs checked before work.
#include "Outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ModelPair.h"
#include "PlatformConsole.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

// What makes two names one file: device and inode for an existing regular
// file, the absolute path with links resolved for one still to be created;
// nothing for a device, FIFO or standard output (writing never replaces
// them, and reading one twice is the user's choice).
std::optional<std::string> Identity(const std::string& file) {
  if (file == "-") return std::nullopt;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(file, error);
  if (error) return "path " + file;
  return "path " + path.string();
}

// Why an output cannot be created, or nothing when it can.
std::optional<std::string> CannotCreate(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "is a folder";
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return std::nullopt;
    if (!S_ISREG(info.st_mode)) return "is not a regular file, a device or a FIFO";
    // The superuser may write anything; a read-only file is still kept.
    const bool mayWrite = ::geteuid() == 0 ? (info.st_mode & 0222) != 0
                                           : ::access(file.c_str(), W_OK) == 0;
    if (!mayWrite) return "is read-only; it is not replaced";
    // The new file is made beside it and renamed over it: its folder must
    // take a new file (a folder on a read-only mount refuses the superuser).
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) {
      folder = std::filesystem::canonical(file, error).parent_path();
    }
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      return "cannot be replaced: the folder " + folder.string() + " cannot be written (" + std::strerror(errno) +
             ")";
    }
    return std::nullopt;
  }
  if (errno != ENOENT && errno != ENOTDIR) return std::string("cannot be reached (") + std::strerror(errno) + ")";
  // A link to a missing file is created where it points.
  std::filesystem::path path = file;
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (::stat(folder.c_str(), &info) != 0) {
    return "cannot be created: no folder " + folder.string();
  }
  if (!S_ISDIR(info.st_mode)) return "cannot be created: " + folder.string() + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot be created: the folder " + folder.string() + " cannot be written (" +
           std::strerror(errno) + ")";
  }
  return std::nullopt;
}

}  // namespace

void TFilePlan::Input(const std::string& file, std::string_view role) {
  Inputs.push_back({file, std::string(role), false});
}

void TFilePlan::Output(const std::string& file, std::string_view role, bool allowStdout) {
  Outputs.push_back({file, std::string(role), allowStdout && file == "-"});
}

void TFilePlan::Check() const {
  for (std::size_t o = 0; o < Outputs.size(); ++o) {
    const TEntry& out = Outputs[o];
    if (out.File.empty()) throw TUserError("the " + out.Role + " has an empty file name");
    if (out.Stdout) continue;
    if (out.File == "-") {
      throw TUserError("-: the " + out.Role + " cannot go to standard output; name a file");
    }
    const std::optional<std::string> id = Identity(out.File);
    if (id) {
      for (const TEntry& in : Inputs) {
        if (Identity(in.File) == id) {
          throw TUserError(out.File + ": the " + out.Role + " would overwrite an input file (the " +
                           in.Role + "); name another output");
        }
      }
      for (std::size_t other = 0; other < o; ++other) {
        if (!Outputs[other].Stdout && Identity(Outputs[other].File) == id) {
          throw TUserError(out.File + ": the " + out.Role + " and the " + Outputs[other].Role +
                           " would be one file; name two files");
        }
      }
    }
    if (const std::optional<std::string> reason = CannotCreate(out.File)) {
      throw TUserError(out.File + ": " + *reason);
    }
  }
}

void WriteOutput(const std::string& file, std::string_view text) {
  if (file == "-") {
    ConsoleWrite(text);
    ConsoleFlush();
    return;
  }
  try {
    WriteTextToOutput(file, text);
  } catch (const lumivex::EStreamError& error) {
    throw TUserError(WriteErrorText(error, file));
  }
}

}  // namespace lumivex::cli

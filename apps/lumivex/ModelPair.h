// ModelPair.h: a network file NET and its side file NET.json kept as one
// unit. One run at a time writes a pair (a lock beside it); a save leaves
// the old pair or the new pair whole whatever fails or is killed at any
// moment; and the readers find the pair a save cut short left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Dataset.h"

namespace lumivex {
class EStreamError;
}

namespace lumivex::cli {

// NET.json.prev: the side file of the network NET held before a save, kept
// while the save renames, so that NET still has its side file whichever
// rename a kill comes between.
std::string PreviousSideFileName(const std::string& networkFile);

// Held by the run that trains and saves NET, from before the training to
// the end of the save: a second run writing NET is refused at once
// (TUserError "NET: another lumivex run is writing it; ..."). The lock is a
// hidden file .NAME.lock beside NET, locked with flock (so a run that dies
// leaves no lock held) and removed when released; a lock file a killed run
// left is taken as any other. Once locked, the temporary files of NET and
// NET.json that a killed run's save left (".NET.tmp-PID-N", its process
// gone and no save holding the old file's flock) are removed.
class TOutputLock {
 public:
  explicit TOutputLock(const std::string& networkFile);
  ~TOutputLock();
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

 private:
  std::string Name;
  int Handle = -1;
};

// The steps of a save, in order; a test hook hears each one once it is done.
enum class TSaveStep {
  NetworkWritten = 1,  // the new network beside NET, synced to the disk
  SideWritten,         // the new side file beside NET.json, synced
  PreviousKept,        // NET's current side file copied to NET.json.prev
  SideRenamed,         // the new side file is NET.json
  NetworkRenamed,      // the new network is NET: the new pair is whole
  PreviousRemoved,     // NET.json.prev removed
};

// Saves network and sideText as NET and NET.json. Any failure before the
// network's rename puts the old pair back (and removes every new file);
// the error names the file and the system's reason, and says that the old
// pair was kept. Ctrl-C, SIGTERM and SIGHUP wait until the save is over;
// then a line on standard error says which pair is there, and the signal
// ends the program. afterStep, for tests, is called after each step and
// may throw (a failure there) or end the process (a kill there).
void SaveModelPair(const std::string& networkFile, std::string_view network, std::string_view sideText,
                   const std::function<void(TSaveStep)>& afterStep = {});

// Reads the side file of the network file of networkBytes and
// networkChecksum: NET.json, or, when NET.json records another network and
// a save was cut short between its renames, NET.json.prev (with a note on
// standard error). False when there is no side file; TUserError when the
// side file is damaged or belongs to another network.
bool ReadPairedSideFile(const std::string& networkFile, std::uint64_t networkBytes,
                        const std::string& networkChecksum, TSideFile& side);

// "FILE: cannot be written (REASON)" for a library file error, naming the
// file the error carries (else file) and the system's reason.
std::string WriteErrorText(const lumivex::EStreamError& error, const std::string& file);

}  // namespace lumivex::cli

// The network file and its side file as one pair: a save stopped, failed
// or interrupted after each of its steps, a full disk, a read-only folder,
// runs writing one output at once, and side files edited by hand. After
// each, run must find one whole pair: the old one or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LumivexRun.h"
#include "ModelPair.h"
#include "PlatformErrors.h"
#include "Text.h"

namespace lumivex::cli {
namespace {

using testing::Lumivex;
using testing::ReadFileBytes;
using testing::TTempDir;
using testing::WriteFileBytes;

void TrainSmall(const std::filesystem::path& dir, const std::string& name, const std::string& seed) {
  const auto run = testing::RunProgram(LUMIVEX_APP_PATH, dir, "", "",
                                       {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                                        name, "--max-epochs", "3", "--seed", seed});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
}

struct TPair {
  std::string Network, Side;
  bool operator==(const TPair&) const = default;
};

TPair PairIn(const TTempDir& dir, const std::string& name) {
  return {ReadFileBytes(dir.File(name)), ReadFileBytes(dir.File(name + ".json"))};
}

// Which pair run finds for a.net: the network file's bytes and the side
// file it reads (through the library of the command), and run itself works.
TPair FoundPair(const TTempDir& dir) {
  const std::string network = ReadFileBytes(dir.File("a.net"));
  TSideFile side;
  EXPECT_TRUE(ReadPairedSideFile(dir.File("a.net"), network.size(), ChecksumText(network), side));
  const auto run = Lumivex(dir, {"run", "a.net", testing::IrisFile()});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return {network, side.NetworkChecksum};
}

// An old pair a.net in dir and a new pair's bytes (trained as b.net).
struct TSaveCase {
  TTempDir Dir;
  TPair Old, New;
  TSaveCase() {
    TrainSmall(Dir.Path(), "a.net", "1");
    TrainSmall(Dir.Path(), "b.net", "2");
    Old = PairIn(Dir, "a.net");
    New = PairIn(Dir, "b.net");
    std::filesystem::remove(Dir.File("b.net"));
    std::filesystem::remove(Dir.File("b.net.json"));
  }
  // The pair as run sees it: the network's bytes and its side file's record of them.
  TPair Expected(const TPair& pair) const { return {pair.Network, ChecksumText(pair.Network)}; }
};

// Runs the save in a child process whose hook acts after step stop; the
// child's standard error goes to dir/err. Returns the wait status.
int SaveInChild(const TSaveCase& c, TSaveStep stop, const std::function<void()>& act) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen(c.Dir.File("err").c_str(), "w", stderr);
    try {
      SaveModelPair(c.Dir.File("a.net"), c.New.Network, c.New.Side, [&](TSaveStep step) {
        if (step == stop) act();
      });
    } catch (const TUserError& error) {
      std::fprintf(stderr, "lumivex: %s\n", error.what());
      std::fflush(stderr);
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

std::string TakeErr(const TSaveCase& c) {
  const std::string text = ReadFileBytes(c.Dir.File("err"));
  std::filesystem::remove(c.Dir.File("err"));
  return text;
}

constexpr TSaveStep Steps[] = {TSaveStep::NetworkWritten, TSaveStep::SideWritten,    TSaveStep::PreviousKept,
                               TSaveStep::SideRenamed,    TSaveStep::NetworkRenamed, TSaveStep::PreviousRemoved};

// kill -9 after each step: run finds the old pair before the network's
// rename and the new one after, never a mix.
TEST(ModelPair, AKillAfterEachStepLeavesOneWholePair) {
  for (const TSaveStep stop : Steps) {
    SCOPED_TRACE(static_cast<int>(stop));
    TSaveCase c;
    const int status = SaveInChild(c, stop, [] { ::raise(SIGKILL); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const bool replaced = stop >= TSaveStep::NetworkRenamed;
    EXPECT_EQ(FoundPair(c.Dir), c.Expected(replaced ? c.New : c.Old));
    EXPECT_EQ(ReadFileBytes(c.Dir.File("a.net.json")), (stop >= TSaveStep::SideRenamed ? c.New : c.Old).Side);
    // The next save after a kill between the renames keeps the network's own side file.
    SaveModelPair(c.Dir.File("a.net"), c.New.Network, c.New.Side);
    EXPECT_EQ(PairIn(c.Dir, "a.net"), c.New);
    EXPECT_FALSE(std::filesystem::exists(c.Dir.File("a.net.json.prev")));
  }
}

// A failure at each step before the network's rename puts the old pair
// back and leaves no new file; the error names the file and the reason.
TEST(ModelPair, AFailureAtEachStepKeepsTheOldPair) {
  for (const TSaveStep stop : Steps) {
    SCOPED_TRACE(static_cast<int>(stop));
    TSaveCase c;
    const int status = SaveInChild(c, stop, [&] {
      throw EStreamError::WithCause(EWriteError(), c.Dir.File("a.net"), ENOSPC);
    });
    ASSERT_TRUE(WIFEXITED(status));
    const bool replaced = stop >= TSaveStep::NetworkRenamed;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = TakeErr(c);
    EXPECT_EQ(err, "lumivex: " + c.Dir.File("a.net") + ": cannot be written (No space left on device)" +
                       (replaced ? "" : "; " + c.Dir.File("a.net") + " and " + c.Dir.File("a.net.json") +
                                            " were left as they were") +
                       "\n");
    EXPECT_EQ(PairIn(c.Dir, "a.net"), replaced ? c.New : c.Old);
    EXPECT_EQ(FoundPair(c.Dir), c.Expected(replaced ? c.New : c.Old));
    std::vector<std::string> entries{"a.net", "a.net.json"};
    if (stop == TSaveStep::NetworkRenamed) entries.push_back("a.net.json.prev");  // harmless, and named
    EXPECT_EQ(testing::FolderEntries(c.Dir.Path()), entries);
  }
}

// Ctrl-C during the save waits for its end and then says which pair is there.
TEST(ModelPair, CtrlCDuringTheSaveSaysWhetherThePairWasReplaced) {
  TSaveCase c;
  int status = SaveInChild(c, TSaveStep::SideWritten, [] { ::raise(SIGINT); });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(TakeErr(c), "lumivex: interrupted; the save had ended: " + c.Dir.File("a.net") + " and " +
                            c.Dir.File("a.net.json") + " are the new pair\n");
  EXPECT_EQ(PairIn(c.Dir, "a.net"), c.New);

  TSaveCase failed;
  status = SaveInChild(failed, TSaveStep::PreviousKept, [&] {
    ::raise(SIGINT);
    throw EStreamError::WithCause(EWriteError(), failed.Dir.File("a.net.json"), EIO);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  const std::string both = failed.Dir.File("a.net") + " and " + failed.Dir.File("a.net.json");
  EXPECT_EQ(TakeErr(failed), "lumivex: " + failed.Dir.File("a.net.json") + ": cannot be written (Input/output error); " +
                                 both + " were left as they were\nlumivex: interrupted; " + both +
                                 " were left as they were\n");
  EXPECT_EQ(PairIn(failed.Dir, "a.net"), failed.Old);
}

// One run at a time writes an output; the lock goes with the run.
TEST(ModelPair, AnOutputIsLockedWhileOneRunWritesIt) {
  TTempDir dir;
  {
    const TOutputLock first(dir.File("a.net"));
    try {
      const TOutputLock second(dir.File("a.net"));
      ADD_FAILURE() << "a second lock was taken";
    } catch (const TUserError& error) {
      EXPECT_EQ(std::string(error.what()),
                dir.File("a.net") + ": another lumivex run is writing it; try again once that run has ended");
    }
    const TOutputLock other(dir.File("b.net"));
    const auto run = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o", "a.net"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "lumivex: a.net: another lumivex run is writing it; try again once that run has ended\n");
  }
  EXPECT_TRUE(testing::FolderEntries(dir.Path()).empty());
  const TOutputLock again(dir.File("a.net"));
}

// A train killed during its save leaves its temporary files and its lock
// file. The next lock on that output takes the lock file as its own and
// removes the temporary files whose process is gone, unless a save holds the
// old file's flock; a live process's file and other names stay. The next
// train leaves nothing of the killed one.
TEST(ModelPair, TheNextRunRemovesWhatAKilledSaveLeft) {
  for (const TSaveStep stop : {TSaveStep::NetworkWritten, TSaveStep::SideWritten}) {
    SCOPED_TRACE(static_cast<int>(stop));
    TSaveCase c;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const TOutputLock lock(c.Dir.File("a.net"));
      SaveModelPair(c.Dir.File("a.net"), c.New.Network, c.New.Side, [&](TSaveStep step) {
        if (step == stop) ::raise(SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string dead = std::to_string(child);
    std::vector<std::string> left;
    for (const std::string& name : testing::FolderEntries(c.Dir.Path())) {
      if (name.starts_with(".a.net.tmp-" + dead + "-")) left.push_back(".a.net.tmp-");
      else if (name.starts_with(".a.net.json.tmp-" + dead + "-")) left.push_back(".a.net.json.tmp-");
      else left.push_back(name);
    }
    std::vector<std::string> expected{".a.net.lock", ".a.net.tmp-", "a.net", "a.net.json"};
    if (stop == TSaveStep::SideWritten) expected.insert(expected.begin(), ".a.net.json.tmp-");
    ASSERT_EQ(left, expected);

    const std::string live = ".a.net.tmp-" + std::to_string(::getpid()) + "-1";
    const std::vector<std::string> kept{live, ".a.net.tmp-" + dead, ".a.net.tmp-x-1", ".b.net.tmp-" + dead + "-1",
                                        "a.net.tmp-" + dead + "-1"};
    for (const std::string& name : kept) WriteFileBytes(c.Dir.File(name), "x");
    {
      // Saves through the library hold the old files' flocks: none of their files goes.
      const int saver = ::open(c.Dir.File("a.net").c_str(), O_RDONLY);
      const int sideSaver = ::open(c.Dir.File("a.net.json").c_str(), O_RDONLY);
      ASSERT_EQ(::flock(saver, LOCK_EX), 0);
      ASSERT_EQ(::flock(sideSaver, LOCK_EX), 0);
      { const TOutputLock lock(c.Dir.File("a.net")); }
      // Only the lock file went, with the lock that took it over.
      EXPECT_FALSE(std::filesystem::exists(c.Dir.File(".a.net.lock")));
      EXPECT_EQ(testing::FolderEntries(c.Dir.Path()).size(), expected.size() - 1 + kept.size());
      ::close(saver);
      ::close(sideSaver);
    }
    TrainSmall(c.Dir.Path(), "a.net", "3");
    std::vector<std::string> now = kept;
    now.insert(now.end(), {"a.net", "a.net.json"});
    std::sort(now.begin(), now.end());
    EXPECT_EQ(testing::FolderEntries(c.Dir.Path()), now);
    const auto run = Lumivex(c.Dir, {"run", "a.net", testing::IrisFile()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
  }
}

// Three trainings into one output, many times: each either saves its pair
// or is refused at once, and the pair left is always whole.
TEST(ModelPair, RunsWritingOneOutputNeverLeaveAMismatchedPair) {
  TTempDir dir, work[3];  // each run's own folder for its captured output
  for (int round = 0; round < 8; ++round) {
    std::vector<testing::TRunResult> results(3);
    std::vector<std::thread> runs;
    for (int r = 0; r < 3; ++r) {
      runs.emplace_back([&, r] {
        results[static_cast<std::size_t>(r)] =
            Lumivex(work[r], {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                              dir.File("a.net"), "--max-epochs", "40", "--seed", std::to_string(10 * round + r + 1)});
      });
    }
    for (std::thread& run : runs) run.join();
    int saved = 0;
    for (const auto& result : results) {
      if (result.ExitCode == 0) {
        ++saved;
      } else {
        EXPECT_EQ(result.Err, "lumivex: " + dir.File("a.net") +
                                  ": another lumivex run is writing it; try again once that run has ended\n");
      }
    }
    EXPECT_GE(saved, 1);
    const auto run = Lumivex(dir, {"run", "a.net", testing::IrisFile()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err.find("cut short"), std::string::npos) << run.Err;
  }
}

// A tmpfs of its own (root only; CI runs as root), unmounted at the end.
class TSmallDisk {
 public:
  explicit TSmallDisk(const TTempDir& dir, const char* options) : Path(dir.File("disk")) {
    std::filesystem::create_directory(Path);
    Mounted = ::mount("tmpfs", Path.c_str(), "tmpfs", 0, options) == 0;
  }
  ~TSmallDisk() {
    if (Mounted) ::umount2(Path.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Remount(unsigned long flags) {
    return ::mount("tmpfs", Path.c_str(), "tmpfs", MS_REMOUNT | flags, "size=256k") == 0;
  }
  std::string Path;
  bool Mounted = false;
};

// A full disk at every point of the save: with 0 to 6 pages left, the
// training either saves the new pair or says which file the disk refused,
// and the old pair stays whole; no new file is left behind.
TEST(ModelPair, AFullDiskNeverBreaksTheOldPair) {
  TTempDir dir;
  TSmallDisk disk(dir, "size=256k");
  if (!disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs root";
  // The programs run in dir: they keep their captured output there.
  TrainSmall(dir.Path(), "disk/a.net", "1");
  const std::string oldNetwork = ReadFileBytes(disk.Path + "/a.net");
  int failures = 0;
  for (int pages = 0; pages <= 6; ++pages) {
    SCOPED_TRACE(pages);
    // Fill the disk with one-page files, then free as many pages as asked.
    int fillers = 0;
    for (;; ++fillers) {
      std::FILE* out = std::fopen((disk.Path + "/fill" + std::to_string(fillers)).c_str(), "wb");
      const std::string page(4096, 'x');
      const bool whole = out != nullptr && std::fwrite(page.data(), 1, page.size(), out) == page.size();
      if (out == nullptr || std::fclose(out) != 0 || !whole) break;
    }
    for (int i = 0; i <= fillers; ++i) {
      if (i < pages || i == fillers) std::filesystem::remove(disk.Path + "/fill" + std::to_string(i));
    }
    const auto train = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                                     "disk/a.net", "--max-epochs", "3", "--seed", "2"});
    if (train.ExitCode != 0) {
      ++failures;
      EXPECT_NE(train.Err.find(": cannot be written (No space left on device); disk/a.net and disk/a.net.json "
                               "were left as they were\n"),
                std::string::npos)
          << train.Err;
      EXPECT_EQ(ReadFileBytes(disk.Path + "/a.net"), oldNetwork);
    }
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "a.net" || name == "a.net.json" || name.starts_with("fill")) << name;
    }
    const auto run = Lumivex(dir, {"run", "disk/a.net", testing::IrisFile()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    for (int i = 0; i < fillers; ++i) std::filesystem::remove(disk.Path + "/fill" + std::to_string(i));
  }
  EXPECT_GE(failures, 1);
}

// A folder that takes no new file is found before training, even when the
// old file in it may be written.
TEST(ModelPair, AReadOnlyFolderIsFoundBeforeTraining) {
  TTempDir dir;
  TSmallDisk disk(dir, "size=256k");
  const bool root = ::geteuid() == 0;
  std::string folder = dir.File("kept");
  if (root) {
    if (!disk.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    folder = disk.Path;
  } else {
    std::filesystem::create_directory(folder);
  }
  TrainSmall(folder, "a.net", "1");
  const std::string old = ReadFileBytes(folder + "/a.net");
  if (root) {
    ASSERT_TRUE(disk.Remount(MS_RDONLY)) << std::strerror(errno);
  } else {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const auto train = Lumivex(dir, {"train", "bp", "--data", testing::IrisFile(), "--label", "species", "-o",
                                   folder + "/a.net", "--max-epochs", "3"});
  EXPECT_EQ(train.ExitCode, 1);
  EXPECT_EQ(train.Err, "lumivex: " + folder + "/a.net: cannot be replaced: the folder " + folder +
                           " cannot be written (" + (root ? "Read-only file system" : "Permission denied") + ")\n");
  EXPECT_EQ(ReadFileBytes(folder + "/a.net"), old);
  if (root) {
    disk.Remount(0);
  } else {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
}

// A side file edited by hand (class names swapped) is refused; one only
// laid out anew is read; numbers that must be whole are checked as such.
TEST(ModelPair, SideFilesEditedByHandAreRefused) {
  TTempDir dir;
  TrainSmall(dir.Path(), "a.net", "1");
  const std::string side = ReadFileBytes(dir.File("a.net.json"));
  const auto runWith = [&](const std::string& text) {
    WriteFileBytes(dir.File("a.net.json"), text);
    return Lumivex(dir, {"run", "a.net", testing::IrisFile()});
  };
  std::string swapped = side;
  const auto setosa = swapped.find("\"setosa\""), versicolor = swapped.find("\"versicolor\"");
  swapped.replace(versicolor, 12, "\"setosa\"");
  swapped.replace(setosa, 8, "\"versicolor\"");
  auto run = runWith(swapped);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "lumivex: a.net.json: the side file was changed after it was written (its content no longer "
                     "matches its sideChecksum); train again, or put back the file as it was written\n");
  const auto compact = nlohmann::ordered_json::parse(side).dump();
  EXPECT_EQ(runWith(compact + "\n").ExitCode, 0);

  // Without its checksum (as side files from before it), each field read
  // as a whole number is refused unless it is one.
  auto json = nlohmann::ordered_json::parse(side);
  json.erase("sideChecksum");
  const struct {
    const char* Field;
    const char* Value;
    const char* Err;
  } cases[] = {
      {"lumivex", "1e100", "field \"lumivex\": 1e+100 is not a whole number"},
      {"lumivex", "4294967297", "unknown side file version"},
      {"lumivex", "1.0", "field \"lumivex\": 1.0 is not a whole number"},
      {"lumivex", "-1", "field \"lumivex\": -1 is not a whole number"},
      {"bytes", "-5", "field \"network.bytes\": -5 is not a whole number"},
      {"bytes", "18446744073709551616", "field \"network.bytes\": 1.8446744073709552e+19 is not a whole number"},
  };
  for (const auto& c : cases) {
    auto edited = json;
    (std::string(c.Field) == "bytes" ? edited["network"]["bytes"] : edited[c.Field]) =
        nlohmann::ordered_json::parse(c.Value);
    run = runWith(edited.dump(2));
    EXPECT_EQ(run.ExitCode, 1) << c.Value;
    EXPECT_EQ(run.Err, std::string("lumivex: a.net.json: ") + c.Err + "\n");
  }
  EXPECT_EQ(runWith(json.dump(2)).ExitCode, 0);
}

}  // namespace
}  // namespace lumivex::cli

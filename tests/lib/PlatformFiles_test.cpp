#include "PlatformFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PlatformErrors.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::FolderEntries;
using testing::ReadFileBytes;
using testing::TTempDir;

TEST(SaveTextToFile, WritesTheWholeTextOverAnyOldContent) {
  TTempDir dir;
  const std::string name = dir.File("out.csv");
  constexpr char Bytes[] = "a,b\r\n1,\0" "2\n";  // any bytes, a zero among them
  const std::string text(Bytes, sizeof Bytes - 1);
  SaveTextToFile(name, text);
  EXPECT_EQ(ReadFileBytes(name), text);
  SaveTextToFile(name, "short");
  EXPECT_EQ(ReadFileBytes(name), "short");
  SaveTextToFile(name, "");
  EXPECT_EQ(ReadFileBytes(name), "");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.csv"});
}

TEST(SaveTextToFile, ThroughASymbolicLinkReplacesTheFileItNames) {
  TTempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const std::string real = dir.File("real/report.txt");
  testing::WriteFileBytes(real, "old");
  ::chmod(real.c_str(), 0640);
  const std::string link = dir.File("report.txt");
  std::filesystem::create_symlink("real/report.txt", link);
  SaveTextToFile(link, "new text");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), "new text");
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"real", "report.txt"}));
  EXPECT_EQ(FolderEntries(dir.Path() / "real"), std::vector<std::string>{"report.txt"});
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A text that cannot be created or written whole leaves the old file as it
// was and no temporary file beside it.
TEST(SaveTextToFile, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  TTempDir dir;
  const std::string name = dir.File("out.txt");
  testing::WriteFileBytes(name, "old");
  // Past a 4 KiB file-size limit (root may write into any folder, so a
  // read-only folder would not fail here).
  const int code = testing::RunWithFileSizeLimit(4096, [&] {
    try {
      SaveTextToFile(name, std::string(10000, 'x'));
    } catch (const EWriteError& error) {
      return std::string(error.what()) == "Stream write error" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(name), "old");
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.txt"});

  for (const std::string& bad : {dir.File("no/such/folder/out.txt"), dir.Path().string()}) {
    try {
      SaveTextToFile(bad, "text");
      ADD_FAILURE() << bad;
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.what(), "Cannot create file " + bad);
    }
  }
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.txt"});
}

TEST(LoadFileBytes, ReadsFilesAndPipesWhole) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  const std::string bytes("\x01\x00\xFFzz", 5);
  testing::WriteFileBytes(name, bytes);
  EXPECT_EQ(LoadFileBytes(name, 5), bytes);

  // Through a pipe, longer than one read: the size is not known ahead.
  const std::string big(200000, 'p');
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(ends[0]);
    const bool ok = ::write(ends[1], big.data(), big.size()) == static_cast<ssize_t>(big.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(ends[1]);
  EXPECT_EQ(LoadFileBytes("/dev/fd/" + std::to_string(ends[0]), big.size()), big);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LoadFileBytes, RefusesWhatItCannotOpenOrWhatIsTooLarge) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  testing::WriteFileBytes(name, "123456");
  for (const std::string& bad : {dir.File("absent.bin"), dir.Path().string()}) {
    try {
      LoadFileBytes(bad, 100);
      ADD_FAILURE() << bad;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.what(), "Cannot open file " + bad);
    }
  }
  try {
    LoadFileBytes(name, 5);
    ADD_FAILURE();
  } catch (const EStreamError& error) {
    EXPECT_EQ(error.what(), "File " + name + " is larger than 5 bytes.");
  }
  // An endless source ends in the same error, not in an endless read.
  try {
    LoadFileBytes("/dev/zero", 100000);
    ADD_FAILURE();
  } catch (const EStreamError& error) {
    EXPECT_EQ(std::string(error.what()), "File /dev/zero is larger than 100000 bytes.");
  }
}

// A file without write permission is kept, for the superuser too: its owner
// made it read-only to keep it.
TEST(SaveTextToFile, AReadOnlyFileIsNotReplaced) {
  TTempDir dir;
  const std::string name = dir.File("kept.txt");
  testing::WriteFileBytes(name, "old");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_THROW(SaveTextToFile(name, "new"), EFCreateError);
  EXPECT_EQ(ReadFileBytes(name), "old");
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  SaveTextToFile(name, "new");
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"kept.txt"});
}

// SIGTERM while a large text is being saved ends the process only once the
// file is whole and the temporary file gone.
TEST(SaveTextToFile, TerminationLeavesNoTemporary) {
  TTempDir dir;
  const std::string name = dir.File("big.bin");
  testing::WriteFileBytes(name, "old");
  const pid_t child = ::fork();
  if (child == 0) {
    SaveTextToFile(name, std::string(std::size_t{128} << 20, 'n'));
    ::_exit(3);
  }
  // Killed as soon as its temporary file shows.
  bool seen = false;
  for (int wait = 0; wait < 20000 && !seen; ++wait) {
    seen = FolderEntries(dir.Path()).size() > 1;
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_TRUE(seen);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(std::filesystem::file_size(name), std::size_t{128} << 20);
}

// Devices and FIFOs are written through and stay what they are; a regular
// file is saved as SaveTextToFile saves it.
TEST(WriteTextToOutput, WritesDevicesAndFifosThroughAndSavesFiles) {
  TTempDir dir;
  WriteTextToOutput("/dev/null", "nothing");
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_THROW(WriteTextToOutput("/dev/full", "lost"), EWriteError);

  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);  // a write that never meets its reader ends the test
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string got = LoadFileBytes(fifo, 1000);
    ::_exit(got == "through the pipe" ? 0 : 1);
  }
  WriteTextToOutput(fifo, "through the pipe");
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  ::alarm(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // An open descriptor's name writes into the file the descriptor holds.
  const std::string held = dir.File("held.txt");
  testing::WriteFileBytes(held, "first ");
  const int fd = ::open(held.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  WriteTextToOutput("/dev/fd/" + std::to_string(fd), "second");
  struct stat after {};
  ASSERT_EQ(::stat(held.c_str(), &after), 0);
  ::close(fd);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileBytes(held), "first second");

  const std::string plain = dir.File("plain.txt");
  testing::WriteFileBytes(plain, "old");
  WriteTextToOutput(plain, "new");
  EXPECT_EQ(ReadFileBytes(plain), "new");
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"held.txt", "pipe", "plain.txt"}));
}

}  // namespace
}  // namespace lumivex

#include "PlatformFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace lumivex

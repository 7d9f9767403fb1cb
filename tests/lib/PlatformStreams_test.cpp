#include "PlatformStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <limits>

#include "PlatformErrors.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;

TEST(Streams, LittleEndianFieldsHaveFixedBytes) {
  TMemoryStream stream;
  WriteUInt8(stream, 0xAB);
  WriteInt32(stream, -2);
  WriteInt32(stream, 0x01020304);
  WriteDouble(stream, 1.0);
  const std::string expected("\xAB\xFE\xFF\xFF\xFF\x04\x03\x02\x01\0\0\0\0\0\0\xF0\x3F", 17);
  EXPECT_EQ(stream.DataString(), expected);

  stream.Seek(0);
  EXPECT_EQ(ReadUInt8(stream), 0xAB);
  EXPECT_EQ(ReadInt32(stream), -2);
  EXPECT_EQ(ReadInt32(stream), 0x01020304);
  EXPECT_EQ(ReadDouble(stream), 1.0);
  EXPECT_EQ(stream.Remaining(), 0);
}

TEST(Streams, ShortReadRaisesReadError) {
  TMemoryStream stream(std::string("\x01\x02\x03", 3));
  try {
    ReadInt32(stream);
    FAIL() << "no error";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
}

TEST(Streams, MemoryStreamOverwritesAtItsPosition) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  stream.Seek(2);
  stream.WriteBuffer("XYZW12", 6);
  EXPECT_EQ(stream.DataString(), "abXYZW12");
  EXPECT_EQ(stream.Remaining(), 0);
}

TEST(Streams, FileRoundTripAndRemaining) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  {
    TFileStream file(name, TFileStream::TMode::Create);
    WriteInt32(file, 7);
    WriteDouble(file, 0.25);
    file.Close();
  }
  TFileStream file(name, TFileStream::TMode::OpenRead);
  EXPECT_EQ(file.Remaining(), 12);
  EXPECT_EQ(ReadInt32(file), 7);
  EXPECT_EQ(file.Remaining(), 8);
  EXPECT_EQ(ReadDouble(file), 0.25);
  EXPECT_THROW(ReadUInt8(file), EReadError);
}

TEST(Streams, CreateReplacesAnExistingFile) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  testing::WriteFileBytes(name, "a much longer old content");
  {
    TFileStream file(name, TFileStream::TMode::Create);
    file.WriteBuffer("new", 3);
    file.Close();
  }
  EXPECT_EQ(ReadFileBytes(name), "new");
}

TEST(Streams, FileErrorsCarryTheName) {
  TTempDir dir;
  const std::string missing = dir.File("no/such/dir/x.net");
  try {
    TFileStream file(missing, TFileStream::TMode::Create);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file " + missing);
  }
  try {
    TFileStream file(dir.File("absent.net"), TFileStream::TMode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + dir.File("absent.net"));
  }
  // A directory is not a file to read.
  EXPECT_THROW(TFileStream(dir.Path().string(), TFileStream::TMode::OpenRead), EFOpenError);
}

// A save that fails part-way (here at a 4 KiB file-size limit) leaves the
// old file byte for byte and no temporary file; so does a stream dropped
// without Close.
TEST(Streams, FailedOrAbandonedSaveKeepsTheOldFile) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  const std::string old(3000, 'o');
  testing::WriteFileBytes(name, old);
  const int code = testing::RunWithFileSizeLimit(4096, [&] {
    try {
      TFileStream file(name, TFileStream::TMode::Create);
      const std::string block(10000, 'n');
      file.WriteBuffer(block.data(), block.size());
      file.Close();
    } catch (const EWriteError& error) {
      return std::string(error.what()) == "Stream write error" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(name), old);
  EXPECT_EQ(testing::FolderEntries(dir.Path()), std::vector<std::string>{"data.bin"});

  {
    TFileStream file(name, TFileStream::TMode::Create);
    file.WriteBuffer("new", 3);
  }
  EXPECT_EQ(ReadFileBytes(name), old);
  EXPECT_EQ(testing::FolderEntries(dir.Path()), std::vector<std::string>{"data.bin"});
}

// Only regular files are created or replaced: a FIFO would block the saver
// for ever, a device or a folder cannot hold the file.
TEST(Streams, TargetsThatAreNotRegularFilesAreRefusedAtOnce) {
  TTempDir dir;
  const std::string fifo = dir.File("test.net");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);  // a save that blocks on the FIFO ends the test instead of hanging it
  for (const std::string& name : {fifo, std::string("/dev/null"), dir.Path().string()}) {
    try {
      TFileStream file(name, TFileStream::TMode::Create);
      ADD_FAILURE() << name;
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.what(), "Cannot create file " + name);
    }
  }
  ::alarm(0);
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A link is followed: the file it names gets the new bytes, the link stays.
TEST(Streams, SaveThroughASymbolicLinkReplacesItsTarget) {
  TTempDir dir;
  std::filesystem::create_directory(dir.Path() / "real");
  const std::string real = dir.File("real/data.bin");
  testing::WriteFileBytes(real, "old bytes");
  ::chmod(real.c_str(), 0640);
  const std::string link = dir.File("link.bin");
  std::filesystem::create_symlink("real/data.bin", link);
  {
    TFileStream file(link, TFileStream::TMode::Create);
    file.WriteBuffer("new", 3);
    file.Close();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), "new");
  EXPECT_EQ(testing::FolderEntries(dir.Path() / "real"), std::vector<std::string>{"data.bin"});
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
}

// A file being read cannot be saved; a file being saved can be neither read
// nor saved by anyone else; readers always see a whole file.
TEST(Streams, LocksKeepSaversAndReadersApart) {
  TTempDir dir;
  const std::string name = dir.File("data.bin");
  testing::WriteFileBytes(name, "old");
  {
    TFileStream reader(name, TFileStream::TMode::OpenRead);
    EXPECT_THROW(TFileStream(name, TFileStream::TMode::Create), EFCreateError);
    TFileStream another(name, TFileStream::TMode::OpenRead);  // readers share
  }
  {
    TFileStream saver(name, TFileStream::TMode::Create);
    saver.WriteBuffer("new", 3);
    EXPECT_THROW(TFileStream(name, TFileStream::TMode::Create), EFCreateError);
    EXPECT_THROW(TFileStream(name, TFileStream::TMode::OpenRead), EFOpenError);
    EXPECT_EQ(ReadFileBytes(name), "old");
    saver.Close();
  }
  EXPECT_EQ(ReadFileBytes(name), "new");
  TFileStream reader(name, TFileStream::TMode::OpenRead);
  EXPECT_EQ(reader.Remaining(), 3);
}

}  // namespace
}  // namespace lumivex

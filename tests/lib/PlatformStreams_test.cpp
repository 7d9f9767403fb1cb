#include "PlatformStreams.h"

#include <gtest/gtest.h>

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

TEST(Streams, RefusingDeviceGivesWriteError) {
  TFileStream file("/dev/full", TFileStream::TMode::Create);
  std::string block(100000, 'x');  // more than the buffer, so the write itself fails
  EXPECT_THROW(file.WriteBuffer(block.data(), block.size()), EWriteError);
}

TEST(Streams, RefusingDeviceIsReportedByClose) {
  TFileStream file("/dev/full", TFileStream::TMode::Create);
  file.WriteBuffer("abc", 3);
  try {
    file.Close();
    FAIL() << "no error";
  } catch (const EWriteError& error) {
    EXPECT_STREQ(error.what(), "Stream write error");
  }
}

}  // namespace
}  // namespace lumivex

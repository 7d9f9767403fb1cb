#include "NeuroPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::Int32At;
using testing::SavedBytes;
using testing::TTempDir;

TEST(Pattern, StartsAtZeroAndChecksIndexes) {
  TNeuroPattern pattern(2, 1);
  EXPECT_EQ(pattern.InputCount(), 2);
  EXPECT_EQ(pattern.OutputCount(), 1);
  EXPECT_EQ(pattern.GetInput(1), 0.0);
  pattern.SetInput(1, 0.5);
  pattern.SetOutput(0, -1.0);
  EXPECT_EQ(pattern.GetInput(1), 0.5);
  EXPECT_EQ(pattern.GetOutput(0), -1.0);
  EXPECT_THROW(pattern.GetInput(2), ERangeError);
  EXPECT_THROW(pattern.SetInput(-1, 0.0), ERangeError);
  EXPECT_THROW(pattern.GetOutput(1), ERangeError);
  EXPECT_THROW(pattern.SetOutput(1, 0.0), ERangeError);
}

TEST(Pattern, RecordBytes) {
  TNeuroPattern empty(0, 0);
  EXPECT_EQ(SavedBytes(empty), std::string(8, '\0'));

  TNeuroPattern pattern(1, 1);
  pattern.SetInput(0, 1.0);
  pattern.SetOutput(0, -2.0);
  const std::string bytes = SavedBytes(pattern);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(Int32At(bytes, 0), 1);
  EXPECT_EQ(Int32At(bytes, 4), 1);
  EXPECT_EQ(testing::DoubleAt(bytes, 8), 1.0);
  EXPECT_EQ(testing::DoubleAt(bytes, 16), -2.0);
}

TEST(PatternSet, ShapeConstructor) {
  TNeuroPatterns set(4, 2, 1);
  ASSERT_EQ(set.Count(), 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(set.Pattern(i)->InputCount(), 2);
    EXPECT_EQ(set.Pattern(i)->OutputCount(), 1);
  }
  EXPECT_EQ(TNeuroPatterns(-3, 1, 1).Count(), 0);
  for (const std::int32_t bad : {-1, 4}) {
    try {
      set.Pattern(bad);
      FAIL() << bad;
    } catch (const EListError& error) {
      EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
}

TEST(PatternSet, FileRoundTripKeepsValuesAndDrawsNewIdentifiers) {
  TTempDir dir;
  TNeuroPatterns set;
  set.Add(std::make_unique<TNeuroPattern>(2, 1));
  set.Add(std::make_unique<TNeuroPattern>(0, 3));  // shapes may differ
  set.Pattern(0)->SetInput(0, 0.1);
  set.Pattern(0)->SetInput(1, -1e300);
  set.Pattern(0)->SetOutput(0, 1.0 / 3.0);
  set.Pattern(1)->SetOutput(2, 5.0);
  set.SaveToFile(dir.File("set.pat"));
  EXPECT_EQ(testing::ReadFileBytes(dir.File("set.pat")).size(), 4u + 32 + 32);

  auto loaded = TNeuroPatterns::CreateFromFile(dir.File("set.pat"));
  ASSERT_EQ(loaded->Count(), 2);
  EXPECT_EQ(loaded->Pattern(0)->InputValues(), set.Pattern(0)->InputValues());
  EXPECT_EQ(loaded->Pattern(0)->OutputValues(), set.Pattern(0)->OutputValues());
  EXPECT_EQ(loaded->Pattern(1)->InputCount(), 0);
  EXPECT_EQ(loaded->Pattern(1)->OutputValues(), set.Pattern(1)->OutputValues());
  EXPECT_GT(loaded->Pattern(0)->ID, set.Pattern(1)->ID);
}

// A stream that cannot tell its size (a pipe's): the set's loader then makes
// its patterns one by one, never room for more than has arrived.
class TSizelessStream : public TStream {
 public:
  explicit TSizelessStream(std::string bytes) : Bytes(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t done = std::min(count, Bytes.size() - Pos);
    std::memcpy(buffer, Bytes.data() + Pos, done);
    Pos += done;
    return done;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Remaining() const override { return std::numeric_limits<std::int64_t>::max(); }

 private:
  std::string Bytes;
  std::size_t Pos = 0;
};

// However the set makes its patterns (the shape constructor and a sized
// stream: in one block), they are numbered in creation order, hold their
// values, and go with whoever owns them, in any order.
TEST(PatternSet, PatternsAreNumberedInCreationOrderHoweverTheyAreMade) {
  TNeuroPatterns source(3, 2, 1);
  for (std::int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(source.Pattern(p)->ID, source.Pattern(0)->ID + p);
    source.Pattern(p)->SetInput(1, p + 0.5);
  }
  const std::string bytes = SavedBytes(source);
  TMemoryStream sized(bytes);
  TSizelessStream sizeless(bytes);
  for (TStream* stream : std::initializer_list<TStream*>{&sized, &sizeless}) {
    TNeuroPatterns set;
    set.LoadFromStream(*stream);
    ASSERT_EQ(set.Count(), 3);
    for (std::int32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(set.Pattern(p)->ID, set.Pattern(0)->ID + p);
      EXPECT_EQ(set.Pattern(p)->InputValues(), source.Pattern(p)->InputValues());
    }
    EXPECT_GT(set.Pattern(0)->ID, source.Pattern(2)->ID);
    // Moved out and freed while another set's patterns live on.
    TNeuroPatterns moved = std::move(set);
    EXPECT_EQ(set.Count(), 0);
    moved.Add(std::make_unique<TNeuroPattern>(1, 1));
    moved.Clear();
  }
  EXPECT_EQ(source.Pattern(2)->GetInput(1), 2.5);
}

TEST(PatternSet, LoadingReplacesThePatternsAndIgnoresTrailingBytes) {
  TNeuroPatterns source(1, 1, 0);
  std::string bytes = SavedBytes(source) + "trailing";
  TNeuroPatterns set(5, 2, 2);
  TMemoryStream stream(bytes);
  set.LoadFromStream(stream);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.Pattern(0)->InputCount(), 1);
  EXPECT_EQ(stream.Remaining(), 8);

  TNeuroPatterns empty;
  EXPECT_EQ(SavedBytes(empty), std::string(4, '\0'));
  TMemoryStream negative(std::string("\xFB\xFF\xFF\xFF", 4));  // -5 patterns
  set.LoadFromStream(negative);
  EXPECT_EQ(set.Count(), 0);
}

TEST(PatternSet, DamagedStreams) {
  TNeuroPatterns source(3, 1, 1);
  const std::string whole = SavedBytes(source);  // 4 + 3 x 24 bytes
  // Cut short anywhere: a read error, and a set in use keeps exactly the
  // patterns it had.
  TNeuroPatterns used(2, 2, 1);
  used.Pattern(1)->SetInput(1, 0.25);
  used.Pattern(0)->SetOutput(0, -1.0);
  const std::string before = SavedBytes(used);
  const TNeuroPattern* first = used.Pattern(0);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream stream(whole.substr(0, cut));
    EXPECT_THROW(used.LoadFromStream(stream), EReadError) << cut;
    EXPECT_EQ(SavedBytes(used), before) << cut;
    EXPECT_EQ(used.Pattern(0), first) << cut;
  }
  // A single pattern read over a damaged record keeps its values too.
  TNeuroPattern pattern(2, 1);
  pattern.SetInput(0, 7.0);
  const std::string patternBefore = SavedBytes(pattern);
  TMemoryStream shortRecord(whole.substr(4, 20));  // one input, one output, cut
  EXPECT_THROW(pattern.LoadFromStream(shortRecord), EReadError);
  EXPECT_EQ(SavedBytes(pattern), patternBefore);

  struct TCountCase {
    std::int32_t Inputs, Outputs;
    bool RangeError;
  } cases[] = {{-1, 1, true}, {1, -1, true}, {INT32_MAX, 1, false}, {1, INT32_MAX, false},
               {INT32_MAX, INT32_MAX, false}, {4, 5, false}};
  for (const auto& c : cases) {
    std::string bytes = whole;
    TMemoryStream header;
    WriteInt32(header, c.Inputs);
    WriteInt32(header, c.Outputs);
    bytes.replace(4, 8, header.DataString());
    TNeuroPatterns set(1, 1, 1);
    TMemoryStream stream(bytes);
    if (c.RangeError) {
      try {
        set.LoadFromStream(stream);
        FAIL() << "no error";
      } catch (const ERangeError& error) {
        EXPECT_STREQ(error.what(), "Range check error");
      }
    } else {
      // Counts the bytes cannot hold fail before anything is allocated;
      // (4, 5) needs 72 bytes where 64 are left.
      EXPECT_THROW(set.LoadFromStream(stream), EReadError) << c.Inputs << " " << c.Outputs;
    }
    EXPECT_EQ(set.Count(), 1);
  }
}

TEST(PatternSet, FileErrorsKeepThePatterns) {
  TTempDir dir;
  TNeuroPatterns set(2, 1, 1);
  EXPECT_THROW(set.LoadFromFile(dir.File("absent.pat")), EFOpenError);
  EXPECT_EQ(set.Count(), 2);
  EXPECT_THROW(set.SaveToFile(dir.File("no/dir/x.pat")), EFCreateError);
  EXPECT_THROW(TNeuroPatterns::CreateFromFile(dir.File("absent.pat")), EFOpenError);

  // A save that fails part-way (at a 1 KiB file-size limit) keeps the file
  // of the earlier save byte for byte, and leaves no temporary file.
  const std::string earlier = dir.File("son.pat");
  set.SaveToFile(earlier);
  const std::string before = testing::ReadFileBytes(earlier);
  TNeuroPatterns large(150, 1, 1);
  const int code = testing::RunWithFileSizeLimit(1024, [&] {
    try {
      large.SaveToFile(earlier);
    } catch (const EWriteError&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing::ReadFileBytes(earlier), before);
  EXPECT_EQ(testing::FolderEntries(dir.Path()), std::vector<std::string>{"son.pat"});
}

}  // namespace
}  // namespace lumivex

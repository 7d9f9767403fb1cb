// File handling shared by every network class: write failures leave the
// network whole, and a file of one class never loads as another.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::ReadFileBytes;
using testing::SavedBytes;
using testing::TTempDir;

struct TNetworkClass {
  const char* Name;
  std::function<std::unique_ptr<TCustomNeuroNetwork>()> Make;
  std::function<std::unique_ptr<TCustomNeuroNetwork>(TStream&)> Load;
  // Another network of the class, of another shape.
  std::function<std::unique_ptr<TCustomNeuroNetwork>()> MakeOther;
};

template <typename Net>
std::function<std::unique_ptr<TCustomNeuroNetwork>(TStream&)> Loader() {
  return [](TStream& stream) { return CreateNetworkFromStream<Net>(stream); };
}

// A BAM system of n x m holding the pairs i -> (i, i + 1, ...) patterns.
std::unique_ptr<TCustomNeuroNetwork> MakeSystem(std::int32_t n, std::int32_t m,
                                                std::int32_t pairs) {
  auto system = std::make_unique<TBidirectionalAssociativeMemorySystem>(n, m);
  TNeuroPatterns set(pairs, n, m);
  for (std::int32_t p = 0; p < pairs; ++p) {
    for (std::int32_t i = 0; i < n; ++i) set.Pattern(p)->SetInput(i, (i + p) % 3 ? 1.0 : -1.0);
    for (std::int32_t j = 0; j < m; ++j) set.Pattern(p)->SetOutput(j, (j * p) % 2 ? 1.0 : -1.0);
  }
  system->Train(&set);
  return system;
}

std::vector<TNetworkClass> Classes() {
  using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
  using TBAMSystem = TBidirectionalAssociativeMemorySystem;
  return {
      {"adaline", [] { return std::make_unique<TAdalineNetwork>(2, 0.7); },
       Loader<TAdalineNetwork>(), [] { return std::make_unique<TAdalineNetwork>(3, 0.1); }},
      {"backpropagation",
       [] {
         return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.6,
                                                          std::vector<std::int32_t>{2, 3, 1});
       },
       Loader<TBackpropagationNetwork>(),
       [] {
         return std::make_unique<TBackpropagationNetwork>(4, 0.1, 0.2,
                                                          std::vector<std::int32_t>{3, 2, 2, 1});
       }},
      {"self-organizing",
       [] { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 3, 0.5, 0.01, 2, 10, 20); },
       Loader<TSelfOrganizingNetwork>(),
       [] { return std::make_unique<TSelfOrganizingNetwork>(1, 2, 4, 0.9, 0.1, 1, 5, 7); }},
      {"bam network", [] { return std::make_unique<TBAMNetwork>(4, 3); }, Loader<TBAMNetwork>(),
       [] { return std::make_unique<TBAMNetwork>(2, 5); }},
      {"bam system",
       [] {
         auto system = std::make_unique<TBAMSystem>(4, 4);
         TNeuroPatterns pairs(2, 4, 4);
         for (std::int32_t i = 0; i < 4; ++i) {
           pairs.Pattern(0)->SetInput(i, i % 2 ? 1.0 : -1.0);
           pairs.Pattern(0)->SetOutput(i, i < 2 ? 1.0 : -1.0);
           pairs.Pattern(1)->SetInput(i, i < 3 ? 1.0 : -1.0);
           pairs.Pattern(1)->SetOutput(i, i == 0 ? 1.0 : -1.0);
         }
         system->Train(&pairs);
         return system;
       },
       Loader<TBAMSystem>(), [] { return MakeSystem(3, 2, 3); }},
  };
}

TEST(NetworkFiles, WriteFailuresLeaveTheNetworkWhole) {
  TTempDir dir;
  for (const auto& kind : Classes()) {
    const auto network = kind.Make();
    const std::string before = SavedBytes(*network);
    const std::string missing = dir.File("missing/dir/x.net");
    try {
      network->SaveToFile(missing);
      ADD_FAILURE() << kind.Name;
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.what(), "Cannot create file " + missing) << kind.Name;
    }
    // A write that fails part-way keeps the file of an earlier save whole.
    const std::string earlier = dir.File(std::string(kind.Name) + "-earlier.net");
    testing::WriteFileBytes(earlier, "earlier");
    const int code = testing::RunWithFileSizeLimit(before.size() / 2, [&] {
      try {
        network->SaveToFile(earlier);
      } catch (const EWriteError& error) {
        return std::string(error.what()) == "Stream write error" ? 0 : 2;
      }
      return 1;
    });
    EXPECT_EQ(code, 0) << kind.Name;
    EXPECT_EQ(ReadFileBytes(earlier), "earlier") << kind.Name;
    EXPECT_EQ(SavedBytes(*network), before) << kind.Name;
    const std::string good = dir.File(std::string(kind.Name) + ".net");
    network->SaveToFile(good);
    EXPECT_EQ(ReadFileBytes(good), before) << kind.Name;
    std::filesystem::remove(earlier);
  }
  // No temporary file is left behind by any failure.
  std::vector<std::string> expected;
  for (const auto& kind : Classes()) expected.push_back(std::string(kind.Name) + ".net");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::FolderEntries(dir.Path()), expected);
}

TEST(NetworkFiles, EveryClassReloadsItsOwnFileAndRefusesTheOthers) {
  const auto classes = Classes();
  for (const auto& writer : classes) {
    const std::string bytes = SavedBytes(*writer.Make());
    for (const auto& reader : classes) {
      TMemoryStream stream(bytes);
      if (&reader == &writer) {
        const auto loaded = reader.Load(stream);
        EXPECT_EQ(SavedBytes(*loaded), bytes) << writer.Name;
        EXPECT_EQ(stream.Remaining(), 0) << writer.Name;
      } else {
        // Misread leading fields end in one of the described errors.
        EXPECT_THROW(reader.Load(stream), Exception) << writer.Name << " read as " << reader.Name;
      }
    }
  }
}

// Files of another shape of the same class, damaged: cut short at every
// offset, and with every 32-bit field of the first 64 bytes made absurd.
std::vector<std::string> DamagedFiles(const std::string& good) {
  std::vector<std::string> damaged;
  for (std::size_t cut = 0; cut < good.size(); ++cut) damaged.push_back(good.substr(0, cut));
  for (std::size_t offset = 0; offset + 4 <= std::min<std::size_t>(good.size(), 64); ++offset) {
    for (const std::int32_t value : {INT32_MAX, -1, 0x40000000}) {
      TMemoryStream field;
      WriteInt32(field, value);
      std::string bytes = good;
      bytes.replace(offset, 4, field.DataString());
      damaged.push_back(bytes);
    }
  }
  for (std::size_t offset = 0; offset < std::min<std::size_t>(good.size(), 64); ++offset) {
    std::string bytes = good;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);  // a kind byte among them
    damaged.push_back(bytes);
  }
  return damaged;
}

// A load that fails leaves a network in use exactly as it was: the same
// dump and the same saved bytes, whatever the damage and wherever it is
// found (before, during or after the topology is rebuilt).
TEST(NetworkFiles, FailedLoadsLeaveTheNetworkAsItWas) {
  for (const auto& kind : Classes()) {
    const auto network = kind.Make();
    const std::string dump = network->DescribeToString();
    const std::string saved = SavedBytes(*network);
    const std::int32_t id = network->ID;
    const std::string other = SavedBytes(*kind.MakeOther());
    ASSERT_NE(other, saved) << kind.Name;
    std::size_t failures = 0;
    for (const std::string& bytes : DamagedFiles(other)) {
      TMemoryStream stream(bytes);
      try {
        network->LoadFromStream(stream);
      } catch (const Exception&) {
        ++failures;
        ASSERT_EQ(SavedBytes(*network), saved) << kind.Name << " " << bytes.size();
        ASSERT_EQ(network->DescribeToString(), dump) << kind.Name << " " << bytes.size();
        ASSERT_EQ(network->ID, id) << kind.Name;
        continue;
      }
      // A damage the format cannot see (a changed weight): start again.
      TMemoryStream back(saved);
      network->LoadFromStream(back);
      ASSERT_EQ(SavedBytes(*network), saved) << kind.Name;
    }
    EXPECT_GE(failures, other.size()) << kind.Name;  // every cut at least
  }
}

// Bytes fed through a pipe, opened by name as a loader would open a FIFO or
// a device: the stream cannot tell its size.
class TPipeFile {
 public:
  explicit TPipeFile(const std::string& bytes) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    ReadEnd = ends[0];
    if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write");
    }
    ::close(ends[1]);
  }
  ~TPipeFile() { ::close(ReadEnd); }
  std::string Name() const { return "/dev/fd/" + std::to_string(ReadEnd); }

 private:
  int ReadEnd = -1;
};

std::string Int32Bytes(std::initializer_list<std::int32_t> values) {
  TMemoryStream stream;
  for (const std::int32_t value : values) WriteInt32(stream, value);
  return stream.DataString();
}

// A short source that cannot tell its size ends in a read error at once,
// whatever its counts claim: nothing is built for bytes that never came.
TEST(NetworkFiles, LoadsFromPipesAllocateOnlyForBytesThatArrive) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::function<void(const std::string&)> Load;
  };
  const TCase cases[] = {
      {"adaline claiming 2^31 - 1 nodes",
       std::string(1, '\0') + Int32Bytes({INT32_MAX, INT32_MAX - 1}),
       [](const std::string& name) { TAdalineNetwork::CreateFromFile(name); }},
      {"adaline claiming 20 000 000 nodes",
       std::string(1, '\0') + Int32Bytes({20000000, 19999999}),
       [](const std::string& name) { TAdalineNetwork::CreateFromFile(name); }},
      {"backpropagation claiming 2^31 - 1 layers", Int32Bytes({1, INT32_MAX, 5, 5}),
       [](const std::string& name) { TBackpropagationNetwork::CreateFromFile(name); }},
      {"map claiming a 40 000 x 40 000 grid",
       std::string(20, '\0') + Int32Bytes({5, 1, 40000, 40000}),
       [](const std::string& name) { TSelfOrganizingNetwork::CreateFromFile(name); }},
      {"pattern of 2^31 - 1 inputs", Int32Bytes({1, INT32_MAX, 0, 0}),
       [](const std::string& name) { TNeuroPatterns::CreateFromFile(name); }},
      {"bam system of 2^31 - 1 members",
       Int32Bytes({1, 1}) + "\x04" + Int32Bytes({0, 0, 0, 0, INT32_MAX}),
       [](const std::string& name) {
         TBidirectionalAssociativeMemorySystem::CreateFromFile(name);
       }},
  };
  for (const TCase& c : cases) {
    TPipeFile pipe(c.Bytes);
    try {
      c.Load(pipe.Name());
      ADD_FAILURE() << c.Name;
    } catch (const EReadError& error) {
      EXPECT_STREQ(error.what(), "Stream read error") << c.Name;
    }
  }
  // A whole file through a pipe loads as it does from the disk.
  const auto network = std::make_unique<TAdalineNetwork>(3, 0.25);
  const std::string bytes = SavedBytes(*network);
  TPipeFile pipe(bytes);
  EXPECT_EQ(SavedBytes(*TAdalineNetwork::CreateFromFile(pipe.Name())), bytes);
}

}  // namespace
}  // namespace lumivex

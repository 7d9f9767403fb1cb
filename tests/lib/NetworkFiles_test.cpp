// File handling shared by every network class: write failures leave the
// network whole, and a file of one class never loads as another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
};

template <typename Net>
std::function<std::unique_ptr<TCustomNeuroNetwork>(TStream&)> Loader() {
  return [](TStream& stream) { return CreateNetworkFromStream<Net>(stream); };
}

std::vector<TNetworkClass> Classes() {
  using TBAMNetwork = TBidirectionalAssociativeMemoryNetwork;
  using TBAMSystem = TBidirectionalAssociativeMemorySystem;
  return {
      {"adaline", [] { return std::make_unique<TAdalineNetwork>(2, 0.7); },
       Loader<TAdalineNetwork>()},
      {"backpropagation",
       [] {
         return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.6,
                                                          std::vector<std::int32_t>{2, 3, 1});
       },
       Loader<TBackpropagationNetwork>()},
      {"self-organizing",
       [] { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 3, 0.5, 0.01, 2, 10, 20); },
       Loader<TSelfOrganizingNetwork>()},
      {"bam network", [] { return std::make_unique<TBAMNetwork>(4, 3); }, Loader<TBAMNetwork>()},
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
       Loader<TBAMSystem>()},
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

}  // namespace
}  // namespace lumivex

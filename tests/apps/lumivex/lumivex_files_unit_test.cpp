// Unit tests of the command's rows of network classes (NetworkFiles.cpp):
// each class the library writes loads into its own row, and the rows'
// checks of side files and answers give their exact messages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetworkFiles.h"
#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroSON.h"
#include "TestSupport.h"
#include "Text.h"

namespace lumivex::cli {
namespace {

using lumivex::testing::SavedBytes;
using lumivex::testing::TTempDir;
using lumivex::testing::WriteFileBytes;

// The message of the TUserError body raises.
std::string Message(const std::function<void()>& body) {
  // Runs body and returns the TUserError's text, or "(no error)" if body returns normally; any
  // other exception propagates to the test.
  try {
    body();
  } catch (const TUserError& error) {
    return error.what();
  }
  return "(no error)";
}

// Each network is saved and reloaded through LoadAnyFile. The two BAM classes get distinct rows
// but share the Bam kind, and only the map's row has Grid set.
TEST(FileClass, EachClassLoadsIntoItsOwnRow) {
  const std::vector<std::int32_t> layers = {2, 3, 1};
  const struct {
    std::function<std::unique_ptr<TCustomNeuroNetwork>()> Make;
    TNetworkClass Class;
    TNetworkKind Kind;
    bool Grid;
  } cases[] = {
      {[] { return std::make_unique<TAdalineNetwork>(2, 0.1); }, TNetworkClass::Adaline, TNetworkKind::Adaline, false},
      {[&] { return CreateBackpropagationNetwork(3, 0.1, 0.0, layers, TWeightInit::Classic); },
       TNetworkClass::Backpropagation, TNetworkKind::Backpropagation, false},
      {[] { return std::make_unique<TSelfOrganizingNetwork>(2, 2, 3, 0.7, 0.01, 1, 1, 10); }, TNetworkClass::Map,
       TNetworkKind::Map, true},
      {[] { return std::make_unique<TBidirectionalAssociativeMemoryNetwork>(3, 2); }, TNetworkClass::BamNetwork,
       TNetworkKind::Bam, false},
      {[] { return std::make_unique<TBidirectionalAssociativeMemorySystem>(3, 2); }, TNetworkClass::BamSystem,
       TNetworkKind::Bam, false},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    const std::unique_ptr<TCustomNeuroNetwork> network = c.Make();
    // The cases share one file name, so each case overwrites the previous file.
    const std::string file = dir.File("n.net");
    WriteFileBytes(file, SavedBytes(*network));
    const TLoadedFile loaded = LoadAnyFile(file);
    // A failure is labelled with the loaded file's kind text.
    SCOPED_TRACE(loaded.KindText());
    EXPECT_EQ(loaded.NetworkClass, c.Class);
    EXPECT_EQ(loaded.Class().Class, c.Class);
    EXPECT_EQ(loaded.Class().Kind, c.Kind);
    EXPECT_EQ(loaded.Class().Grid, c.Grid);
  }
}

TEST(FileClass, RowsRefuseWhatTheirNetworksCannotAnswer) {
  // A freshly built system, never trained, so it holds no pairs.
  TBidirectionalAssociativeMemorySystem empty(3, 2);
  EXPECT_EQ(Message([&] { FileClass(TNetworkClass::BamSystem).CheckAnswers(empty); }),
            "the BAM system holds no pairs to recall");

  TAdalineNetwork adaline(2, 0.1);
  TSideFile side;
  // Three label values are one too many for an Adaline; the check passes with two.
  side.LabelValues = {"a", "b", "c"};
  EXPECT_EQ(Message([&] { FileClass(TNetworkClass::Adaline).CheckSideOutputs("a.net", side, adaline); }),
            "a.net.json: 3 label values, but an Adaline tells two apart");
  side.LabelValues = {"a", "b"};
  EXPECT_EQ(Message([&] { FileClass(TNetworkClass::Adaline).CheckSideOutputs("a.net", side, adaline); }), "(no error)");

  TBidirectionalAssociativeMemoryNetwork bam(3, 2);
  // side now holds one target besides the two label values kept from above, and the message
  // reports these against the network's 2 outputs.
  side.Targets = {"t"};
  EXPECT_EQ(Message([&] { FileClass(TNetworkClass::BamNetwork).CheckSideOutputs("b.net", side, bam); }),
            "b.net.json: 1 targets and 2 label values, but the network has 2 outputs");
}

}  // namespace
}  // namespace lumivex::cli

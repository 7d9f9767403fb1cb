/*
 * Tests for reading network and pattern-set files whose kind the caller does not name. A table of
 * kinds, each with the class name it should load as, the text NetworkKindText gives for it and a
 * factory, drives the round-trip, truncation, trailing-byte and foreign-file checks against
 * CreateAnyNetworkFromFile, CreateAnyNetworkFromBytes, ReadFileContents and the fact lists. The
 * last test reseeds the process generator before each read, then measures how far the read moved
 * the node, link and pattern identifier counters and which random number comes next. That lets it
 * check that a reader which tries several classes leaves no trace of the classes that refused the
 * bytes.
 */
#include "NeuroFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformErrors.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::SavedBytes;
using testing::TTempDir;

// One row of the kind table: the name ClassName() must report after loading, the words
// NetworkKindText must give, and a factory that builds a fresh network of that kind.
struct TKind {
  const char* ClassName;
  const char* KindText;
  std::function<std::unique_ptr<TCustomNeuroNetwork>()> Make;
};

// A trained system, so its record carries weights learned from data: four inputs, three outputs,
// three pairs.
std::unique_ptr<TCustomNeuroNetwork> MakeSystem() {
  auto system = std::make_unique<TBidirectionalAssociativeMemorySystem>(4, 3);
  TNeuroPatterns pairs(3, 4, 3);
  for (std::int32_t p = 0; p < 3; ++p) {
    // Input i of pattern p is -1 when i + p is a multiple of 3, else 1: pattern 0 gives -1, 1, 1,
    // -1.
    for (std::int32_t i = 0; i < 4; ++i) pairs.Pattern(p)->SetInput(i, (i + p) % 3 ? 1.0 : -1.0);
    // Output j is 1 when j + p is odd: pattern 0 gives -1, 1, -1.
    for (std::int32_t j = 0; j < 3; ++j) pairs.Pattern(p)->SetOutput(j, (j + p) % 2 ? 1.0 : -1.0);
  }
  system->Train(&pairs);
  return system;
}

// A 3-to-2 network trained on the single pair (-1, 1, -1) to (1, -1).
std::unique_ptr<TCustomNeuroNetwork> MakeBAMNetwork() {
  auto network = std::make_unique<TBidirectionalAssociativeMemoryNetwork>(3, 2);
  TNeuroPatterns pairs(1, 3, 2);
  // Only input 1 is 1.
  for (std::int32_t i = 0; i < 3; ++i) pairs.Pattern(0)->SetInput(i, i == 1 ? 1.0 : -1.0);
  for (std::int32_t j = 0; j < 2; ++j) pairs.Pattern(0)->SetOutput(j, j == 0 ? 1.0 : -1.0);
  network->Train(&pairs);
  return network;
}

// A function-local static, so the table is built once, on first use. Later tests pick rows by
// position: 1 and 2 are the two backpropagation shapes and 5 the self-organizing map, and the
// expected fact lists follow this order, so new rows belong at the end. The two backpropagation
// rows share one class name and differ in layer count.
const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {
      {"TAdalineNetwork", "Adaline network",
       [] { return std::make_unique<TAdalineNetwork>(2, 0.7); }},
      {"TBackpropagationNetwork", "backpropagation network",
       [] { return std::make_unique<TBackpropagationNetwork>(3, 0.5, 0.6, std::vector<std::int32_t>{2, 3, 1}); }},
      {"TBackpropagationNetwork", "backpropagation network",
       [] { return std::make_unique<TBackpropagationNetwork>(4, 0.1, 0.2, std::vector<std::int32_t>{3, 2, 2, 1}); }},
      {"TBidirectionalAssociativeMemoryNetwork", "BAM network", MakeBAMNetwork},
      {"TBidirectionalAssociativeMemorySystem", "BAM system", MakeSystem},
      {"TSelfOrganizingNetwork", "self-organizing map",
       [] { return std::make_unique<TSelfOrganizingNetwork>(2, 3, 3, 0.5, 0.01, 2, 10, 20); }},
  };
  return kinds;
}

// Each kind is saved to a file and read back without its class being named, then checked on class,
// kind words, bytes, description and the bytes path.
TEST(AnyNetworkFile, EveryKindLoadsAsTheClassThatWroteIt) {
  TTempDir dir;
  for (const TKind& kind : Kinds()) {
    const auto written = kind.Make();
    const std::string name = dir.File("network.net");
    // The same file name is reused for every kind, so each save overwrites the last.
    written->SaveToFile(name);
    const auto loaded = CreateAnyNetworkFromFile(name);
    EXPECT_STREQ(loaded->ClassName(), kind.ClassName);
    EXPECT_STREQ(NetworkKindText(*loaded), kind.KindText) << kind.ClassName;
    // Saving the loaded copy must give the very bytes that were read, so the load dropped nothing
    // the record holds.
    EXPECT_EQ(SavedBytes(*loaded), SavedBytes(*written)) << kind.ClassName;
    EXPECT_EQ(loaded->DescribeToString(), written->DescribeToString()) << kind.ClassName;
    // The in-memory path must choose the same class as the file path.
    EXPECT_STREQ(CreateAnyNetworkFromBytes(SavedBytes(*written))->ClassName(), kind.ClassName);
  }
}

// A file cut short anywhere, or followed by one more byte, is no class's
// file: the right class refuses it like every other.
TEST(AnyNetworkFile, DamagedRecordsLoadAsNoClass) {
  // Every prefix, from no bytes up to one byte short, is refused with exactly the
  // InvalidFormatMessage text; ASSERT stops at the first wrong text instead of failing once per
  // byte.
  for (const TKind& kind : Kinds()) {
    const std::string bytes = SavedBytes(*kind.Make());
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      try {
        CreateAnyNetworkFromBytes(std::string_view(bytes).substr(0, cut));
        ADD_FAILURE() << kind.ClassName << " cut at " << cut;
      } catch (const ENeuroException& error) {
        ASSERT_STREQ(error.what(), InvalidFormatMessage) << kind.ClassName << " cut at " << cut;
      }
    }
    // A single zero byte after a whole record is refused as well.
    EXPECT_THROW(CreateAnyNetworkFromBytes(bytes + '\0'), ENeuroException) << kind.ClassName;
  }
}

// Why bytes are no file of ours: a record cut short (from its first few
// dozen bytes on, where the kind byte or the counts have told the class),
// a record with bytes after it, a pattern set cut short, and bytes of any
// other kind each get their own words.
TEST(FileContents, SayWhyBytesAreNoNetworkAndNoPatternSet) {
  for (const TKind& kind : Kinds()) {
    const std::string bytes = SavedBytes(*kind.Make());
    // Only "Adaline network" starts with a capital A, so only it takes "an".
    const std::string article = kind.KindText[0] == 'A' ? "an " : "a ";
    // Cuts start at byte 64; below that the wording is not checked. From there on, every cut must
    // be reported as truncated at exactly its own length, with the kind's words.
    for (std::size_t cut = 64; cut < bytes.size(); ++cut) {
      const TFileContents contents = ReadFileContents(std::string_view(bytes).substr(0, cut));
      ASSERT_FALSE(contents.Network || contents.Patterns) << kind.ClassName << " cut at " << cut;
      ASSERT_EQ(contents.Problem, "truncated at byte " + std::to_string(cut) + " (" + article + kind.KindText +
                                      " record that needs more bytes than the file holds)")
          << kind.ClassName;
    }
    // Two trailing bytes: the message counts them and names the full record's size as where it
    // ends.
    EXPECT_EQ(ReadFileContents(bytes + "ab").Problem,
              "2 bytes follow " + article + kind.KindText + " record that ends at byte " +
                  std::to_string(bytes.size()) + " (two files run together, or one damaged)");
    // The whole record reads as a network of the right class with an empty Problem.
    const TFileContents whole = ReadFileContents(bytes);
    ASSERT_TRUE(whole.Network);
    EXPECT_STREQ(whole.Network->ClassName(), kind.ClassName);
    EXPECT_EQ(whole.Problem, "");
  }
  // Three patterns of two inputs and one output; the output is p % 2, so 0, 1, 0.
  TNeuroPatterns patterns(3, 2, 1);
  for (std::int32_t p = 0; p < 3; ++p) {
    // Input i of pattern p is 0.3 (p + 1) - 0.7 i: pattern 0 gives 0.3 and -0.4.
    for (std::int32_t i = 0; i < 2; ++i) patterns.Pattern(p)->SetInput(i, 0.3 * (p + 1) - 0.7 * i);
    patterns.Pattern(p)->SetOutput(0, p % 2);
  }
  const std::string set = SavedBytes(patterns);
  const TFileContents whole = ReadFileContents(set);
  ASSERT_TRUE(whole.Patterns);
  EXPECT_EQ(whole.Patterns->Count(), 3);
  EXPECT_FALSE(whole.Network);
  // A pattern set three bytes short gets the truncation wording with the pattern-set words.
  EXPECT_EQ(ReadFileContents(set.substr(0, set.size() - 3)).Problem,
            "truncated at byte " + std::to_string(set.size() - 3) +
                " (a pattern set record that needs more bytes than the file holds)");
  // CSV text and 100 bytes of 0xff both get this one message; only an empty input gets its own.
  const std::string foreign = "not a Lumivex file, or a damaged one (no network class and no pattern set reads it)";
  EXPECT_EQ(ReadFileContents("sepal_length,species\n5.1,setosa\n").Problem, foreign);
  EXPECT_EQ(ReadFileContents(std::string(100, '\xff')).Problem, foreign);
  EXPECT_EQ(ReadFileContents("").Problem, "the file is empty");
}

// Files that load as no network raise ENeuroException with the file name in the text. Files that
// cannot be opened raise EFOpenError instead, and an over-size file raises EStreamError.
TEST(AnyNetworkFile, ForeignFilesGiveOneErrorNamingTheFile) {
  TTempDir dir;
  // Builds the expected text from the file name and the reason.
  const auto message = [](const std::string& name, const char* why) {
    return "Cannot load network file " + name + ": " + why;
  };
  const char* noClass = "no network class reads the whole file.";

  TNeuroPatterns patterns(3, 2, 1);
  const std::string patternFile = dir.File("set.pat");
  // A valid pattern set file is still no network file and gets the same reason as noise.
  patterns.SaveToFile(patternFile);
  // A fixed seed makes the 4000 bytes of noise the same on every run; each byte is the low bits of
  // one draw.
  std::mt19937 generator(7);
  std::string noise(4000, '\0');
  for (char& byte : noise) byte = static_cast<char>(generator());
  const std::string noiseFile = dir.File("noise.bin");
  testing::WriteFileBytes(noiseFile, noise);
  // Row 1 is the three-layer backpropagation network; the file holds it one byte short.
  const std::string bp = SavedBytes(*Kinds()[1].Make());
  const std::string cutFile = dir.File("cut.net");
  testing::WriteFileBytes(cutFile, bp.substr(0, bp.size() - 1));
  const std::string emptyFile = dir.File("empty.net");
  testing::WriteFileBytes(emptyFile, "");

  struct TCase {
    std::string Name;
    std::string Message;
  };
  const TCase neuroErrors[] = {
      {patternFile, message(patternFile, noClass)},
      {noiseFile, message(noiseFile, noClass)},
      {cutFile, message(cutFile, noClass)},
      {emptyFile, message(emptyFile, "the file is empty.")},
  };
  for (const TCase& c : neuroErrors) {
    try {
      CreateAnyNetworkFromFile(c.Name);
      ADD_FAILURE() << c.Name;
    } catch (const ENeuroException& error) {
      EXPECT_EQ(error.what(), c.Message);
    }
  }
  // A missing file and the temporary directory itself both fail at opening, with the same message
  // form.
  for (const std::string& name : {dir.File("absent.net"), dir.Path().string()}) {
    try {
      CreateAnyNetworkFromFile(name);
      ADD_FAILURE() << name;
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.what(), "Cannot open file " + name);
    }
  }
  try {
    // The second argument is a size limit; the cut file is longer than 100 bytes, and the error
    // names the file and the limit.
    CreateAnyNetworkFromFile(cutFile, 100);
    ADD_FAILURE();
  } catch (const EStreamError& error) {
    EXPECT_EQ(error.what(), "File " + cutFile + " is larger than 100 bytes.");
  }
}

// Subclasses report the kind they derive from.
TEST(AnyNetworkFile, KindTextOfSubclasses) {
  // Inherits the base constructors only, so its kind is the base class's.
  struct TLargerNetwork : TBackpropagationNetwork {
    using TBackpropagationNetwork::TBackpropagationNetwork;
  };
  // Kind byte 9 gets the generic word "network".
  struct TOtherNetwork : TCustomNeuroNetwork {
    std::uint8_t NetworkKind() const override { return 9; }
    std::int32_t InputCount() const override { return 0; }
    std::int32_t OutputCount() const override { return 0; }
    TCustomNeuroNode* InputNode(std::int32_t) override { return nullptr; }
    TCustomNeuroNode* OutputNode(std::int32_t) override { return nullptr; }
  };
  // Two layers of one node each.
  EXPECT_STREQ(NetworkKindText(TLargerNetwork(2, 0.1, 0.1, {1, 1})), "backpropagation network");
  EXPECT_STREQ(NetworkKindText(TOtherNetwork()), "network");
}

// The names in order, for comparing whole lists at once.
std::vector<std::string> FactNames(const std::vector<TFileFact>& facts) {
  std::vector<std::string> names;
  for (const TFileFact& fact : facts) names.push_back(fact.Name);
  return names;
}

TEST(FileFacts, EachKindListsItsFactsInOrder) {
  using TNames = std::vector<std::string>;
  // One list per row of Kinds(), in the same order.
  const TNames expected[] = {
      {"class", "inputs", "outputs", "learningRate", "nodes", "links"},
      {"class", "layers", "inputs", "outputs", "learningRate", "momentum", "nodes", "links"},
      {"class", "layers", "inputs", "outputs", "learningRate", "momentum", "nodes", "links"},
      {"class", "inputs", "outputs", "nodes", "links"},
      {"class", "inputs", "outputs", "networks", "nodes", "links"},
      {"class", "inputs", "grid", "mapNodes", "learningRate", "radius", "period", "epochs", "nodes", "links"},
  };
  for (std::size_t k = 0; k < Kinds().size(); ++k) {
    const auto network = Kinds()[k].Make();
    const std::vector<TFileFact> facts = NetworkFacts(*network);
    EXPECT_EQ(FactNames(facts), expected[k]) << Kinds()[k].ClassName;
    // The first fact is always the class name as a string and the last the link count as a 64-bit
    // integer.
    EXPECT_EQ(std::get<std::string>(facts.front().Value), Kinds()[k].ClassName);
    EXPECT_EQ(std::get<std::int64_t>(facts.back().Value), network->LinkCount);
  }
  const auto bp = Kinds()[2].Make();
  const auto facts = NetworkFacts(*bp);
  // For row 2, fact 1 is "layers", the layer sizes given to its constructor.
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(facts[1].Value), (std::vector<std::int64_t>{3, 2, 2, 1}));
  // Facts 4 and 5 are the learning rate and momentum, equal bit for bit to the constructor's 0.1
  // and 0.2.
  EXPECT_EQ(std::get<double>(facts[4].Value), 0.1);
  EXPECT_EQ(std::get<double>(facts[5].Value), 0.2);
  const auto mapFacts = NetworkFacts(*Kinds()[5].Make());
  // The map's fact 4, "learningRate", holds two doubles: the 0.5 and 0.01 passed to its
  // constructor.
  EXPECT_EQ(std::get<std::vector<double>>(mapFacts[4].Value), (std::vector<double>{0.5, 0.01}));
}

TEST(FileFacts, PatternSetsAndTheirBytes) {
  // An empty set lists only its class and its count.
  TNeuroPatterns empty;
  EXPECT_EQ(FactNames(PatternSetFacts(empty)), (std::vector<std::string>{"class", "patterns"}));

  TNeuroPatterns mixed(2, 3, 1);
  // Two patterns of three inputs plus one of four: "inputs" reports 3 and "uniform" is false.
  mixed.Add(std::make_unique<TNeuroPattern>(4, 1));
  const std::vector<TFileFact> facts = PatternSetFacts(mixed);
  EXPECT_EQ(FactNames(facts), (std::vector<std::string>{"class", "patterns", "inputs", "outputs", "uniform"}));
  EXPECT_EQ(std::get<std::int64_t>(facts[1].Value), 3);
  EXPECT_EQ(std::get<std::int64_t>(facts[2].Value), 3);
  EXPECT_FALSE(std::get<bool>(facts[4].Value));

  const std::string bytes = testing::SavedBytes(mixed);
  EXPECT_EQ(CreatePatternsFromBytes(bytes)->Count(), 3);
  // A trailing byte and a missing byte raise different types: ENeuroException and EReadError.
  EXPECT_THROW(CreatePatternsFromBytes(bytes + '\0'), ENeuroException);
  EXPECT_THROW(CreatePatternsFromBytes(bytes.substr(0, bytes.size() - 1)), EReadError);
}

// --- What reading a file moves in the process ------------------------------

// How far a read moves the three identifier counters, and the random number
// drawn next, from a fixed seed.
struct TMoves {
  // Identifiers taken by the read from each counter, and the first random double after it.
  std::int32_t Nodes, Links, Patterns;
  double NextRandom;
  // Compares all four fields, NextRandom exactly.
  bool operator==(const TMoves&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TMoves& moves) {
  return out << moves.Nodes << " nodes, " << moves.Links << " links, " << moves.Patterns
             << " patterns, next random " << moves.NextRandom;
}

// Reseeds the process generator, takes one identifier from each counter, runs the read, then takes
// one more from each. Subtracting 1 removes the probe's own step. Example: probes of 10 and 14
// with three nodes made in between give 14 - 10 - 1 = 3. The seed makes NextRandom equal whenever
// the reads drew the same numbers.
TMoves MovesOf(const std::function<void()>& read) {
  RandSeed(2718);
  const std::int32_t node = NextNodeID();
  const std::int32_t link = NextLinkID();
  const std::int32_t pattern = NextPatternID();
  read();
  return {NextNodeID() - node - 1, NextLinkID() - link - 1, NextPatternID() - pattern - 1, RandomDouble()};
}

template <typename Net>
std::function<void(const std::string&)> OwnLoader() {
  return [](const std::string& bytes) {
    TMemoryStream stream(bytes);
    CreateNetworkFromStream<Net>(stream);
  };
}

// Every class but the one that reads the bytes, and all of them for bytes
// that none reads, build objects (drawing weights and identifiers) before
// they refuse the record. Those tries leave nothing behind: a read moves the
// process exactly as the right class's own loader does, and a refused read
// not at all, through each of the three readers.
TEST(AnyNetworkFile, FailedTriesLeaveTheGeneratorAndTheCountersAlone) {
  // Both backpropagation rows share one entry, keyed by class name.
  const std::map<std::string, std::function<void(const std::string&)>> ownLoaders = {
      {"TAdalineNetwork", OwnLoader<TAdalineNetwork>()},
      {"TBackpropagationNetwork", OwnLoader<TBackpropagationNetwork>()},
      {"TBidirectionalAssociativeMemoryNetwork", OwnLoader<TBidirectionalAssociativeMemoryNetwork>()},
      {"TBidirectionalAssociativeMemorySystem", OwnLoader<TBidirectionalAssociativeMemorySystem>()},
      {"TSelfOrganizingNetwork", OwnLoader<TSelfOrganizingNetwork>()},
  };
  TTempDir dir;
  const std::string file = dir.File("network.net");
  // Swallows the refusal, so refused reads are measured too.
  const auto byBytes = [](const std::string& bytes) {
    try {
      CreateAnyNetworkFromBytes(bytes);
    } catch (const ENeuroException&) {
    }
  };
  // Writes the bytes inside the measured read. The counters and generator must not move because of
  // the write.
  const auto byFile = [&file](const std::string& bytes) {
    testing::WriteFileBytes(file, bytes);
    try {
      CreateAnyNetworkFromFile(file);
    } catch (const ENeuroException&) {
    }
  };
  // Reports problems in its result rather than raising, so nothing to catch.
  const auto byContents = [](const std::string& bytes) { ReadFileContents(bytes); };
  const TMoves none = MovesOf([] {});
  // A read that does nothing moves no counter; its NextRandom is the baseline for every unmoved
  // case.
  ASSERT_EQ(none, (TMoves{0, 0, 0, none.NextRandom}));

  struct TCase {
    std::string Name;
    std::string Bytes;
    std::function<void(const std::string&)> Loader;  // the class that reads them; none when null
    bool OnlyContents = false;                       // only ReadFileContents reads them
  };
  // Per kind: the whole record, with its own loader, and two damaged copies that no class reads.
  std::vector<TCase> cases;
  for (const TKind& kind : Kinds()) {
    const std::string bytes = SavedBytes(*kind.Make());
    cases.push_back({kind.ClassName, bytes, ownLoaders.at(kind.ClassName)});
    cases.push_back({std::string(kind.ClassName) + " cut short", bytes.substr(0, bytes.size() - 1), nullptr});
    cases.push_back({std::string(kind.ClassName) + " and a byte more", bytes + '\0', nullptr});
  }
  TNeuroPatterns patterns(3, 2, 1);
  const std::string set = SavedBytes(patterns);
  const auto patternLoader = [](const std::string& bytes) {
    TMemoryStream stream(bytes);
    TNeuroPatterns().LoadFromStream(stream);
  };
  // The pattern set is read only by ReadFileContents; the network readers refuse it and must move
  // nothing.
  cases.push_back({"pattern set", set, patternLoader, true});
  cases.push_back({"pattern set cut short", set.substr(0, set.size() - 1), nullptr});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Refused cases expect the baseline.
    const TMoves own = c.Loader ? MovesOf([&] { c.Loader(c.Bytes); }) : none;
    // The check needs a class that draws: a loader that drew nothing would
    // tell no rewound try from one that never drew.
    if (c.Loader) {
      EXPECT_NE(own, none);
    }
    // A general reader must end where the own loader ends, however many classes it tried first.
    EXPECT_EQ(MovesOf([&] { byBytes(c.Bytes); }), c.OnlyContents ? none : own);
    EXPECT_EQ(MovesOf([&] { byFile(c.Bytes); }), c.OnlyContents ? none : own);
    EXPECT_EQ(MovesOf([&] { byContents(c.Bytes); }), own);
  }
}

}  // namespace
}  // namespace lumivex

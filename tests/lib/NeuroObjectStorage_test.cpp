// Where objects live: the slabs BuildTopology builds nodes and links in, the
// delete every object frees itself with, and the link lists that keep an
// evenly spaced run of links as first link, stride and count.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBP.h"
#include "NeuroCustom.h"
#include "NeuroPattern.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"

namespace lumivex {
namespace {

// A slab mark in the padding after ID: no link grows.
static_assert(sizeof(TCustomNeuroLink) == 40);
static_assert(sizeof(TBackpropagationLink) == 48);

// The links of `list`, in order, by iteration and by Items.
std::vector<TCustomNeuroLink*> Walked(const TCustomNeuroLinkList& list) {
  std::vector<TCustomNeuroLink*> links;
  for (TCustomNeuroLink* link : list) links.push_back(link);
  return links;
}

// Everything a list answers agrees with `expected`: Count, range-for,
// Items, the iterator's arithmetic both ways, and Items' exact error just
// outside the range.
void ExpectHolds(const TCustomNeuroLinkList& list, const std::vector<TCustomNeuroLink*>& expected,
                 const std::string& name) {
  SCOPED_TRACE(name);
  const auto n = static_cast<std::int32_t>(expected.size());
  ASSERT_EQ(list.Count(), n);
  EXPECT_EQ(Walked(list), expected);
  EXPECT_EQ(list.end() - list.begin(), n);
  for (std::int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(list.Items(i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(list.begin()[i], expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(*(list.end() - (n - i)), expected[static_cast<std::size_t>(i)]) << i;
  }
  std::vector<TCustomNeuroLink*> backwards;
  for (auto it = list.end(); it != list.begin();) backwards.push_back(*--it);
  EXPECT_EQ(std::vector<TCustomNeuroLink*>(backwards.rbegin(), backwards.rend()), expected);
  for (const std::int32_t bad : {-1, n}) {
    try {
      list.Items(bad);
      ADD_FAILURE() << bad;
    } catch (const EListError& error) {
      EXPECT_EQ(std::string(error.what()),
                "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
}

TEST(LinkLists, EveryOrderOfAddsHoldsTheSameLinks) {
  // Links one array apart, as a slab lays them out, and one elsewhere.
  std::vector<TCustomNeuroLink> pool(8);
  auto elsewhere = std::make_unique<TCustomNeuroLink>();
  const auto at = [&](int k) {
    return k < 0 ? elsewhere.get() : &pool[static_cast<std::size_t>(k)];
  };
  const struct {
    const char* Name;
    std::vector<int> Adds;  // indices into the pool; -1 is the link elsewhere
  } cases[] = {
      {"empty", {}},
      {"one link", {3}},
      {"in memory order", {0, 1, 2, 3, 4}},
      {"every other one", {1, 3, 5, 7}},
      {"downwards", {6, 4, 2, 0}},
      {"the same link again and again", {2, 2, 2}},
      {"the same link after another", {1, 2, 2}},
      {"out of step at the third", {0, 1, 3, 4}},
      {"out of step, then in step again", {0, 2, 4, 5, 6, 7}},
      {"a link elsewhere in the middle", {0, 1, -1, 2}},
      {"a null link first", {}},
  };
  for (const auto& c : cases) {
    TCustomNeuroLinkList list;
    std::vector<TCustomNeuroLink*> expected;
    if (std::string(c.Name) == "a null link first") {
      list.Add(nullptr);
      expected.push_back(nullptr);
    }
    for (const int k : c.Adds) {
      list.Add(at(k));
      expected.push_back(at(k));
    }
    ExpectHolds(list, expected, c.Name);
    // A copy holds the same; a move takes them and leaves an empty list.
    TCustomNeuroLinkList copy = list;
    ExpectHolds(copy, expected, std::string(c.Name) + ", copied");
    TCustomNeuroLinkList moved = std::move(copy);
    ExpectHolds(moved, expected, std::string(c.Name) + ", moved");
    ExpectHolds(copy, {}, std::string(c.Name) + ", moved from");
    // Reserve changes nothing held, and the list keeps taking links.
    list.Reserve(20);
    list.Add(at(7));
    list.Add(at(0));
    expected.push_back(at(7));
    expected.push_back(at(0));
    ExpectHolds(list, expected, std::string(c.Name) + ", then two more");
    ExpectHolds(moved, {expected.begin(), expected.end() - 2},
                std::string(c.Name) + ", moved, after");
    copy = list;
    ExpectHolds(copy, expected, std::string(c.Name) + ", assigned");
  }
}

// A built network's objects lie one after the other in index order, so
// walking Links (or a node's in-links) reads memory in order.
TEST(ObjectStorage, BuildTopologyLaysObjectsOutInIndexOrder) {
  TBackpropagationNetwork net(3, 0.5, 0.6, {3, 4, 2});
  const auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  for (std::int32_t k = 1; k < net.LinkCount; ++k) {
    EXPECT_EQ(address(net.Links[k].get()) - address(net.Links[k - 1].get()),
              sizeof(TBackpropagationLink))
        << k;
  }
  for (std::int32_t i = 1; i < net.NodeCount; ++i) {
    EXPECT_LT(address(net.Nodes[i - 1].get()), address(net.Nodes[i].get())) << i;
  }
  // A node's in-links: the same objects as Links, in Links order.
  EXPECT_EQ(
      Walked(net.Nodes[3]->InLinks),
      (std::vector<TCustomNeuroLink*>{net.Links[0].get(), net.Links[1].get(), net.Links[2].get()}));
  EXPECT_EQ(Walked(net.Nodes[1]->OutLinks),
            (std::vector<TCustomNeuroLink*>{net.Links[1].get(), net.Links[4].get(),
                                            net.Links[7].get(), net.Links[10].get()}));
}

// A link that counts its own constructions and destructions.
class TCountedLink : public TAdalineLink {
 public:
  explicit TCountedLink(int& alive) : Alive(alive) { ++Alive; }
  ~TCountedLink() override { --Alive; }

 private:
  int& Alive;
};

// An object taken out of a network stays valid after the network is gone,
// whichever way it is freed afterwards.
TEST(ObjectStorage, ObjectsOutliveTheirNetwork) {
  RandSeed(5);
  auto net = std::make_unique<TBackpropagationNetwork>(
      3, 0.5, 0.6, std::initializer_list<std::int32_t>{2, 3, 1});
  std::unique_ptr<TCustomNeuroLink> link = std::move(net->Links[4]);
  TCustomNeuroNode* node = net->Nodes[3].release();
  const double weight = link->Weight;
  const std::int32_t linkID = link->ID;
  const std::int32_t nodeID = node->ID;
  net.reset();
  EXPECT_EQ(link->Weight, weight);
  EXPECT_EQ(link->ID, linkID);
  EXPECT_EQ(node->ID, nodeID);
  delete node;  // by hand, as release leaves it
  link.reset();
}

// Objects beyond the room asked for are made by new; every object, and
// the slab, may go in any order.
TEST(ObjectStorage, SlabObjectsAndOverflowGoInAnyOrder) {
  int alive = 0;
  std::vector<std::unique_ptr<TCustomNeuroLink>> links;
  {
    TNeuroObjectSlab slab(TNeuroObjectSlab::Room<TCountedLink>(2));
    for (int k = 0; k < 3; ++k) links.push_back(slab.Make<TCountedLink>(alive));
    // The first two are neighbours; the third did not fit.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(links[1].get()) -
                  reinterpret_cast<std::uintptr_t>(links[0].get()),
              sizeof(TCountedLink));
    links[0].reset();  // before the slab goes
  }
  EXPECT_EQ(alive, 2);
  links[2].reset();
  links[1].reset();  // the last one frees the slab
  EXPECT_EQ(alive, 0);
  // No room at all: every object is made by new.
  TNeuroObjectSlab none(0);
  auto alone = none.Make<TCountedLink>(alive);
  EXPECT_EQ(alive, 1);
  alone.reset();
  EXPECT_EQ(alive, 0);
}

// Over-aligned classes made by new are freed as they were taken.
TEST(ObjectStorage, OverAlignedObjects) {
  struct alignas(64) TWideLink : TCustomNeuroLink {
    double Extra = 0.0;
  };
  auto onHeap = std::make_unique<TWideLink>();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(onHeap.get()) % 64, 0u);
  TNeuroObjectSlab slab(TNeuroObjectSlab::Room<TWideLink>(3));
  std::unique_ptr<TCustomNeuroLink> made[3] = {slab.Make<TWideLink>(), slab.Make<TWideLink>(),
                                               slab.Make<TWideLink>()};
  for (const auto& link : made) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(link.get()) % 64, 0u);
}

// An Adaline whose BuildTopology puts a link class of its own in place of
// the library's second link, made by new among the slab's.
class TMixedAdaline : public TAdalineNetwork {
 public:
  TMixedAdaline(std::int32_t inputs, double rate, int& alive) : TAdalineNetwork(), Alive(alive) {
    SetShape(inputs, rate);
  }
  void BuildTopology() override {
    TAdalineNetwork::BuildTopology();
    TCustomNeuroNode* output = Nodes[NodeCount - 1].get();
    output->InLinks = TCustomNeuroLinkList();
    Nodes[1]->OutLinks = TCustomNeuroLinkList();
    auto own = std::make_unique<TCountedLink>(Alive);
    own->Weight = Links[1]->Weight;
    Links[1] = std::move(own);  // the slab's link goes here
    Nodes[1]->OutLinks.Add(Links[1].get());
    Links[1]->Source = Nodes[1].get();
    for (std::int32_t k = 0; k < LinkCount; ++k) output->InLinks.Add(Links[k].get());
    Links[1]->Dest = output;
  }

 private:
  void SetShape(std::int32_t inputs, double rate) {
    NodeCount = inputs + 2;
    LinkCount = inputs + 1;
    LearningRate = rate;
    BuildTopology();
  }
  int& Alive;
};

std::unique_ptr<TNeuroPatterns> OrPatterns() {
  auto patterns = std::make_unique<TNeuroPatterns>(4, 2, 1);
  const double rows[4][3] = {{-1, -1, -1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}};
  for (std::int32_t p = 0; p < 4; ++p) {
    patterns->Pattern(p)->SetInput(0, rows[p][0]);
    patterns->Pattern(p)->SetInput(1, rows[p][1]);
    patterns->Pattern(p)->SetOutput(0, rows[p][2]);
  }
  return patterns;
}

TEST(ObjectStorage, ASubclassMixesItsOwnLinksWithTheSlabs) {
  int alive = 0;
  const auto patterns = OrPatterns();
  RandSeed(11);
  TAdalineNetwork plain(2, 0.5);
  plain.Train(patterns.get());
  RandSeed(11);
  {
    TMixedAdaline mixed(2, 0.5, alive);
    EXPECT_EQ(alive, 1);
    mixed.Train(patterns.get());
    // The same training, bit for bit, through a list that had to fall back.
    for (std::int32_t k = 0; k < plain.LinkCount; ++k) {
      EXPECT_EQ(mixed.Links[k]->Weight, plain.Links[k]->Weight) << k;
    }
    EXPECT_EQ(mixed.OutputNode(0)->InLinks.Items(1), mixed.Links[1].get());
    // A load rebuilds over the old objects and frees them all.
    TMemoryStream saved;
    mixed.SaveToStream(saved);
    saved.Seek(0);
    mixed.LoadFromStream(saved);
    EXPECT_EQ(alive, 1);
    for (std::int32_t k = 0; k < plain.LinkCount; ++k) {
      EXPECT_EQ(mixed.Links[k]->Weight, plain.Links[k]->Weight) << k;
    }
    EXPECT_NE(dynamic_cast<TCountedLink*>(mixed.Links[1].get()), nullptr);
    const std::string dump = mixed.DescribeToString();
    // A failed load puts the old objects back whole.
    TMemoryStream cut(
        std::string_view(saved.DataString()).substr(0, saved.DataString().size() - 1));
    EXPECT_THROW(mixed.LoadFromStream(cut), EReadError);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(mixed.DescribeToString(), dump);
    for (std::int32_t k = 0; k < plain.LinkCount; ++k) {
      EXPECT_EQ(mixed.Links[k]->Weight, plain.Links[k]->Weight) << k;
    }
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace lumivex

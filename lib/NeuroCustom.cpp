#include "NeuroCustom.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "PlatformFormat.h"
#include "PlatformNotice.h"
#include "PlatformRandom.h"

namespace lumivex {

std::atomic<std::int32_t> detail::NodeCounter{0};
std::atomic<std::int32_t> detail::LinkCounter{0};
std::atomic<std::int32_t> detail::PatternCounter{0};

// --- TCustomNeuroObject -----------------------------------------------------

void TCustomNeuroObject::EpochDone(std::int32_t) {}

void* TCustomNeuroObject::operator new(std::size_t size) { return ::operator new(size); }

void* TCustomNeuroObject::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

void TCustomNeuroObject::operator delete(void* memory) { ::operator delete(memory); }

void TCustomNeuroObject::operator delete(void* memory, std::align_val_t align) {
  ::operator delete(memory, align);
}

void TCustomNeuroObject::operator delete(TCustomNeuroObject* object, std::destroying_delete_t,
                                         std::align_val_t align) {
  if (object == nullptr) return;
  if (object->Storage != 0) {
    TNeuroObjectSlab::Release(object);
    return;
  }
  // The start of the whole object, as new returned it.
  void* memory = dynamic_cast<void*>(object);
  object->~TCustomNeuroObject();
  if (static_cast<std::size_t>(align) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(memory, align);
  } else {
    ::operator delete(memory);
  }
}

// --- TNeuroObjectSlab -------------------------------------------------------

namespace {

// The header at the start of a slab's allocation: one hold for each object
// made there and not yet freed, and SlabHold for the slab itself while it
// lives (less what it made, settled when it goes), so that neither the
// objects nor the slab need count each other while the slab is filled.
struct TSlabHeader {
  std::atomic<std::int64_t> Holds;
};
constexpr std::int64_t SlabHold = std::int64_t{1} << 62;
// The objects start here, aligned as new would align them.
constexpr std::uintptr_t SlabHeaderRoom = 16;
static_assert(sizeof(TSlabHeader) <= SlabHeaderRoom &&
              SlabHeaderRoom % alignof(std::max_align_t) == 0);
// The allocation is aligned to a power of two at least its size, so that an
// object finds the header by clearing its address's low bits. The pages of
// that alignment past the end are never touched, so they cost address
// space only; a smaller address space gets smaller slabs (above this, the
// objects are made by new).
constexpr std::uint8_t SmallestShift = 6;
constexpr std::uint8_t LargestShift = sizeof(void*) >= 8 ? 40 : 26;

void DropSlabHolds(std::uintptr_t base, std::uint8_t shift, std::int64_t holds) {
  auto* header = reinterpret_cast<TSlabHeader*>(base);
  if (header->Holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
  header->~TSlabHeader();
  ::operator delete(reinterpret_cast<void*>(base), std::align_val_t{std::size_t{1} << shift});
}

}  // namespace

TNeuroObjectSlab::TNeuroObjectSlab(std::size_t bytes) {
  if (bytes == 0 || bytes > (std::size_t{1} << LargestShift) - SlabHeaderRoom) return;
  const std::size_t size = SlabHeaderRoom + bytes;
  std::uint8_t shift = SmallestShift;
  while ((std::size_t{1} << shift) < size) ++shift;
  void* memory = ::operator new(size, std::align_val_t{std::size_t{1} << shift}, std::nothrow);
  if (memory == nullptr) return;
  ::new (memory) TSlabHeader{SlabHold};
  Base = reinterpret_cast<std::uintptr_t>(memory);
  Next = Base + SlabHeaderRoom;
  End = Base + size;
  Shift = shift;
}

TNeuroObjectSlab::~TNeuroObjectSlab() {
  if (Shift != 0) DropSlabHolds(Base, Shift, SlabHold - Made);
}

void TNeuroObjectSlab::Release(TCustomNeuroObject* object) {
  const std::uint8_t shift = object->Storage;
  const std::uintptr_t base =
      reinterpret_cast<std::uintptr_t>(object) & ~((std::uintptr_t{1} << shift) - 1);
  object->~TCustomNeuroObject();
  DropSlabHolds(base, shift, 1);
}

void TCustomNeuroObject::SaveToStream(TStream& stream) { WriteInt32(stream, ID); }

void TCustomNeuroObject::LoadFromStream(TStream& stream) { ID = ReadInt32(stream); }

void TCustomNeuroObject::SaveToFile(const std::string& name) {
  TFileStream file(name, TFileStream::TMode::Create);
  SaveToStream(file);
  file.Close();
}

void TCustomNeuroObject::LoadFromFile(const std::string& name) {
  TFileStream file(name, TFileStream::TMode::OpenRead);
  LoadFromStream(file);
}

// --- TCustomNeuroLink -------------------------------------------------------

std::int32_t TCustomNeuroLink::NextID() { return NextLinkID(); }

void TCustomNeuroLink::SaveToStream(TStream& stream) {
  TCustomNeuroObject::SaveToStream(stream);
  WriteDouble(stream, Weight);
  WriteInt32(stream, Source != nullptr ? Source->ID : 0);
  WriteInt32(stream, Dest != nullptr ? Dest->ID : 0);
}

void TCustomNeuroLink::LoadFromStream(TStream& stream) {
  TCustomNeuroObject::LoadFromStream(stream);
  Weight = ReadDouble(stream);
  // The connections come from BuildTopology; the stored node identifiers are
  // read and dropped.
  ReadInt32(stream);
  ReadInt32(stream);
}

TCustomNeuroLink* TCustomNeuroLinkList::Items(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return begin()[index];
}

TCustomNeuroLinkList::TCustomNeuroLinkList(const TCustomNeuroLinkList& other)
    : First(other.First), Step(other.Step), Size(other.Size), Wanted(other.Wanted) {
  if (other.Spilled) {
    Spilled = std::make_unique<std::vector<TCustomNeuroLink*>>(*other.Spilled);
    First = reinterpret_cast<std::uintptr_t>(Spilled->data());
  }
}

TCustomNeuroLinkList& TCustomNeuroLinkList::operator=(const TCustomNeuroLinkList& other) {
  if (this != &other) *this = TCustomNeuroLinkList(other);
  return *this;
}

// The array moves as a whole, so First still points into it.
TCustomNeuroLinkList::TCustomNeuroLinkList(TCustomNeuroLinkList&& other) noexcept
    : First(std::exchange(other.First, 0)),
      Step(std::exchange(other.Step, 1)),
      Size(std::exchange(other.Size, 0)),
      Wanted(std::exchange(other.Wanted, 0)),
      Spilled(std::move(other.Spilled)) {}

TCustomNeuroLinkList& TCustomNeuroLinkList::operator=(TCustomNeuroLinkList&& other) noexcept {
  if (this != &other) {
    First = std::exchange(other.First, 0);
    Step = std::exchange(other.Step, 1);
    Size = std::exchange(other.Size, 0);
    Wanted = std::exchange(other.Wanted, 0);
    Spilled = std::move(other.Spilled);
  }
  return *this;
}

void TCustomNeuroLinkList::Reserve(std::int32_t count) {
  if (count <= 0) return;
  if (Spilled) {
    Spilled->reserve(static_cast<std::size_t>(count));
  } else {
    Wanted = std::max(Wanted, count);
  }
}

void TCustomNeuroLinkList::AddListed(TCustomNeuroLink* link) {
  if (!Spilled) {
    // Built aside, so that a failed allocation leaves the list as it was.
    auto listed = std::make_unique<std::vector<TCustomNeuroLink*>>();
    listed->reserve(std::max<std::size_t>(static_cast<std::size_t>(Wanted),
                                          2 * static_cast<std::size_t>(Size) + 1));
    for (TCustomNeuroLink* held : *this) listed->push_back(held);
    listed->push_back(link);
    Spilled = std::move(listed);
  } else {
    Spilled->push_back(link);
  }
  First = reinterpret_cast<std::uintptr_t>(Spilled->data());
  Step = static_cast<std::ptrdiff_t>(sizeof(TCustomNeuroLink*));
  Size = static_cast<std::int32_t>(Spilled->size());
}

// --- TCustomNeuroNode -------------------------------------------------------

TCustomNeuroNode::TCustomNeuroNode() : TCustomNeuroObject(NextNodeID()) {}

std::int32_t TCustomNeuroNode::NextID() { return NextNodeID(); }

void TCustomNeuroNode::SaveToStream(TStream& stream) {
  TCustomNeuroObject::SaveToStream(stream);
  WriteDouble(stream, Value);
  WriteDouble(stream, Error);
}

void TCustomNeuroNode::LoadFromStream(TStream& stream) {
  TCustomNeuroObject::LoadFromStream(stream);
  Value = ReadDouble(stream);
  Error = ReadDouble(stream);
}

void TCustomNeuroNode::Compute() {}

void TCustomNeuroNode::Learn() {}

void TCustomNeuroNode::Describe(TStream& stream) {
  TPrintObject out(stream);
  out.Print("NodeID: " + std::to_string(ID) + " Node Class: " + ClassName());
  out.NewLine();
  out.Print("Node Value:  " + FormatGeneral(Value) + "   Node Error: " + FormatGeneral(Error));
  out.NewLine();
  for (const TCustomNeuroLink* link : InLinks) {
    out.Print("  In Link ID : " + std::to_string(link->ID) +
              "  Link Class Name: " + link->ClassName() +
              "  Source Node: " + std::to_string(link->Source->ID));
    out.NewLine();
  }
  for (const TCustomNeuroLink* link : OutLinks) {
    out.Print("  Out Link ID : " + std::to_string(link->ID) +
              "  Link Class Name: " + link->ClassName() +
              "  Dest Node: " + std::to_string(link->Dest->ID));
    out.NewLine();
  }
  out.NewLine();
}

std::string TCustomNeuroNode::DescribeToString() {
  TMemoryStream text;
  Describe(text);
  return text.DataString();
}

// --- TCustomNeuroNetwork ----------------------------------------------------

TCustomNeuroNetwork::TCustomNeuroNetwork() = default;

TCustomNeuroNetwork::~TCustomNeuroNetwork() {
  // A copy still alive is cut off before anything goes: it must not write
  // into the objects, not even when it ends.
  for (TLiveCopy* copy : LiveCopies) copy->Owner = nullptr;
  // Links before nodes; no destructor touches another object, so the order
  // only keeps the graph whole while it is taken apart.
  FreeObjectArray(Links);
  FreeObjectArray(Nodes);
  NodeCount = 0;
  LinkCount = 0;
}

void TCustomNeuroNetwork::CommitLiveCopies() {
  for (TLiveCopy* copy : LiveCopies) copy->Commit();
}

TCustomNeuroNetwork::TLiveCopy::TLiveCopy(TCustomNeuroNetwork& network) : Owner(&network) {
  network.CommitLiveCopies();
  network.LiveCopies.push_back(this);
}

TCustomNeuroNetwork::TLiveCopy::~TLiveCopy() {
  if (Owner == nullptr) return;
  auto& copies = Owner->LiveCopies;
  copies.erase(std::find(copies.begin(), copies.end(), this));
}

void TCustomNeuroNetwork::EpochDone(std::int32_t n) {
  CommitLiveCopies();
  for (std::int32_t i = 0; i < NodeCount; ++i) Nodes[i]->EpochDone(n);
  for (std::int32_t i = 0; i < LinkCount; ++i) Links[i]->EpochDone(n);
  TCustomNeuroNode::EpochDone(n);
}

void TCustomNeuroNetwork::SaveToStream(TStream& stream) {
  CommitLiveCopies();
  WriteUInt8(stream, NetworkKind());
  WriteInt32(stream, NodeCount);
  WriteInt32(stream, LinkCount);
  for (std::int32_t i = 0; i < NodeCount; ++i) Nodes[i]->SaveToStream(stream);
  for (std::int32_t i = 0; i < LinkCount; ++i) Links[i]->SaveToStream(stream);
}

void TCustomNeuroNetwork::CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) {
  if (nodeCount < 0 || linkCount < 0) throw ENeuroException(InvalidFormatMessage);
}

void TCustomNeuroNetwork::LoadFromStream(TStream& stream) {
  if (ReadUInt8(stream) != NetworkKind()) throw ENeuroException(InvalidFormatMessage);
  detail::TellKindByteRight(stream);
  const std::int32_t nodeCount = ReadInt32(stream);
  const std::int32_t linkCount = ReadInt32(stream);
  // Never trust a count: refuse shapes the class cannot build and records
  // the stream cannot hold before anything is allocated.
  CheckTopologyCounts(nodeCount, linkCount);
  stream.Require(nodeCount * MinNodeRecordSize + linkCount * MinLinkRecordSize);
  // The old nodes and links stay aside, whole, until the load commits.
  TNetworkLoad load(*this);
  load.SetAside(Nodes);
  load.SetAside(Links);
  load.Keep(NodeCount);
  load.Keep(LinkCount);
  NodeCount = nodeCount;
  LinkCount = linkCount;
  BuildTopology();
  if (Nodes.size() < static_cast<std::size_t>(NodeCount) ||
      Links.size() < static_cast<std::size_t>(LinkCount)) {
    throw ENeuroException(InvalidFormatMessage);
  }
  for (std::int32_t i = 0; i < NodeCount; ++i) Nodes[i]->LoadFromStream(stream);
  for (std::int32_t i = 0; i < LinkCount; ++i) Links[i]->LoadFromStream(stream);
  load.Commit();
}

// --- TNetworkLoad -----------------------------------------------------------

TNetworkLoad::TNetworkLoad(TCustomNeuroNetwork& network)
    : Network(network), Outermost(network.LoadDepth == 0) {
  // Before the first field changes, in every class's load.
  if (Outermost) Network.CommitLiveCopies();
  ++Network.LoadDepth;
}

TNetworkLoad::~TNetworkLoad() {
  --Network.LoadDepth;
  if (!Outermost) return;
  auto& kept = Network.LoadKept;
  // The last first: links go back (or are freed) before nodes.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!Committed) (*it)->Restore();
    it->reset();
  }
  kept.clear();
}

void TCustomNeuroNetwork::Describe(TStream& stream) {
  CommitLiveCopies();
  for (std::int32_t i = 0; i < NodeCount; ++i) Nodes[i]->Describe(stream);
}

void TCustomNeuroNetwork::BuildTopology() {}

void TCustomNeuroNetwork::BuildTopologyDrawingFrom(TRandomSource random) {
  struct TRestore {
    TRandomSource& Field;
    TRandomSource Saved;
    ~TRestore() { Field = Saved; }
  } restore{BuildRandom, BuildRandom};
  BuildRandom = random;
  BuildTopology();
}

void TCustomNeuroNetwork::GatherInputs() {}

void TCustomNeuroNetwork::DoNotify() {
  if (OnNotify) OnNotify(this);
}

void TCustomNeuroNetwork::Train(TNeuroPatterns*) {}

// --- Ready-made nodes -------------------------------------------------------

void TFeedForwardNeuroNode::Compute() {
  double sum = 0.0;
  for (TCustomNeuroLink* link : InLinks) sum += link->WeightedSourceValue();
  SetValue(Transfer(sum));
}

double TFeedForwardNeuroNode::Transfer(double x) { return x; }

void TBiasNeuroNode::SetValue(double) {}

// --- Text writer ------------------------------------------------------------

void TPrintObject::Print(std::string_view text) { Stream.WriteBuffer(text.data(), text.size()); }

void TPrintObject::NewLine() { Print("\r\n"); }

void DescribeInLinkWeights(TCustomNeuroNode& node, TStream& stream) {
  TPrintObject out(stream);
  for (TCustomNeuroLink* link : node.InLinks) {
    out.Print(" ");
    out.Print(FormatGeneral(link->GetWeight()));
    out.Print("  ");
  }
  out.NewLine();
}

// --- Start-up ---------------------------------------------------------------

void StartUp() {
  RandSeedFromEnvironment();
  ShowStartupNotice();
}

}  // namespace lumivex

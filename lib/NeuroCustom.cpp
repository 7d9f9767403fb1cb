#include "NeuroCustom.h"

#include <algorithm>

#include "PlatformFormat.h"
#include "PlatformNotice.h"
#include "PlatformRandom.h"

namespace lumivex {

std::atomic<std::int32_t> detail::NodeCounter{0};
std::atomic<std::int32_t> detail::LinkCounter{0};
std::atomic<std::int32_t> detail::PatternCounter{0};

// --- TCustomNeuroObject -----------------------------------------------------

void TCustomNeuroObject::EpochDone(std::int32_t) {}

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
  return List[static_cast<std::size_t>(index)];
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

// --- Start-up ---------------------------------------------------------------

void StartUp() {
  RandSeedFromEnvironment();
  ShowStartupNotice();
}

}  // namespace lumivex

// Forces a BAM network onto the general (virtual-call) path, so tests can
// compare the flat path with it bit for bit.
#pragma once

#include <memory>

#include "NeuroBAM.h"

namespace lumivex::testing {

// An output node that passes GetPrevValue straight through: it computes what
// the library's node computes, but a network holding it must take the
// general path.
class TPlainBAMOutputNode : public TBidirectionalAssociativeMemoryOutputNode {
 public:
  double GetPrevValue() override {
    return TBidirectionalAssociativeMemoryOutputNode::GetPrevValue();
  }
};

// Puts a TPlainBAMOutputNode, with the same fields and in-links, in place of
// the network's last node (nothing for a network without output nodes or
// already forced).
inline void ForceGeneralPath(TBidirectionalAssociativeMemoryNetwork& network) {
  if (network.OutputLayerSize < 1) return;
  auto& last = network.Nodes.back();
  if (dynamic_cast<TPlainBAMOutputNode*>(last.get()) != nullptr) return;
  auto* old = static_cast<TBidirectionalAssociativeMemoryOutputNode*>(last.get());
  auto plain = std::make_unique<TPlainBAMOutputNode>();
  plain->ID = old->ID;
  plain->Value = old->Value;
  plain->Error = old->Error;
  plain->PrevValue = old->PrevValue;
  for (TCustomNeuroLink* link : old->InLinks) {
    plain->InLinks.Add(link);
    link->Dest = plain.get();
  }
  last = std::move(plain);
}

}  // namespace lumivex::testing

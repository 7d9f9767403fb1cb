// Forces a backpropagation network onto the general (virtual-call) path of
// training, so tests can compare the fast path with it bit for bit.
#pragma once

#include <memory>

#include "NeuroBP.h"

namespace lumivex::testing {

// An output node that passes GetMomentum straight through: it computes what
// the library's node computes, but a network holding it must take the
// general path.
class TPlainOutputNode : public TBackpropagationOutputNode {
 public:
  using TBackpropagationOutputNode::TBackpropagationOutputNode;
  double GetMomentum() override { return TBackpropagationOutputNode::GetMomentum(); }
};

// Puts a TPlainOutputNode, with the same fields and in-links, in place of
// the network's last node.
inline void ForceGeneralPath(TBackpropagationNetwork& net) {
  const std::int32_t last = net.NodeCount - 1;
  auto* old = static_cast<TBackpropagationOutputNode*>(net.Nodes[last].get());
  auto plain = std::make_unique<TPlainOutputNode>(old->LearningRate, old->Momentum);
  plain->ID = old->ID;
  plain->Value = old->Value;
  plain->Error = old->Error;
  for (TCustomNeuroLink* link : old->InLinks) {
    plain->InLinks.Add(link);
    link->Dest = plain.get();
  }
  net.Nodes[last] = std::move(plain);
}

}  // namespace lumivex::testing

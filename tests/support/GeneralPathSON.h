// Forces a self-organizing map onto the general (virtual-call) path of
// training, so tests can compare the flat path with it bit for bit.
#pragma once

#include <memory>

#include "NeuroSON.h"

namespace lumivex::testing {

// A map node that passes GetLearningRate straight through: it computes what
// the library's node computes, but a map holding it must take the general
// path.
class TPlainMapNode : public TSelfOrganizingNode {
 public:
  double GetLearningRate() override { return TSelfOrganizingNode::GetLearningRate(); }
};

// Puts a TPlainMapNode, with the same fields and in-links, in place of the
// map's last node.
inline void ForceGeneralPath(TSelfOrganizingNetwork& map) {
  auto& cell = map.Grid.Cells().back();
  auto plain = std::make_unique<TPlainMapNode>();
  plain->ID = cell->ID;
  plain->Value = cell->Value;
  plain->Error = cell->Error;
  plain->LearningRate = cell->LearningRate;
  for (TCustomNeuroLink* link : cell->InLinks) {
    plain->InLinks.Add(link);
    link->Dest = plain.get();
  }
  cell = std::move(plain);
}

}  // namespace lumivex::testing

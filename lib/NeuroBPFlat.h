// NeuroBPFlat: the flat copy of a backpropagation network's state that the
// training fast path works on, and the only owner of it. Not part of the
// public interface: the network owns one (made on first use) and its
// trainers (NeuroBPTrainer.h) step through it.
//
// Capture checks that the network's objects are exactly the library's own
// classes joined as BuildTopology joins them and copies rates, momenta,
// weights and last deltas into arrays laid out for the kernel
// (NeuroBPKernel.h); Step runs one training step on them; Settle writes
// what the steps computed back into the node and link objects. One value,
// TFlatSync, says which side holds the latest state.
//
// The copy is read again only when the objects may have changed: when
// something the library counts has happened since (ObjectChanges(),
// NeuroCustom.h: a setter, a new node or link, a connection, a load) or the
// network has said so (ObjectsChanged). While the copy is ahead of the
// objects it stands on the list of copies that the library's link getters
// and setters write back first, so changing a weight between two steps
// through SetWeight counts exactly as on the general path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "NeuroBPKernel.h"
#include "NeuroCustom.h"

namespace lumivex {

class TBackpropagationNetwork;

class TBackpropagationFlatState final : public TObjectMirror {
 public:
  // Which side holds the latest state.
  enum class TFlatSync {
    // The objects may hold what the copy lacks: the next step captures
    // them again.
    ObjectsAhead,
    // The objects are not the library's own classes joined as BuildTopology
    // joins them (or there was no room for the copy): training goes through
    // them, until a counted change makes the next step look again.
    ObjectsOnly,
    // Both hold the same.
    InSync,
    // The node objects are current; the link objects lag behind.
    LinksAhead,
    // Neither the node nor the link objects hold the latest step's results.
    FlatAhead,
  };

  // What a step writes into the objects before it returns.
  enum class TStepWrite {
    Nothing,        // everything waits for Settle
    Nodes,          // values and errors of every node; the links wait
    // Everything, and the next step reads the objects again: exact after
    // each step even for fields read or written directly.
    NodesAndLinks,
  };

  explicit TBackpropagationFlatState(TBackpropagationNetwork& network);
  ~TBackpropagationFlatState();

  // Makes the copy current: when the objects may have changed since it last
  // matched them, settles, checks them and reads them again. Returns
  // whether the fast path applies (false: train through the objects).
  bool Ready();
  // One training step on the copy; Ready() has just returned true. inputs:
  // the pattern's inputs, or null to take the input nodes' values. Returns
  // whether every output was within tolerance of its desired value.
  bool Step(const double* inputs, const double* desired, double tolerance, TStepWrite write);
  // Writes whatever the copy is ahead with into the objects.
  void Settle();
  // Writes the node objects only, when they lag behind.
  void SettleNodes();
  // Settles, then forgets the copy: for operations that change the objects
  // in ways the change count does not see (loading, rebuilding).
  void ObjectsChanged();

  TFlatSync Sync() const { return State; }
  // The kernel's name ("avx512", "avx2", "sse2", "scalar").
  const char* KernelName() const;
  // The layer sizes of the copy (valid while Ready() holds).
  std::int32_t InputCount() const { return Shape.front(); }
  std::int32_t OutputCount() const { return Shape.back(); }
  // Expires when the copy (and its network) is destroyed.
  std::weak_ptr<const void> Liveness() const { return Alive; }

 private:
  void WriteBack() override { Settle(); }
  bool Capture();
  bool Allocate(const std::vector<std::int32_t>& shape);
  bool GatherChecked();
  void WriteNodes();
  void WriteLinks();

  TBackpropagationNetwork& Network;
  TFlatSync State = TFlatSync::ObjectsAhead;
  // ObjectChanges() when the objects were last captured.
  std::uint64_t SeenChanges = 0;
  std::shared_ptr<const void> Alive;

  const bpkernel::TKernel* Kernel = nullptr;
  std::vector<std::int32_t> Shape;  // the layer sizes the arrays are made for
  std::vector<std::int32_t> Start;  // index in Nodes of each layer's first node
  std::vector<double> Storage;
  std::vector<bpkernel::TLayer> Layers;
  std::vector<bpkernel::TWeights> Weights;
  // The link objects the capture found, laid out as the weights (one block
  // per matrix, from LinkStart[c]): the out-links are compared with them,
  // and Settle writes through them.
  std::vector<TCustomNeuroLink*> Cells;
  std::vector<std::size_t> LinkStart;
  bpkernel::TState Arrays;
};

}  // namespace lumivex

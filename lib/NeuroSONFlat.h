// NeuroSONFlat: the self-organizing map's training on flat arrays. Used by
// TSelfOrganizingNetwork::Train when the network, its input nodes, map
// nodes and links are exactly the library's own classes, joined as
// BuildTopology joins them; every other network trains through the virtual
// calls. Results are bit for bit those of the virtual-call path: the same
// sums in the same order, the same schedule (the network's own EpochDone).
// The distance and learning loops are also built for AVX2, used when the
// processor has it; each node's arithmetic is the same in either build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class TSelfOrganizingNetwork;
class TNeuroPatterns;

// The flat copy of one map: weights by input (weight k of map node j is
// Weights[k x Cells + j], so a pass over the nodes reads consecutive
// doubles), the input values, and each map node's last distance and rate.
class TSelfOrganizingFlatState {
 public:
  // The copy belongs to one training call, entered through one
  // TFlatOperation (NeuroFlatOperation.h): captured at its start (and again
  // after each observer), committed before the observer and before the call
  // returns. Between two calls nothing of it is read.

  // Whether the network can train here: exactly the library's classes,
  // joined as BuildTopology joins them.
  static bool Applies(const TSelfOrganizingNetwork& network);

  // Copies the network's weights, input values and map node values and
  // rates in, and takes the patterns' inputs (patterns null: keeps the ones
  // taken last). False, and the operation takes the object path, unless
  // Applies holds and the map has room for every taken pattern's inputs.
  bool Capture(TSelfOrganizingNetwork& network, const TNeuroPatterns* patterns);
  // One epoch of the network's Train loop on the arrays, without its
  // EpochDone: for each loaded pattern SetInputs, Compute and Learn. The
  // winner fields are kept in the network as the loop goes. Returns the sum
  // of the winners' distances when `distances`, else 0.
  double PresentAll(TSelfOrganizingNetwork& network, bool distances);
  // Copies the arrays back into the objects of the captured network.
  void Commit();

 private:
  // SetInputs, Compute, Learn for one pattern of `count` inputs. Returns
  // the winner's distance.
  double Present(TSelfOrganizingNetwork& network, const double* inputs, std::int32_t count);
  // Takes the patterns' inputs side by side for PresentAll.
  void LoadPatterns(const TNeuroPatterns& patterns);

  TSelfOrganizingNetwork* Network = nullptr;  // the network captured

  std::int32_t Inputs = 0;
  std::int32_t Rows = 0;
  std::int32_t Columns = 0;
  std::size_t Cells = 0;
  std::vector<double> Weights;
  std::vector<double> Values;     // the input nodes' values
  std::vector<double> Distances;  // each map node's Value
  std::vector<double> Rates;      // each map node's LearningRate
  std::vector<double> Sums;       // the sums of the latest Compute
  bool Computed = false;          // Sums hold a Compute the objects lack
  // The loaded patterns' inputs one after the other, and each one's count.
  std::vector<double> PatternInputs;
  std::vector<std::int32_t> PatternSizes;
  std::int32_t LargestPattern = 0;
};

}  // namespace lumivex

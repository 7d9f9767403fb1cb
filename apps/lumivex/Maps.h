// Maps.h: the two map classes the command trains, runs and draws (the
// square map of TSelfOrganizingNetwork and the grid map of TGridMapNetwork,
// rectangular or hexagonal) behind one set of read-only queries, so that
// run, map and weights ask one object. The queries are the classes' own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "NeuroCustom.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"

namespace lumivex::cli {

// A map's grid: node index = row * Columns + column.
struct TMapShape {
  std::int32_t Rows = 0, Columns = 0;
  bool Hexagonal = false;  // odd rows shifted right by half a cell
  bool Toroidal = false;
  std::size_t Nodes() const { return static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Columns); }
  // The neighbours a node has on the grid, as the topographic error counts them.
  int NeighbourCount() const { return Hexagonal ? 6 : 8; }
};

// The queries of a map that change nothing; each raises what its class's
// query raises (lumivex::Exception).
class TMapView {
 public:
  virtual ~TMapView() = default;
  virtual TMapShape Shape() const = 0;
  virtual std::int32_t InputCount() const = 0;
  virtual TMapWinner FindWinner(std::span<const double> inputs) const = 0;
  virtual double QuantizationError(const TNeuroPatterns& patterns) const = 0;
  virtual double TopographicError(const TNeuroPatterns& patterns) const = 0;
  // One value per node: the mean distance to its neighbours in the grid's geometry.
  virtual std::vector<double> UMatrix() const = 0;
  virtual std::vector<std::int32_t> HitCounts(const TNeuroPatterns& patterns) const = 0;
  virtual std::vector<std::int32_t> NodeClasses(const TNeuroPatterns& patterns,
                                                std::span<const std::int32_t> classes) const = 0;
  // One value per node: its weight from input.
  virtual std::vector<double> ComponentPlane(std::int32_t input) const = 0;
};

// The view of network, or null when it is not a map. The view refers to
// the network, which must outlive it.
std::unique_ptr<TMapView> ViewMap(const TCustomNeuroNetwork& network);

}  // namespace lumivex::cli

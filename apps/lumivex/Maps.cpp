// Maps.cpp: the map views, one per map class, each passing the queries on
// to its class.
#include "Maps.h"

#include "NeuroGridMap.h"

namespace lumivex::cli {

namespace {

// The queries both map classes answer alike; TMap adds Shape and
// ComponentPlane.
template <class TMap>
class TMapViewOf : public TMapView {
 public:
  // The view holds a reference to the map it wraps, not a copy, and every query below passes
  // straight through to that map's own method of the same name.
  explicit TMapViewOf(const TMap& map) : Map(map) {}
  std::int32_t InputCount() const override { return Map.InputCount(); }
  TMapWinner FindWinner(std::span<const double> inputs) const override { return Map.FindWinner(inputs); }
  double QuantizationError(const TNeuroPatterns& patterns) const override { return Map.QuantizationError(patterns); }
  double TopographicError(const TNeuroPatterns& patterns) const override { return Map.TopographicError(patterns); }
  std::vector<double> UMatrix() const override { return Map.UMatrix(); }
  std::vector<std::int32_t> HitCounts(const TNeuroPatterns& patterns) const override {
    return Map.HitCounts(patterns);
  }
  std::vector<std::int32_t> NodeClasses(const TNeuroPatterns& patterns,
                                        std::span<const std::int32_t> classes) const override {
    return Map.NodeClasses(patterns, classes);
  }

 protected:
  const TMap& Map;
};

class TSquareMapView final : public TMapViewOf<TSelfOrganizingNetwork> {
 public:
  using TMapViewOf::TMapViewOf;
  // A square map has no hexagonal or toroidal layout, so both flags are fixed at false.
  TMapShape Shape() const override { return {Map.Rows, Map.Columns, false, false}; }
  std::vector<double> ComponentPlane(std::int32_t input) const override {
    // The links run by row, column and input, as BuildTopology joins them.
    const std::size_t nodes = Shape().Nodes(), inputs = static_cast<std::size_t>(Map.InputCount());
    // Nodes whose links lie beyond the end of Links keep 0.0.
    std::vector<double> plane(nodes, 0.0);
    // The bound stops at the last node whose links fit in Links: with 6 nodes and 4 inputs, node 5
    // needs Links up to index 23, so a Links of 20 entries fills nodes 0 to 4 only.
    for (std::size_t node = 0; node < nodes && (node + 1) * inputs <= Map.Links.size(); ++node) {
      plane[node] = Map.Links[node * inputs + static_cast<std::size_t>(input)]->Weight;
    }
    return plane;
  }
};

class TGridMapView final : public TMapViewOf<TGridMapNetwork> {
 public:
  using TMapViewOf::TMapViewOf;
  TMapShape Shape() const override {
    // Hexagonal and toroidal come from the grid map's settings, so the shape follows however the
    // map was built.
    return {Map.Rows(), Map.Columns(), Map.Settings().Topology == TGridTopology::Hexagonal, Map.Settings().Toroidal};
  }
  // The grid map computes its own plane, so its link order need not be known here.
  std::vector<double> ComponentPlane(std::int32_t input) const override { return Map.ComponentPlane(input); }
};

}  // namespace

std::unique_ptr<TMapView> ViewMap(const TCustomNeuroNetwork& network) {
  // The grid class is tried before the square one; a network of neither class yields null.
  if (const auto* grid = dynamic_cast<const TGridMapNetwork*>(&network)) return std::make_unique<TGridMapView>(*grid);
  if (const auto* map = dynamic_cast<const TSelfOrganizingNetwork*>(&network)) {
    return std::make_unique<TSquareMapView>(*map);
  }
  return nullptr;
}

}  // namespace lumivex::cli

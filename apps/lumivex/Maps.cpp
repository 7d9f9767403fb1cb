// Maps.cpp: the map views, one per map class, each passing the queries on
// to its class.
#include "Maps.h"

#include "NeuroGridMap.h"

namespace lumivex::cli {

namespace {

class TSquareMapView final : public TMapView {
 public:
  explicit TSquareMapView(const TSelfOrganizingNetwork& map) : Map(map) {}
  TMapShape Shape() const override { return {Map.Rows, Map.Columns, false, false}; }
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
  std::vector<double> ComponentPlane(std::int32_t input) const override {
    // The links run by row, column and input, as BuildTopology joins them.
    const std::size_t nodes = Shape().Nodes(), inputs = static_cast<std::size_t>(Map.InputCount());
    std::vector<double> plane(nodes, 0.0);
    for (std::size_t node = 0; node < nodes && (node + 1) * inputs <= Map.Links.size(); ++node) {
      plane[node] = Map.Links[node * inputs + static_cast<std::size_t>(input)]->Weight;
    }
    return plane;
  }

 private:
  const TSelfOrganizingNetwork& Map;
};

class TGridMapView final : public TMapView {
 public:
  explicit TGridMapView(const TGridMapNetwork& map) : Map(map) {}
  TMapShape Shape() const override {
    return {Map.Rows(), Map.Columns(), Map.Settings().Topology == TGridTopology::Hexagonal, Map.Settings().Toroidal};
  }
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
  std::vector<double> ComponentPlane(std::int32_t input) const override { return Map.ComponentPlane(input); }

 private:
  const TGridMapNetwork& Map;
};

}  // namespace

std::unique_ptr<TMapView> ViewMap(const TCustomNeuroNetwork& network) {
  if (const auto* grid = dynamic_cast<const TGridMapNetwork*>(&network)) return std::make_unique<TGridMapView>(*grid);
  if (const auto* map = dynamic_cast<const TSelfOrganizingNetwork*>(&network)) {
    return std::make_unique<TSquareMapView>(*map);
  }
  return nullptr;
}

}  // namespace lumivex::cli

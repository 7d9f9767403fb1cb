// A subclass changes what training sees: this map picks its winner by the
// city-block distance (the sum of absolute differences) instead of the
// straight-line one. The library's Train calls the virtual Compute of a map
// that is not exactly its own class, so the subclass's winner is the one
// that learns.
#include <lumivex/NeuroSON.h>
#include <lumivex/PlatformRandom.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace lumivex;

class TManhattanMap : public TSelfOrganizingNetwork {
 public:
  using TSelfOrganizingNetwork::TSelfOrganizingNetwork;
  const char* ClassName() const override { return "TManhattanMap"; }

  void Compute() override {
    double best = std::numeric_limits<double>::infinity();
    for (std::int32_t r = 0; r < Rows; ++r) {
      for (std::int32_t c = 0; c < Columns; ++c) {
        double distance = 0.0;
        for (TCustomNeuroLink* link : GridNode(r, c)->InLinks)
          distance += std::fabs(link->Source->GetValue() - link->GetWeight());
        if (distance < best) {
          best = distance;
          WinnerRow = r;
          WinnerColumn = c;
        }
      }
    }
  }
};

}  // namespace

int main() {
  RandSeed(5);
  TNeuroPatterns points(60, 2, 0);
  for (std::int32_t p = 0; p < points.Count(); ++p)
    for (int k = 0; k < 2; ++k) points.Pattern(p)->SetInput(k, RandomDouble());

  // The same starting weights for both maps.
  RandSeed(8);
  TSelfOrganizingNetwork euclid(2, 3, 3, 0.5, 0.01, 1, 25, 50);
  RandSeed(8);
  TManhattanMap manhattan(2, 3, 3, 0.5, 0.01, 1, 25, 50);
  euclid.Train(&points);
  manhattan.Train(&points);

  for (TSelfOrganizingNetwork* map : {&euclid, static_cast<TSelfOrganizingNetwork*>(&manhattan)}) {
    const TCustomNeuroLinkList& weights = map->GridNode(0, 0)->InLinks;
    std::printf("%s: node (0,0) at %.4f %.4f\n", map->ClassName(), weights.Items(0)->GetWeight(),
                weights.Items(1)->GetWeight());
  }
  int differ = 0;
  for (std::int32_t p = 0; p < points.Count(); ++p) {
    euclid.SetInputs(points.Pattern(p));
    euclid.Compute();
    manhattan.SetInputs(points.Pattern(p));
    manhattan.Compute();
    differ += euclid.WinnerRow != manhattan.WinnerRow || euclid.WinnerColumn != manhattan.WinnerColumn;
  }
  std::printf("%d of %d points win a different node\n", differ, points.Count());
}

// A self-organizing map of points from three clusters: after training,
// each cluster's points win nodes in their own part of the grid.
#include <lumivex/NeuroSON.h>
#include <lumivex/PlatformRandom.h>

#include <cstdio>

int main() {
  using namespace lumivex;
  RandSeed(3);
  const double centers[3][2] = {{0.15, 0.2}, {0.8, 0.25}, {0.5, 0.85}};
  TNeuroPatterns points(90, 2, 0);  // no desired outputs: the map learns alone
  for (std::int32_t p = 0; p < points.Count(); ++p)
    for (int k = 0; k < 2; ++k) points.Pattern(p)->SetInput(k, centers[p % 3][k] + 0.1 * (RandomDouble() - 0.5));

  // 2 inputs on a 5 x 5 grid; the rate falls from 0.7 to 0.01 over 100
  // epochs while the neighbourhood shrinks from 2 by one every 34 epochs.
  TSelfOrganizingNetwork map(2, 5, 5, 0.7, 0.01, 2, 34, 100);
  map.Train(&points);

  for (int cluster = 0; cluster < 3; ++cluster) {
    std::printf("cluster %d at (%.2f, %.2f) wins:", cluster, centers[cluster][0], centers[cluster][1]);
    for (std::int32_t p = cluster; p < 12; p += 3) {
      const TMapWinner w = map.FindWinner(points.Pattern(p)->InputValues());
      std::printf(" (%d,%d)", w.Row, w.Column);
    }
    std::printf("\n");
  }
  std::printf("quantization error %.4f, topographic error %.4f\n", map.QuantizationError(points),
              map.TopographicError(points));
}

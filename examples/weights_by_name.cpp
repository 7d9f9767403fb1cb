// Weights read and written by name: every link's Weight field, and the
// same values a layer at a time. What is written counts in the next
// training call, whichever way it was written.
#include <lumivex/NeuroBP.h>
#include <lumivex/PlatformRandom.h>

#include <cstdio>
#include <vector>

int main() {
  using namespace lumivex;
  RandSeed(2);
  TBackpropagationNetwork network(3, 0.5, 0.6, {2, 3, 1});

  // Links run layer by layer; within a layer, destination by destination.
  for (std::int32_t i = 0; i < network.LinkCount; ++i) {
    TCustomNeuroLink* link = network.Links[i].get();
    std::printf("link %d: node %d -> node %d, Weight %+.4f\n", i, link->Source->ID, link->Dest->ID,
                link->Weight);
  }

  // The middle layer's weights as one row per middle node.
  std::vector<double> middle = network.LayerWeights(1);
  std::printf("layer 1: %zu weights, first %+.4f\n", middle.size(), middle[0]);

  // Write by name: the field itself, then a whole layer.
  network.Links[0]->Weight = 0.25;
  for (double& w : middle) w *= 0.5;
  network.SetLayerWeights(1, middle);  // replaces link 0's 0.25 with half its old weight
  std::printf("link 0 now %+.4f\n", network.Links[0]->Weight);

  TNeuroPatterns xorSet(4, 2, 1);
  const double rows[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  for (std::int32_t p = 0; p < 4; ++p) {
    xorSet.Pattern(p)->SetInput(0, rows[p][0]);
    xorSet.Pattern(p)->SetInput(1, rows[p][1]);
    xorSet.Pattern(p)->SetOutput(0, rows[p][2]);
  }
  network.Links[5]->Weight = 1.5;  // training starts from this value
  const TTrainingResult result = network.TrainBounded(&xorSet, 1);
  std::printf("after %lld epoch: link 5 Weight %+.4f (from +1.5000)\n", static_cast<long long>(result.Epochs),
              network.Links[5]->Weight);
}

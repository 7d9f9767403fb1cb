/*
 * Records one backpropagation presentation for the step view. The weights are snapshotted first,
 * then the pattern is presented through the library's trainer. After that, node values, error
 * terms, output errors, link deltas and weight differences are read back into a TBackpropStep.
 * LargestWeightChanges then ranks that step's weight changes by size.
 */
#include "BackpropStep.h"

#include <algorithm>
#include <cmath>

#include "NeuroCommon.h"

namespace lumivex {

// Layer 0 is the input layer and has no in-links, so the list starts at layer 1 and entry l - 1
// belongs to layer l.
std::vector<std::vector<double>> AllLayerWeights(TOCRNetwork& network) {
  std::vector<std::vector<double>> weights;
  for (std::int32_t l = 1; l < network.LayerCount; ++l) weights.push_back(network.LayerWeights(l));
  return weights;
}

TBackpropStep ReadStep(TOCRNetwork& network, const TNeuroPattern& pattern,
                       std::int32_t patternIndex, std::int32_t noisePercent,
                       const std::vector<std::vector<double>>& before) {
  // Through the network first: the links hold the step's weights after it.
  std::vector<std::vector<double>> after = AllLayerWeights(network);
  TBackpropStep step;
  step.Pattern = patternIndex;
  step.Noise = noisePercent;
  // The first InputCount nodes are the input layer, so their values are the inputs as presented,
  // noise included.
  for (std::int32_t j = 0; j < network.InputCount(); ++j) {
    step.Inputs.push_back(network.Nodes[j]->GetValue());
  }
  // Nodes are stored layer after layer, so first advances by each layer's size to reach the next
  // layer's nodes.
  std::int32_t first = network.FirstMiddleIndex;
  for (std::int32_t l = 1; l < network.LayerCount; ++l) {
    std::vector<double> values;
    std::vector<double> terms;
    std::vector<double> deltas;
    for (std::int32_t i = 0; i < network.LayerSize(l); ++i) {
      TCustomNeuroNode* node = network.Nodes[first + i].get();
      values.push_back(node->GetValue());
      terms.push_back(node->GetError());
      // In-links in order, as LayerWeights lists them.
      for (TCustomNeuroLink* link : node->InLinks) {
        auto* backpropagation = dynamic_cast<TBackpropagationLink*>(link);
        // A link that is not a backpropagation link has no delta; NaN keeps the row aligned with
        // LayerWeights, and LargestWeightChanges drops it as non-finite.
        deltas.push_back(backpropagation != nullptr ? backpropagation->GetLastDelta()
                                                    : std::nan(""));
      }
    }
    step.OwnDeltas.push_back(std::move(deltas));
    first += network.LayerSize(l);
    step.Values.push_back(std::move(values));
    step.ErrorTerms.push_back(std::move(terms));
  }
  const std::vector<double>& outputs = step.Values.back();
  for (std::int32_t k = 0; k < network.OutputCount(); ++k) {
    step.Desired.push_back(pattern.GetOutput(k));
    // For example, desired 1.0 and output 0.8 give an error of 0.2.
    step.OutputErrors.push_back(pattern.GetOutput(k) - outputs[static_cast<std::size_t>(k)]);
  }
  // An empty before (or one from a different shape) leaves WeightChanges empty rather than pairing
  // unrelated weights.
  if (before.size() == after.size()) {
    for (std::size_t l = 0; l < after.size(); ++l) {
      if (before[l].size() != after[l].size()) {
        // A layer whose weight count differs drops every change already pushed, so the result is
        // all layers or none.
        step.WeightChanges.clear();
        break;
      }
      std::vector<double> changes(after[l].size());
      for (std::size_t i = 0; i < changes.size(); ++i) changes[i] = after[l][i] - before[l][i];
      step.WeightChanges.push_back(std::move(changes));
    }
  }
  // As training counts it: the values of the forward pass and the error
  // terms just stored.
  step.Winner = network.WinningOutputIndex();
  // A negative winner, meaning no output won, is never counted as recognised.
  step.Recognized = step.Winner >= 0 && step.Winner == TOCRNetwork::DesiredOutputIndex(&pattern);
  return step;
}

TBackpropStep StepOnePattern(TOCRNetwork& network, const TNeuroPattern& pattern,
                             std::int32_t patternIndex, std::int32_t noisePercent) {
  // Checked before anything is read or presented, so a rejected pattern leaves the network and its
  // trainer untouched.
  if (pattern.InputCount() < network.InputCount() || pattern.OutputCount() < network.OutputCount()) {
    throw ENeuroException("The pattern has fewer inputs or desired outputs than the network needs.");
  }
  const std::vector<std::vector<double>> before = AllLayerWeights(network);
  // The trainer of this call commits as it goes: nodes and links hold the
  // step's results.
  network.PresentPattern(pattern, noisePercent);
  return ReadStep(network, pattern, patternIndex, noisePercent, before);
}

// Layers come out 1-based because WeightChanges[l] holds layer l + 1.
std::vector<TWeightChangeAt> LargestWeightChanges(const TBackpropStep& step, std::int32_t count) {
  std::vector<TWeightChangeAt> all;
  for (std::size_t l = 0; l < step.WeightChanges.size(); ++l) {
    const std::vector<double>& changes = step.WeightChanges[l];
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (std::isfinite(changes[i])) {
        all.push_back({static_cast<std::int32_t>(l + 1), static_cast<std::int32_t>(i), changes[i]});
      }
    }
  }
  // For example, layer 1 changes {0.3, -0.5} and layer 2 change {0.5} with count 2 give (1, 1,
  // -0.5) then (2, 0, 0.5): equal magnitudes fall back to the lower layer.
  const auto before = [](const TWeightChangeAt& a, const TWeightChangeAt& b) {
    const double ma = std::fabs(a.Change);
    const double mb = std::fabs(b.Change);
    if (ma != mb) return ma > mb;
    if (a.Layer != b.Layer) return a.Layer < b.Layer;
    return a.Index < b.Index;
  };
  // A negative count keeps nothing; a count above the number of finite changes keeps them all.
  const std::size_t kept = std::min<std::size_t>(all.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), before);
  all.resize(kept);
  return all;
}

}  // namespace lumivex

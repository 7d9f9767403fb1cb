// BackpropStep: one training presentation of a pattern, as the trainer left
// it in the network, for the step-by-step view: the values of the forward
// pass layer by layer, each output's error, the error terms the backward
// pass stored in the nodes and the change of every weight. Everything is
// read from the node and link objects after the library's trainer has
// stepped; nothing is recomputed here. No window toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "OCRNetwork.h"

namespace lumivex {

struct TBackpropStep {
  std::int32_t Pattern = -1;  // its index in the training set
  std::int32_t Noise = 0;     // training noise of the presentation, in percent
  // The input values presented (noise included).
  std::vector<double> Inputs;
  // Values[l - 1]: the values of layer l (1 .. LayerCount - 1) from the
  // forward pass; the last entry holds the outputs.
  std::vector<std::vector<double>> Values;
  // The desired outputs, and desired - value for each output.
  std::vector<double> Desired;
  std::vector<double> OutputErrors;
  // ErrorTerms[l - 1]: the error term each node of layer l stored in its
  // Error when it learned.
  std::vector<std::vector<double>> ErrorTerms;
  // WeightChanges[l - 1]: weight after minus weight before for the links
  // into layer l, in LayerWeights order (one row per node of layer l, each
  // its in-links in order); empty when the weights before were not known.
  std::vector<std::vector<double>> WeightChanges;
  // OwnDeltas[l - 1]: each of those links' LastDelta after the step, in the
  // same order: rate x error term x source value, this pattern's own part
  // of the change; the rest is momentum x the previous pattern's delta.
  std::vector<std::vector<double>> OwnDeltas;
  // The output that won and whether it is the desired one, as training
  // counts a recognised pattern.
  std::int32_t Winner = -1;
  bool Recognized = false;
};

// Every layer's weights (LayerWeights of layers 1 .. LayerCount - 1), what a
// step's changes are measured from. Commits a trainer that is stepping.
std::vector<std::vector<double>> AllLayerWeights(TOCRNetwork& network);

// Reads the step the network has just learned pattern (index patternIndex)
// from: node values and errors as the trainer left them, the weights now
// against before (no changes when before is empty), the links' LastDelta. Commits a trainer that
// is stepping, through LayerWeights.
TBackpropStep ReadStep(TOCRNetwork& network, const TNeuroPattern& pattern,
                       std::int32_t patternIndex, std::int32_t noisePercent,
                       const std::vector<std::vector<double>>& before);

// Presents pattern once, as training does (inputs, noisePercent % input
// noise, forward pass, desired outputs, backward pass, through the
// library's trainer), and reads the step. The pattern must have the
// network's input and output counts (ENeuroException otherwise, nothing
// changed).
TBackpropStep StepOnePattern(TOCRNetwork& network, const TNeuroPattern& pattern,
                             std::int32_t patternIndex, std::int32_t noisePercent);

// The count weight changes of greatest magnitude, greatest first (the lower
// layer, then the lower index, among equals): {layer, index in that layer's
// WeightChanges}.
struct TWeightChangeAt {
  std::int32_t Layer = 0;  // 1 .. LayerCount - 1
  std::int32_t Index = 0;
  double Change = 0.0;
};
std::vector<TWeightChangeAt> LargestWeightChanges(const TBackpropStep& step, std::int32_t count);

}  // namespace lumivex

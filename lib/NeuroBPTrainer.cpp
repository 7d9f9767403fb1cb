#include "NeuroBPTrainer.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "NeuroBP.h"
#include "NeuroBPFlat.h"

namespace lumivex {

namespace {

// A training pattern passes when every output is closer than this to its
// target.
constexpr double Tolerance = 0.2;

using TStepWrite = TBackpropagationFlatState::TStepWrite;

// What a fast step writes into the objects in each mode.
TStepWrite WriteOf(TBackpropagationTrainer::TLinkSync mode) {
  switch (mode) {
    case TBackpropagationTrainer::TLinkSync::EveryStep:
      return TStepWrite::NodesAndLinks;
    case TBackpropagationTrainer::TLinkSync::Deferred:
      return TStepWrite::Nodes;
    case TBackpropagationTrainer::TLinkSync::Unattended:
      break;
  }
  return TStepWrite::Nothing;
}

}  // namespace

TBackpropagationTrainer::TBackpropagationTrainer(TBackpropagationNetwork& network,
                                                 TLinkSync linkSync)
    : Network(&network),
      FlatState(&network.FlatState()),
      NetworkAlive(FlatState->Liveness()),
      LinkSync(linkSync) {}

// Node getters do not write a copy back, so the node objects must be
// current; the link objects catch up when read through the library.
TBackpropagationTrainer::~TBackpropagationTrainer() {
  if (!NetworkAlive.expired()) FlatState->SettleNodes();
}

TBackpropagationFlatState& TBackpropagationTrainer::Flat() {
  if (NetworkAlive.expired()) throw ENeuroException("The trainer's network no longer exists.");
  return *FlatState;
}

bool TBackpropagationTrainer::FastPath() { return Flat().Ready(); }

const char* TBackpropagationTrainer::PathName() {
  return FastPath() ? FlatState->KernelName() : "general";
}

void TBackpropagationTrainer::Synchronize() {
  if (!NetworkAlive.expired()) FlatState->ObjectsChanged();
}

void TBackpropagationTrainer::CheckPattern(const TNeuroPattern& pattern, bool inputsNeeded) {
  // The fast path has checked that the counts are the layer table's.
  const bool fast = Flat().Ready();
  const std::int32_t inputs = fast ? FlatState->InputCount() : Network->InputCount();
  const std::int32_t outputs = fast ? FlatState->OutputCount() : Network->OutputCount();
  if ((inputsNeeded && pattern.InputCount() < inputs) || pattern.OutputCount() < outputs) {
    throw ENeuroException(
        "The pattern has fewer inputs or desired outputs than the network needs.");
  }
}

bool TBackpropagationTrainer::TrainPattern(const TNeuroPattern& pattern) {
  CheckPattern(pattern, true);
  if (FlatState->Ready()) {
    return FlatState->Step(pattern.InputValues().data(), pattern.OutputValues().data(),
                           Tolerance, WriteOf(LinkSync));
  }
  TBackpropagationNetwork& net = *Network;
  const std::int32_t inputs = net.InputCount();
  for (std::int32_t j = 0; j < inputs; ++j) net.Nodes[j]->SetValue(pattern.GetInput(j));
  return GeneralStep(pattern);
}

bool TBackpropagationTrainer::TrainEpochs(TNeuroPatterns* patterns, std::int64_t maxEpochs) {
  TBackpropagationFlatState& flat = Flat();
  if (patterns == nullptr || patterns->Count() == 0) return true;
  const std::int32_t count = patterns->Count();
  const std::int32_t inputs = Network->InputCount();
  const std::int32_t outputs = Network->OutputCount();
  for (std::int32_t p = 0; p < count; ++p) {
    const TNeuroPattern* pattern = patterns->Pattern(p);
    if (pattern->InputCount() < inputs || pattern->OutputCount() < outputs) {
      throw ENeuroException("Pattern " + std::to_string(p) +
                            " has fewer inputs or desired outputs than the network needs.");
    }
  }
  RefuseNonFiniteValues(*patterns);
  bool learned = false;
  if (flat.Ready()) {
    // Nothing outside this loop runs before it ends: the objects get the
    // results once, as the mode says.
    for (std::int64_t epoch = 0; !learned && (maxEpochs <= 0 || epoch < maxEpochs); ++epoch) {
      std::int32_t passed = 0;
      for (std::int32_t p = 0; p < count; ++p) {
        const TNeuroPattern& pattern = *patterns->Pattern(p);
        if (flat.Step(pattern.InputValues().data(), pattern.OutputValues().data(), Tolerance,
                      TStepWrite::Nothing)) {
          ++passed;
        }
      }
      learned = passed == count;
    }
    switch (LinkSync) {
      case TLinkSync::EveryStep:
        flat.ObjectsChanged();
        break;
      case TLinkSync::Deferred:
        flat.SettleNodes();
        break;
      case TLinkSync::Unattended:
        break;
    }
    return learned;
  }
  for (std::int64_t epoch = 0; !learned && (maxEpochs <= 0 || epoch < maxEpochs); ++epoch) {
    std::int32_t passed = 0;
    for (std::int32_t p = 0; p < count; ++p) {
      const TNeuroPattern& pattern = *patterns->Pattern(p);
      for (std::int32_t j = 0; j < inputs; ++j) Network->Nodes[j]->SetValue(pattern.GetInput(j));
      if (GeneralStep(pattern)) ++passed;
    }
    learned = passed == count;
  }
  return learned;
}

bool TBackpropagationTrainer::TrainOnInputs(const TNeuroPattern& pattern) {
  CheckPattern(pattern, false);
  if (FlatState->Ready()) {
    return FlatState->Step(nullptr, pattern.OutputValues().data(), Tolerance, WriteOf(LinkSync));
  }
  return GeneralStep(pattern);
}

// The virtual evaluation, the reference for the fast path.
bool TBackpropagationTrainer::GeneralStep(const TNeuroPattern& pattern) {
  TBackpropagationNetwork& net = *Network;
  const std::int32_t first = net.FirstMiddleIndex;
  const std::int32_t firstOutput = net.FirstOutputIndex;
  for (std::int32_t i = first; i < net.NodeCount; ++i) net.Nodes[i]->Compute();
  for (std::int32_t k = firstOutput; k < net.NodeCount; ++k) {
    net.Nodes[k]->SetError(pattern.GetOutput(k - firstOutput));
  }
  for (std::int32_t i = net.NodeCount - 1; i >= first; --i) net.Nodes[i]->Learn();
  // Learning does not recompute the values, so this tests the outputs the
  // pattern produced. Written as "not within" so a NaN output fails.
  bool passes = true;
  for (std::int32_t k = firstOutput; k < net.NodeCount; ++k) {
    const double difference = net.Nodes[k]->GetValue() - pattern.GetOutput(k - firstOutput);
    if (!(std::fabs(difference) < Tolerance)) passes = false;
  }
  return passes;
}

}  // namespace lumivex

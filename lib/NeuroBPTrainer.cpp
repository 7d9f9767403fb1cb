#include "NeuroBPTrainer.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "NeuroBP.h"
#include "NeuroBPFlat.h"
#include "NeuroFlatOperation.h"

namespace lumivex {

TBackpropagationTrainer::TBackpropagationTrainer(TBackpropagationNetwork& network,
                                                 TLinkSync linkSync)
    : TLiveCopy(network), Network(&network), FlatState(&network.FlatState()), LinkSync(linkSync) {}

TBackpropagationTrainer::~TBackpropagationTrainer() { Commit(); }

TBackpropagationFlatState& TBackpropagationTrainer::Flat() {
  if (LiveNetwork() == nullptr) throw ENeuroException("The trainer's network no longer exists.");
  return *FlatState;
}

namespace {

using TTrainerOperation = TFlatOperation<TBackpropagationFlatState>;

}  // namespace

// After an operation, the objects get what the mode says: EveryStep
// everything (and the next step reads them again), Deferred the nodes.
TBackpropagationCommit TBackpropagationTrainer::AfterStep() const {
  switch (LinkSync) {
    case TLinkSync::EveryStep:
      return TBackpropagationCommit::Everything;
    case TLinkSync::Deferred:
      return TBackpropagationCommit::Nodes;
    case TLinkSync::Unattended:
      break;
  }
  return TBackpropagationCommit::Nothing;
}

bool TBackpropagationTrainer::FastPath() {
  const TTrainerOperation flat(Flat(), TBackpropagationCommit::Nothing);
  return static_cast<bool>(flat);
}

const char* TBackpropagationTrainer::PathName() {
  return FastPath() ? FlatState->KernelName() : "general";
}

void TBackpropagationTrainer::Commit() {
  if (LiveNetwork() != nullptr) FlatState->Commit(TBackpropagationCommit::Everything);
}

bool TBackpropagationTrainer::TEST_LinksAhead() {
  TBackpropagationFlatState& flat = Flat();
  return flat.Ahead() && !flat.NodesAhead();
}

void TBackpropagationTrainer::CheckPattern(const TNeuroPattern& pattern, bool inputsNeeded,
                                           bool fast) {
  // The fast path has checked that the counts are the layer table's.
  const std::int32_t inputs = fast ? FlatState->InputCount() : Network->InputCount();
  const std::int32_t outputs = fast ? FlatState->OutputCount() : Network->OutputCount();
  if ((inputsNeeded && pattern.InputCount() < inputs) || pattern.OutputCount() < outputs) {
    throw ENeuroException(
        "The pattern has fewer inputs or desired outputs than the network needs.");
  }
}

bool TBackpropagationTrainer::TrainPattern(const TNeuroPattern& pattern) {
  const TTrainerOperation flat(Flat(), AfterStep());
  CheckPattern(pattern, true, static_cast<bool>(flat));
  if (flat) {
    return flat->Step(pattern.InputValues().data(), pattern.OutputValues().data(),
                      Network->Tolerance);
  }
  TBackpropagationNetwork& net = *Network;
  const std::int32_t inputs = net.InputCount();
  for (std::int32_t j = 0; j < inputs; ++j) net.Nodes[j]->SetValue(pattern.GetInput(j));
  return GeneralStep(pattern);
}

TTrainingResult TBackpropagationTrainer::TrainEpochs(TNeuroPatterns* patterns, std::int64_t maxEpochs,
                                                     TEpochObserver observer) {
  Flat();  // raises once the network is gone, before its observer is touched
  const TCustomNeuroNetwork::TObserverForCall call(*Network, std::move(observer));
  return TrainEpochs(patterns, maxEpochs);
}

TTrainingResult TBackpropagationTrainer::TrainEpochs(TNeuroPatterns* patterns,
                                                     std::int64_t maxEpochs) {
  TBackpropagationFlatState& copy = Flat();
  TTrainingResult result;
  if (patterns == nullptr || patterns->Count() == 0) return result;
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
  // The observer, when there is one, is handed the epoch's error: summed
  // only then, so that training without one does no more than before.
  const TEpochObserver& observer = Network->OnEpoch;
  const bool observed = static_cast<bool>(observer);
  // Nothing outside this loop runs before the call ends, but the observer:
  // the objects get the results once, as the mode says.
  TTrainerOperation flat(copy, AfterStep());
  bool fast = static_cast<bool>(flat);
  for (;;) {
    if (maxEpochs > 0 && result.Epochs >= maxEpochs) {
      result.End = TTrainingEnd::Limit;
      break;
    }
    // After the observer: one that used one of the network's own operations
    // has committed the copy, and what it wrote must count.
    if (observed && result.Epochs > 0) fast = flat.Recapture(AfterStep());
    std::int32_t passed = 0;
    double errorSum = 0.0;
    for (std::int32_t p = 0; p < count; ++p) {
      const TNeuroPattern& pattern = *patterns->Pattern(p);
      bool passes;
      if (fast) {
        passes = copy.Step(pattern.InputValues().data(), pattern.OutputValues().data(),
                           Network->Tolerance);
        if (observed) errorSum += copy.OutputAbsError(pattern.OutputValues().data());
      } else {
        for (std::int32_t j = 0; j < inputs; ++j) Network->Nodes[j]->SetValue(pattern.GetInput(j));
        passes = GeneralStep(pattern);
        if (observed) errorSum += OutputAbsError(pattern);
      }
      if (passes) ++passed;
    }
    ++result.Epochs;
    const bool learned = passed == count;
    bool stop = false;
    if (observed) {
      TEpochReport report;
      report.Epoch = result.Epochs;
      report.MeanAbsError = errorSum / (static_cast<double>(count) * outputs);
      report.ShareCorrect = static_cast<double>(passed) / count;
      // The observer may look at the nodes: they must be current.
      if (fast) copy.Commit(TBackpropagationCommit::Nodes);
      stop = observer(report);
    }
    if (learned) {
      result.End = TTrainingEnd::Converged;
      break;
    }
    if (stop) {
      result.End = TTrainingEnd::Stopped;
      break;
    }
  }
  return result;
}

// As the fast path's OutputAbsError, through the output nodes' getters.
double TBackpropagationTrainer::OutputAbsError(const TNeuroPattern& pattern) {
  TBackpropagationNetwork& net = *Network;
  double sum = 0.0;
  for (std::int32_t k = net.FirstOutputIndex; k < net.NodeCount; ++k) {
    sum += std::fabs(pattern.GetOutput(k - net.FirstOutputIndex) - net.Nodes[k]->GetValue());
  }
  return sum;
}

bool TBackpropagationTrainer::TrainOnInputs(const TNeuroPattern& pattern) {
  const TTrainerOperation flat(Flat(), AfterStep());
  CheckPattern(pattern, false, static_cast<bool>(flat));
  if (flat) return flat->Step(nullptr, pattern.OutputValues().data(), Network->Tolerance);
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
    if (!(std::fabs(difference) < net.Tolerance)) passes = false;
  }
  return passes;
}

}  // namespace lumivex

#include "NeuroBAMFlat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "NeuroBAM.h"
#include "NeuroCustom.h"
#include "NeuroExactClass.h"
#include "NeuroPattern.h"

namespace lumivex {

namespace {

// The Adaline sign the BAM nodes use as their Transfer: 0 gives +1.
inline double Sign(double net) { return net >= 0.0 ? 1.0 : -1.0; }

// The largest magnitude among the values when every one is a whole number
// no larger than 2^52 (0 for none), otherwise infinity. For `weights`, -0
// does not count as whole either: a weight of -0 learned and unlearned
// comes back as +0 (every other whole weight comes back with its bits).
double WholeBound(const std::vector<double>& values, bool weights = false) {
  double bound = 0.0;
  for (const double value : values) {
    const double magnitude = std::fabs(value);
    // NaN fails the first test; below 2^52 the conversion is exact.
    if (!(magnitude <= 0x1p52) ||
        static_cast<double>(static_cast<std::int64_t>(magnitude)) != magnitude ||
        (weights && magnitude == 0.0 && std::signbit(value))) {
      return HUGE_VAL;
    }
    bound = magnitude > bound ? magnitude : bound;
  }
  return bound;
}

}  // namespace

void TBidirectionalAssociativeMemoryFlatState::Size(std::int32_t n, std::int32_t m) {
  const auto un = static_cast<std::size_t>(n);
  const auto um = static_cast<std::size_t>(m);
  N = n;
  M = m;
  X.resize(un);
  XError.resize(un);
  PrevX.resize(un);
  Y.resize(um);
  YError.resize(um);
  PrevY.resize(um);
  Net.resize(std::max(un, um));
}

bool TBidirectionalAssociativeMemoryFlatState::Applies(
    const TBidirectionalAssociativeMemoryNetwork& network) {
  // A walk into a copy of its own: no copy in use changes.
  TBidirectionalAssociativeMemoryFlatState probe;
  return probe.Read(network);
}

bool TBidirectionalAssociativeMemoryFlatState::Capture(
    TBidirectionalAssociativeMemoryNetwork& network, TBAMCapture what) {
  NodesMoved = false;
  PreviousMoved = false;
  WeightsMoved = false;
  switch (what) {
    case TBAMCapture::KeepWeights:
      // A copy committed within the call still matches the objects.
      if (Level && Network == &network && N == network.InputLayerSize &&
          M == network.OutputLayerSize) {
        return true;
      }
      break;
    case TBAMCapture::JustBuilt:
      if (IsExactly(&network, typeid(TBidirectionalAssociativeMemoryNetwork))) {
        ReadBuilt(network);
        Network = &network;
        return true;
      }
      break;
    case TBAMCapture::Everything:
      break;
  }
  Network = Read(network) ? &network : nullptr;
  return Network != nullptr;
}

void TBidirectionalAssociativeMemoryFlatState::ReadBuilt(
    const TBidirectionalAssociativeMemoryNetwork& network) {
  const std::int32_t n = network.InputLayerSize;
  const std::int32_t m = network.OutputLayerSize;
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
  W.assign(cells, 0.0);
  Captured.assign(cells, 0.0);
  BoundKnown = true;
  WeightBound = 0.0;
  Size(n, m);
  for (auto* layer : {&X, &XError, &PrevX, &Y, &YError, &PrevY}) {
    std::fill(layer->begin(), layer->end(), 0.0);
  }
  Level = true;
}

bool TBidirectionalAssociativeMemoryFlatState::Read(
    const TBidirectionalAssociativeMemoryNetwork& network) {
  Level = false;
  if (!IsExactly(&network, typeid(TBidirectionalAssociativeMemoryNetwork))) return false;
  const std::int32_t n = network.InputLayerSize;
  const std::int32_t m = network.OutputLayerSize;
  if (n < 0 || m < 0 || network.NodeCount != n + m ||
      network.Nodes.size() != static_cast<std::size_t>(n) + static_cast<std::size_t>(m) ||
      network.Links.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(m)) {
    return false;
  }
  const auto& nodes = network.Nodes;
  const auto& links = network.Links;
  const auto un = static_cast<std::size_t>(n);
  const auto um = static_cast<std::size_t>(m);
  for (std::size_t i = 0; i < un; ++i) {
    const TCustomNeuroNode* node = nodes[i].get();
    if (!IsExactly(node, typeid(TBidirectionalAssociativeMemoryInputNode)) ||
        node->OutLinks.Count() != m) {
      return false;
    }
  }
  for (std::size_t j = 0; j < um; ++j) {
    const TCustomNeuroNode* node = nodes[un + j].get();
    if (!IsExactly(node, typeid(TBidirectionalAssociativeMemoryOutputNode)) ||
        node->InLinks.Count() != n) {
      return false;
    }
  }
  // Links[i x m + j] joins input i to output j and stands at place j of the
  // input's out-links and place i of the output's in-links. One walk in
  // Links order checks that and copies the weights.
  W.resize(un * um);
  Captured.resize(un * um);
  BoundKnown = false;
  Outputs.resize(um);
  InLinks.resize(um);
  for (std::size_t j = 0; j < um; ++j) {
    Outputs[j] = nodes[un + j].get();
    InLinks[j] = Outputs[j]->InLinks.begin();
  }
  const std::type_info& linkType = typeid(TBidirectionalAssociativeMemoryLink);
  // Locals, so that the stores below cannot be taken to move the vectors.
  double* weights = W.data();
  double* captured = Captured.data();
  const TCustomNeuroNode* const* outputs = Outputs.data();
  auto* inLinks = InLinks.data();
  const std::unique_ptr<TCustomNeuroLink>* link = links.data();
  for (std::size_t i = 0; i < un; ++i) {
    const TCustomNeuroNode* source = nodes[i].get();
    auto out = source->OutLinks.begin();
    for (std::size_t j = 0; j < um; ++j, ++link, ++out) {
      const TCustomNeuroLink* current = link->get();
      if (*out != current || *inLinks[j]++ != current || !IsExactly(current, linkType) ||
          current->Source != source || current->Dest != outputs[j]) {
        return false;
      }
      *weights++ = *captured++ = current->Weight;
    }
  }
  Size(n, m);
  for (std::size_t i = 0; i < un; ++i) {
    const auto* node = static_cast<const TBidirectionalAssociativeMemoryInputNode*>(nodes[i].get());
    X[i] = node->Value;
    XError[i] = node->Error;
    PrevX[i] = node->PrevValue;
  }
  for (std::size_t j = 0; j < um; ++j) {
    const auto* node =
        static_cast<const TBidirectionalAssociativeMemoryOutputNode*>(nodes[un + j].get());
    Y[j] = node->Value;
    YError[j] = node->Error;
    PrevY[j] = node->PrevValue;
  }
  Level = true;
  return true;
}

void TBidirectionalAssociativeMemoryFlatState::SetInputs(const TNeuroPattern& pattern) {
  // The network's SetInputs has checked the counts against the layers.
  for (std::int32_t i = 0; i < pattern.InputCount(); ++i) {
    X[static_cast<std::size_t>(i)] = XError[static_cast<std::size_t>(i)] = pattern.GetInput(i);
  }
  for (std::int32_t j = 0; j < pattern.OutputCount(); ++j) {
    Y[static_cast<std::size_t>(j)] = YError[static_cast<std::size_t>(j)] = pattern.GetOutput(j);
  }
  NodesMoved = true;
  Level = false;
}

void TBidirectionalAssociativeMemoryFlatState::Learn() {
  // Each weight moves once, by source value x output value.
  const auto um = static_cast<std::size_t>(M);
  for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
    const double x = X[i];
    double* w = W.data() + i * um;
    for (std::size_t j = 0; j < um; ++j) w[j] = w[j] + x * Y[j];
  }
  WeightsMoved = true;
  // Whole weights plus whole products stay whole, and grow by at most the
  // largest product; a sum is -0 only when both terms are, so none becomes
  // -0.
  if (BoundKnown) {
    const double step = WholeBound(X) * WholeBound(Y);
    WeightBound = step <= 0x1p52 && WeightBound <= 0x1p52 ? WeightBound + step : HUGE_VAL;
  }
  Level = false;
}

void TBidirectionalAssociativeMemoryFlatState::Unlearn() {
  for (std::size_t j = 0; j < Y.size(); ++j) YError[j] = Y[j] = -Y[j];
  NodesMoved = true;
  Learn();
}

bool TBidirectionalAssociativeMemoryFlatState::TryPair(const TNeuroPattern& pattern) {
  SetInputs(pattern);
  double error = 0.0;
  if (!WholeErrorAfterLearn(error)) {
    Learn();
    if (Error() == 0.0) return true;
    Unlearn();
    return false;
  }
  if (error == 0.0) {
    Learn();
    return true;
  }
  // Learn and Unlearn would leave every weight with the bits it has (each
  // step exact, and no weight -0), and the outputs negated.
  for (std::size_t j = 0; j < Y.size(); ++j) YError[j] = Y[j] = -Y[j];
  return false;
}

double TBidirectionalAssociativeMemoryFlatState::KnownWeightBound() {
  if (!BoundKnown) {
    WeightBound = WholeBound(W, true);
    BoundKnown = true;
  }
  return WeightBound;
}

bool TBidirectionalAssociativeMemoryFlatState::ExactBelow(double weightBound, double inputBound,
                                                          double outputBound) const {
  // Each term is a whole number of at most this magnitude, so every partial
  // sum, in any order, stays below 2^52 and is exact: the sum taken in the
  // objects' order and any other are the same number, +0 for zero (no sum
  // that starts at +0 and only adds exactly gives -0). An infinite bound
  // fails, even times 0 (NaN).
  const double term = weightBound * inputBound * outputBound;
  return term * static_cast<double>(N) * static_cast<double>(M) <= 0x1p52;
}

bool TBidirectionalAssociativeMemoryFlatState::ExactInAnyOrder(const std::vector<double>& inputs) {
  return ExactBelow(KnownWeightBound(), WholeBound(inputs), WholeBound(Y));
}

double TBidirectionalAssociativeMemoryFlatState::WholeSum(const std::vector<double>& inputs) const {
  const auto un = static_cast<std::size_t>(N);
  const auto um = static_cast<std::size_t>(M);
  const double* y = Y.data();
  double sum = 0.0;
  for (std::size_t i = 0; i < un; ++i) {
    const double* w = W.data() + i * um;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= um; j += 4) {
      s0 += w[j] * y[j];
      s1 += w[j + 1] * y[j + 1];
      s2 += w[j + 2] * y[j + 2];
      s3 += w[j + 3] * y[j + 3];
    }
    for (; j < um; ++j) s0 += w[j] * y[j];
    sum += inputs[i] * ((s0 + s1) + (s2 + s3));
  }
  return sum;
}

bool TBidirectionalAssociativeMemoryFlatState::WholeErrorAfterLearn(double& error) {
  const auto un = static_cast<std::size_t>(N);
  if (std::memcmp(X.data(), XError.data(), un * sizeof(double)) != 0) return false;
  // Learn adds x_i y_j to w(i, j): whole weights stay whole and grow by at
  // most the largest product, so with that larger bound the learned sum is
  // exact in any order, and so are the sum with these weights and the sum
  // of x_i^2 y_j^2, which it is.
  const double xBound = WholeBound(X);
  const double yBound = WholeBound(Y);
  if (!ExactBelow(KnownWeightBound() + xBound * yBound, xBound, yBound)) return false;
  double xx = 0.0;
  double yy = 0.0;
  for (const double x : X) xx += x * x;
  for (const double y : Y) yy += y * y;
  const std::int32_t cells = N * M;  // fits: the network's sizes were checked
  error = std::fabs((WholeSum(X) + xx * yy) - cells);
  return true;
}

double TBidirectionalAssociativeMemoryFlatState::Error() {
  // Output by output, each over its in-links in input order: one running
  // sum each, as the objects take them (or any order that gives the same
  // number).
  const auto un = static_cast<std::size_t>(N);
  const auto um = static_cast<std::size_t>(M);
  const std::int32_t cells = N * M;  // fits: the network's sizes were checked
  double s1 = 0.0;
  double s2 = 0.0;
  if (un == 0 || std::memcmp(X.data(), XError.data(), un * sizeof(double)) == 0) {
    // Recall left the presented inputs as they were (always so right after
    // SetInputs): the second sum would repeat the first term for term, and
    // differ from it only where the first is NaN.
    if (ExactInAnyOrder(X)) return std::fabs(WholeSum(X) - cells);
    for (std::size_t j = 0; j < um; ++j) {
      const double y = Y[j];
      for (std::size_t i = 0; i < un; ++i) s1 += W[i * um + j] * X[i] * y;
    }
    if (std::isnan(s1)) return BAMNoMatchError;
    return std::fabs(s1 - cells);
  }
  if (ExactInAnyOrder(X) && ExactInAnyOrder(XError)) {
    s1 = WholeSum(X);
    s2 = WholeSum(XError);
  } else {
    for (std::size_t j = 0; j < um; ++j) {
      const double y = Y[j];
      for (std::size_t i = 0; i < un; ++i) {
        const double w = W[i * um + j];
        s1 += w * X[i] * y;
        s2 += w * XError[i] * y;
      }
    }
  }
  if (s1 != s2) return BAMNoMatchError;
  return std::fabs(s1 - cells);
}

void TBidirectionalAssociativeMemoryFlatState::Pass() {
  const auto un = static_cast<std::size_t>(N);
  const auto um = static_cast<std::size_t>(M);
  double* net = Net.data();
  // Every output from the inputs: net_j = sum over i in order of w(i, j) x_i,
  // taken for all j at once, row by row.
  std::fill(net, net + um, 0.0);
  for (std::size_t i = 0; i < un; ++i) {
    const double x = X[i];
    const double* w = W.data() + i * um;
    for (std::size_t j = 0; j < um; ++j) net[j] += w[j] * x;
  }
  for (std::size_t j = 0; j < um; ++j) {
    PrevY[j] = Y[j];
    Y[j] = YError[j] = Sign(net[j]);
  }
  // Every input from the new outputs: net_i = sum over j in order of
  // w(i, j) y_j, four rows side by side (four independent running sums).
  std::size_t i = 0;
  for (; i + 4 <= un; i += 4) {
    const double* w0 = W.data() + i * um;
    const double* w1 = w0 + um;
    const double* w2 = w1 + um;
    const double* w3 = w2 + um;
    double n0 = 0.0, n1 = 0.0, n2 = 0.0, n3 = 0.0;
    for (std::size_t j = 0; j < um; ++j) {
      const double y = Y[j];
      n0 += w0[j] * y;
      n1 += w1[j] * y;
      n2 += w2[j] * y;
      n3 += w3[j] * y;
    }
    net[i] = n0;
    net[i + 1] = n1;
    net[i + 2] = n2;
    net[i + 3] = n3;
  }
  for (; i < un; ++i) {
    const double* w = W.data() + i * um;
    double sum = 0.0;
    for (std::size_t j = 0; j < um; ++j) sum += w[j] * Y[j];
    net[i] = sum;
  }
  for (std::size_t k = 0; k < un; ++k) {
    PrevX[k] = X[k];
    X[k] = Sign(net[k]);  // Error keeps the presented input
  }
  NodesMoved = true;
  PreviousMoved = true;
}

bool TBidirectionalAssociativeMemoryFlatState::Stable() const {
  return X == PrevX && Y == PrevY;
}

bool TRecallCycle::Repeats(const std::vector<double>& values) {
  if (!Saved.empty() && std::memcmp(Saved.data(), values.data(), values.size() * sizeof(double)) == 0) {
    return true;
  }
  if (Saved.empty() || Steps == Power) {
    Saved = values;
    Power *= 2;
    Steps = 0;
  }
  ++Steps;
  return false;
}

void TBidirectionalAssociativeMemoryFlatState::Recall() {
  TRecallCycle cycle;
  std::vector<double> values;
  const auto repeats = [&] {
    values.assign(X.begin(), X.end());
    values.insert(values.end(), Y.begin(), Y.end());
    return cycle.Repeats(values);
  };
  Pass();
  do {
    Pass();
  } while (!Stable() && !repeats());
  Level = false;
}

void TBidirectionalAssociativeMemoryFlatState::Commit() {
  TBidirectionalAssociativeMemoryNetwork& network = *Network;
  const auto un = static_cast<std::size_t>(N);
  const auto um = static_cast<std::size_t>(M);
  // Only the weights whose bits moved: a pair learned and unlearned again
  // leaves +1/-1 weights as they were, and the link objects untouched.
  // What was written is what the objects hold now: the next commit of a
  // copy kept across tries compares with it. A pair tried and unlearned
  // again mostly leaves every bit as it was: one comparison of the whole
  // block tells. Without a Learn since the capture (a try refused without
  // touching the weights) nothing moved.
  const bool moved = WeightsMoved && !W.empty() &&
                     std::memcmp(W.data(), Captured.data(), W.size() * sizeof(double)) != 0;
  WeightsMoved = false;
  const std::unique_ptr<TCustomNeuroLink>* links = network.Links.data();
  for (std::size_t k = 0; moved && k < W.size(); ++k) {
    if (std::memcmp(&W[k], &Captured[k], sizeof(double)) != 0) {
      links[k]->Weight = Captured[k] = W[k];
    }
  }
  // A learning try leaves every PrevValue as it was; a read (GetError)
  // changes no node.
  for (std::size_t i = 0; NodesMoved && i < un; ++i) {
    auto* node = static_cast<TBidirectionalAssociativeMemoryInputNode*>(network.Nodes[i].get());
    node->Value = X[i];
    node->Error = XError[i];
    if (PreviousMoved) node->PrevValue = PrevX[i];
  }
  for (std::size_t j = 0; NodesMoved && j < um; ++j) {
    auto* node =
        static_cast<TBidirectionalAssociativeMemoryOutputNode*>(network.Nodes[un + j].get());
    node->Value = Y[j];
    node->Error = YError[j];
    if (PreviousMoved) node->PrevValue = PrevY[j];
  }
  NodesMoved = false;
  PreviousMoved = false;
  Level = true;
}

bool TBAMMemberCopies::Capture() {
  if (Depth++ == 0) std::fill(Current.begin(), Current.end(), false);
  return true;
}

void TBAMMemberCopies::Commit() { --Depth; }

TBidirectionalAssociativeMemoryFlatState& TBAMMemberCopies::Copy(std::size_t index) {
  if (Copies.size() <= index) {
    Copies.resize(index + 1);
    Current.resize(index + 1, false);
  }
  if (!Copies[index]) Copies[index] = std::make_unique<TBidirectionalAssociativeMemoryFlatState>();
  return *Copies[index];
}

TBAMCapture TBAMMemberCopies::CaptureFor(std::size_t index, bool fillsBothLayers) const {
  return fillsBothLayers && index < Current.size() && Current[index] ? TBAMCapture::KeepWeights
                                                                      : TBAMCapture::Everything;
}

void TBAMMemberCopies::Tried(std::size_t index) {
  if (index < Current.size()) Current[index] = true;
}

void TBAMMemberCopies::Release() {
  Copies.clear();
  Current.clear();
}

}  // namespace lumivex

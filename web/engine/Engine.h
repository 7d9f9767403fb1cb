// Engine: the playground's one network object, over the library's own calls.
// Holds one network of any kind and its training set, and answers in plain
// vectors and strings; Bindings.cpp turns them into JavaScript values. No
// arithmetic on the network happens here: every number is read from the
// library's objects or returned by its calls.
//
// Failures never cross into JavaScript as C++ exceptions: every operation
// catches them and keeps the message, which LastError() hands out (empty
// after a call that succeeded).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformRandom.h"

namespace lumivex::playground {

/// The kinds, as the page names them.
enum class TKind { None, Backprop, Adaline, Map, Bam, BamSystem };
const char* KindName(TKind kind);

/// What one training call ran: the end (0 converged, 1 limit, 2 stopped),
/// the epochs, and five values an epoch (epoch, error, share correct, rate,
/// radius).
struct TTrainRun {
  std::int32_t End = 0;
  std::int64_t Epochs = 0;
  std::vector<double> Reports;
};

/// Every node: class name, layer, value and error, in the kind's node order.
struct TNodeTable {
  std::vector<std::string> ClassNames;
  std::vector<std::int32_t> Layers;
  std::vector<double> Values;
  std::vector<double> Errors;
};

/// Every link in the library's link order: source and target as indices
/// into the node table, and the weight.
struct TLinkTable {
  std::vector<std::int32_t> Sources;
  std::vector<std::int32_t> Targets;
  std::vector<double> Weights;
};

/// One backpropagation step on one pattern, as the trainer left the objects.
struct TStep {
  bool Passed = false;
  std::vector<double> Values;  ///< every node's value, node order
  std::vector<double> Errors;  ///< every node's error (the error term)
  std::vector<double> WeightsBefore;
  std::vector<double> WeightsAfter;
  std::vector<double> Deltas;  ///< every link's LastDelta
};

/// A pattern set's rows, each set one block of values.
struct TPatternRows {
  std::vector<double> Inputs;
  std::vector<double> Outputs;
  std::int32_t InputWidth = 0;
  std::int32_t OutputWidth = 0;
};

class TEngineNetwork {
 public:
  TEngineNetwork() = default;
  TEngineNetwork(const TEngineNetwork&) = delete;
  TEngineNetwork& operator=(const TEngineNetwork&) = delete;

  /// The message of the latest call that failed; empty after a success.
  const std::string& LastError() const { return Error; }
  TKind Kind() const { return NetKind; }

  // --- Making a network (each replaces what the object held) ---
  /// Weights drawn from a generator seeded with seed, as the library's
  /// constructors draw them (seed: a whole number from 0 to 2^53).
  void MakeBackprop(std::span<const std::int32_t> layers, double rate, double momentum, double seed,
                    bool scaled, double tolerance);
  void MakeAdaline(std::int32_t inputs, double rate, double seed);
  void MakeMap(std::int32_t inputs, std::int32_t rows, std::int32_t columns, double initialRate,
               double finalRate, std::int32_t radius, std::int32_t period, std::int32_t epochs, double seed);
  void MakeBam(std::int32_t inputs, std::int32_t outputs, double seed);
  void MakeBamSystem(std::int32_t inputs, std::int32_t outputs, double seed);
  /// A network file of any kind; name is used in the message of a refusal.
  void Load(std::string_view bytes, const std::string& name);

  /// A pattern file's rows; the object's network is left as it is. Refuses a
  /// file of patterns of different sizes.
  TPatternRows ReadPatterns(std::string_view bytes, const std::string& name);

  // --- Every kind ---
  void SetPatterns(std::span<const double> inputs, std::int32_t inputWidth, std::span<const double> outputs,
                   std::int32_t outputWidth, std::int32_t count);
  std::string PatternBytes();
  TNodeTable Nodes();
  TLinkTable Links();
  void SetWeight(std::int32_t link, double weight);
  std::string Save();
  /// The library's facts of the network, as one JSON object.
  std::string Facts();

  // --- Training by epochs (backpropagation, Adaline, map) ---
  TTrainRun Train(std::int64_t epochs);

  // --- Backpropagation ---
  std::vector<std::int32_t> LayerSizes();
  TStep Step(std::span<const double> inputs, std::span<const double> desired);
  std::vector<double> Forward(std::span<const double> rows, std::int32_t count);
  /// Every node's value for each row, node order (ForwardNodeRows).
  std::vector<double> ForwardNodes(std::span<const double> rows, std::int32_t count);
  /// Mean |desired - output|, patterns correct, share correct.
  std::vector<double> Evaluate(std::span<const double> inputs, std::span<const double> outputs,
                               std::int32_t count);
  void SetRate(double rate);
  void SetMomentum(double momentum);

  // --- Adaline ---
  std::int32_t InputCount();
  std::vector<double> Predict(std::span<const double> rows, std::int32_t count);
  /// Input weights, then the bias weight.
  std::vector<double> AdalineWeights();

  // --- Map ---
  /// Inputs, rows, columns, epoch count.
  std::vector<std::int32_t> MapShape();
  std::int32_t MapEpoch();
  std::vector<double> Codebook();
  std::vector<double> UMatrix();
  std::vector<std::int32_t> Hits();
  std::vector<std::int32_t> Winners(std::span<const double> rows, std::int32_t count);
  double QuantizationError();
  double TopographicError();
  double ScheduledRate(std::int32_t epoch);
  /// The epochs still to come: two values each, the rate and the radius
  /// (PlannedSchedule).
  std::vector<double> MapSchedule();

  // --- BAM network and system ---
  /// Inputs, outputs.
  std::vector<std::int32_t> BamSizes();
  /// Learns every pair of the set. For a system: two values a pair, the
  /// member that kept it and whether it was opened for it (1) or not (0).
  std::vector<std::int32_t> Store();
  /// The settled outputs, then the error, then (system) the answering member.
  std::vector<double> Recall(std::span<const double> cue);
  /// The n + m values of the layers after the cue and after every pass.
  std::vector<double> RecallSteps(std::span<const double> cue);
  std::vector<double> BamWeights();
  std::int32_t MemberCount();
  std::vector<std::int32_t> MemberPairs();

 private:
  template <typename Body>
  auto Guard(Body&& body) -> decltype(body());
  void Reset(TKind kind);
  TCustomNeuroNetwork& Net();
  TBackpropagationNetwork& Backprop();
  TAdalineNetwork& Adaline();
  TSelfOrganizingNetwork& Map();
  TBidirectionalAssociativeMemoryNetwork& Bam();
  TBidirectionalAssociativeMemorySystem& System();
  TNeuroPatterns& Patterns();
  /// Every node the kind's node table lists, in order.
  std::vector<TCustomNeuroNode*> NodeList();
  std::vector<std::int32_t> NodeLayers();

  TKind NetKind = TKind::None;
  std::unique_ptr<TCustomNeuroNetwork> Network;
  std::unique_ptr<TNeuroPatterns> TrainingSet;
  /// Draws for a BAM system's new members, after the starting seed.
  std::unique_ptr<TRandomGenerator> Generator;
  /// Epochs trained so far, over every Train call (the reports count on).
  std::int64_t EpochsDone = 0;
  /// A system's pairs per member, as stored through this object; -1 for a
  /// member loaded from a file, whose count the file does not hold.
  std::vector<std::int32_t> PairsPerMember;
  std::string Error;
};

}  // namespace lumivex::playground

/// \file
/// NeuroBAM: Kosko's bidirectional associative memory. A BAM network stores
/// pairs of vectors (normally of +1/-1 components) as the running sum of
/// their outer products in one weight matrix and recalls by updating its two
/// layers in turn until neither changes. A BAM system spreads pairs over
/// several BAM networks of one size and lets the best-matching one answer.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// The network's constructor sets the two layer sizes, NodeCount and
/// LinkCount, then calls BuildTopology (input nodes, output nodes, then
/// each link made and connected in Links order).
///
/// Train checks every pair first, then for each pair calls the network's
/// 1. SetInputs: SetValue of every input and output node;
/// 2. Learn: Learn of every output node in index order (per in-link the
///    source's GetValue, the node's GetValue, the link's AdjustWeight).
///
/// Recall (RecallVector does the same) calls
/// 1. SetInputValue of every input node (or SetInputs with a pattern);
/// 2. Compute: GatherInputs, then passes over every node from the last
///    index to the first, each node's Compute calling SetPrevValue with its
///    value and setting a new one from the other layer's weighted values
///    through Transfer, until a pass (the second or later) leaves every
///    node's GetValue equal to its GetPrevValue;
/// 3. GetOutputValue of every output node, then GetError (per link
///    WeightedSourceValue and WeightedSourceError, per output node GetValue).
///
/// The network's Learn, Train, Compute and GetError run on flat arrays,
/// with the same bits, only when every object is the library's own class;
/// a subclass of a node, link or the network gets exactly the calls above.
///
/// The system's Learn tries its networks in order: for each, SetInputs,
/// Learn, GetError, and Unlearn unless the error is 0; when none keeps the
/// pair, a new network learns it. Its Compute calls, for every network,
/// SetInputs, Compute and GetError, and keeps the one with the smallest
/// error. No BAM training calls EpochDone or OnEpoch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroPattern.h"

namespace lumivex {

class TBidirectionalAssociativeMemoryFlatState;
class TBAMMemberCopies;

/// The "no match" recall error of a BAM network (and a system's BestError
/// before any network answered).
inline constexpr double BAMNoMatchError = 2147483647.0;

/// A node of the output layer. Every write goes through SetValue, which sets
/// Error and Value alike; PrevValue is the Value before the latest Compute.
class TBidirectionalAssociativeMemoryOutputNode : public TAdalineNode {
 public:
  TBidirectionalAssociativeMemoryOutputNode() = default;
  const char* ClassName() const override { return "TBidirectionalAssociativeMemoryOutputNode"; }

  /// Record: the node record, then PrevValue.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// Sets both Error and Value.
  void SetValue(double v) override;
  /// Forward step: Value := sign of the weighted input-layer values (0 gives +1).
  void Compute() override;
  /// Hebbian step: every in-link moves by source value x this node's value.
  void Learn() override;

  /// The value before the latest Compute, as the settling test reads it.
  virtual double GetPrevValue() { return PrevValue; }
  /// Compute stores the value it replaces through here.
  virtual void SetPrevValue(double v) { PrevValue = v; }

  /// The value before the latest Compute.
  double PrevValue = 0.0;
};

/// A node of the input layer. Error keeps the value last presented with
/// SetValue; Compute changes Value only.
class TBidirectionalAssociativeMemoryInputNode : public TBidirectionalAssociativeMemoryOutputNode {
 public:
  TBidirectionalAssociativeMemoryInputNode() = default;
  const char* ClassName() const override { return "TBidirectionalAssociativeMemoryInputNode"; }

  /// Backward step: Value := sign of the weighted output-layer values.
  void Compute() override;
  /// Input nodes do not learn.
  void Learn() override;
};

/// A link of the weight matrix. It starts at weight 0 (after the Adaline
/// link's random draw, which it still consumes, from random: by default the
/// process generator).
class TBidirectionalAssociativeMemoryLink : public TAdalineLink {
 public:
  /// Weight 0, after one draw from random.
  explicit TBidirectionalAssociativeMemoryLink(TRandomSource random = {}) : TAdalineLink(random) {
    SetWeight(0.0);
  }
  const char* ClassName() const override { return "TBidirectionalAssociativeMemoryLink"; }
};

/// Kosko's bidirectional associative memory: one weight matrix between an
/// input and an output layer.
///
/// Nodes: the n input nodes, then the m output nodes (output j is
/// Nodes[n + j]); no bias node. Links[i x m + j] joins input i to output j,
/// so the weight matrix is read row by row. Weights start at 0.
///
/// When the network, its nodes and its links are exactly the library's
/// classes, joined as BuildTopology joins them (FlatPathApplies), Learn,
/// Train, Compute and GetError run on flat arrays (NeuroBAMFlat.h): each
/// copies the objects in and writes what it changed back before it returns,
/// with the same bits as the virtual calls, which every other network takes.
class TBidirectionalAssociativeMemoryNetwork : public TAdalineNetwork {
 public:
  /// Empty: no nodes, sizes 0. For loading (CreateFromFile, a system's load).
  TBidirectionalAssociativeMemoryNetwork();
  ~TBidirectionalAssociativeMemoryNetwork() override;
  /// n inputs and m outputs. Raises ENeuroException "BAM layer sizes must
  /// not be negative, and their node and link counts must fit 32 bits." for
  /// a negative size or sizes whose node or link count does not fit a 32-bit
  /// count. Each link takes one draw from random (by default the process
  /// generator), in link order, before its weight becomes 0.
  TBidirectionalAssociativeMemoryNetwork(std::int32_t inputCount, std::int32_t outputCount,
                                         TRandomSource random = {});
  const char* ClassName() const override { return "TBidirectionalAssociativeMemoryNetwork"; }

  /// A BAM network read from a file written by SaveToFile.
  static std::unique_ptr<TBidirectionalAssociativeMemoryNetwork> CreateFromFile(
      const std::string& name) {
    return CreateNetworkFromFile<TBidirectionalAssociativeMemoryNetwork>(name);
  }

  /// Record: InputLayerSize, OutputLayerSize, then the Adaline network record
  /// (kind 3, n + m node records of 28 bytes, n x m link records, the unused
  /// learning rate). Loading refuses counts that disagree with the sizes, and
  /// weights on which recall could never settle (a node whose weights' sum
  /// of magnitudes is not a finite number), with "Cannot load data. Invalid
  /// format."; a load that fails leaves the network as it was.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// The recall error of the current state: 2147483647 when recall changed
  /// an input node, otherwise |sum of x_i w_ij y_j - n x m|.
  double GetError() override;
  /// Recall from the input layer: passes over every node, last index first,
  /// until a pass (the second or later) changes no node.
  void Compute() override;
  /// Every output node learns the pair the two layers hold.
  void Learn() override;
  /// Builds the n input nodes, the m output nodes and the n x m links,
  /// every weight 0.
  void BuildTopology() override;
  /// Input k := source value of the network's own in-link k, through
  /// SetInputValue.
  void GatherInputs() override;
  /// Kind 3: a BAM network.
  std::uint8_t NetworkKind() const override { return 3; }
  /// InputLayerSize.
  std::int32_t InputCount() const override { return InputLayerSize; }
  /// OutputLayerSize.
  std::int32_t OutputCount() const override { return OutputLayerSize; }
  /// Nodes[n + index]; raises "OutputNode index out of bounds." outside 0..m-1.
  TCustomNeuroNode* OutputNode(std::int32_t index) override;
  /// SetInputs then Learn for every pattern, in order; nothing for null.
  /// Raises ENeuroException, before anything changes, when a pattern's input
  /// or output count is not InputCount or OutputCount, or a value is not a
  /// finite number.
  void Train(TNeuroPatterns* patterns) override;
  /// Inputs into the input layer, outputs into the output layer, through
  /// SetValue. A pattern larger than a layer raises ENeuroException
  /// ("Pattern has more inputs than the network has input nodes." or "...
  /// more outputs than the network has output nodes.") and changes nothing.
  void SetInputs(TNeuroPattern* pattern) override;

  /// Value of output node index; raises ENeuroException "GetOutputValue
  /// index out of bounds." outside 0..m-1.
  virtual double GetOutputValue(std::int32_t index);
  /// Presents value on input node index (SetValue); raises ENeuroException
  /// "SetInputValue index out of bounds." outside 0..n-1.
  virtual void SetInputValue(std::int32_t index, double value);

  /// Recall of inputs (InputCount values) pass by pass, for watching it
  /// settle: presents them as RecallVector does (SetInputValue, then
  /// GatherInputs), then runs Compute's passes through the node objects,
  /// which give Compute's bits on either path. Returns NodeCount values (the
  /// input layer, then the output layer) as presented, then again after
  /// every pass, the settled state last; the network ends as RecallVector
  /// leaves it. Raises ENeuroException, changing nothing, when inputs does
  /// not hold InputCount values, and for a BAM system ("A BAM system
  /// recalls through its networks: ask one of them for the passes.").
  std::vector<double> RecallPasses(std::span<const double> inputs);
  /// Undoes the latest Learn of the pair the input nodes still hold: negates
  /// the output layer and learns again. The output nodes keep the negation.
  void Unlearn();

  /// Whether Learn, Train, Compute and GetError run on flat arrays. Reads
  /// only.
  bool FlatPathApplies() const;

  /// Bytes of the record of an n x m network (valid sizes only).
  static std::int64_t RecordSize(std::int32_t inputCount, std::int32_t outputCount);

  /// n, the size of the input layer.
  std::int32_t InputLayerSize = 0;
  /// m, the size of the output layer.
  std::int32_t OutputLayerSize = 0;

 protected:
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;
  /// Whether n x m can be built: both sizes >= 0 and n + m, n x m within 32 bits.
  static bool ValidLayerSizes(std::int32_t inputCount, std::int32_t outputCount);

 protected:
  /// For a system's load: the rest of member's record once its two sizes
  /// have been read, as member's own LoadFromStream reads it.
  static void LoadMemberAfterSizes(TBidirectionalAssociativeMemoryNetwork& member, TStream& stream,
                                   std::int32_t inputCount, std::int32_t outputCount);

 private:
  /// The rest of the record once its two sizes have been read.
  void LoadAfterSizes(TStream& stream, std::int32_t inputCount, std::int32_t outputCount);
  TBidirectionalAssociativeMemoryOutputNode* LayerNode(std::int32_t index) const;
  /// Compute's passes on the objects; appends every node's value after
  /// each pass to passes when given.
  void RecallThroughObjects(std::vector<double>* passes);
  /// The network's flat copy (made on first use).
  TBidirectionalAssociativeMemoryFlatState& FlatCopy();
  std::unique_ptr<TBidirectionalAssociativeMemoryFlatState> Flat;
};

/// Several BAM networks of n inputs and m outputs. A pair is kept by the first
/// network whose recall error after learning it is 0 (the others unlearn it),
/// or by a new network; a query is recalled by every network and the one with
/// the smallest error answers, ties going to the later network. The system
/// has no nodes or links of its own; it owns its networks and WorkPattern.
class TBidirectionalAssociativeMemorySystem : public TBidirectionalAssociativeMemoryNetwork {
 public:
  /// Empty, sizes 0. For loading (CreateFromFile).
  TBidirectionalAssociativeMemorySystem();
  /// No network yet; WorkPattern of n inputs and m outputs. Raises like the
  /// network constructor for sizes that cannot be built.
  TBidirectionalAssociativeMemorySystem(std::int32_t inputCount, std::int32_t outputCount);
  ~TBidirectionalAssociativeMemorySystem() override;
  const char* ClassName() const override { return "TBidirectionalAssociativeMemorySystem"; }

  /// A BAM system read from a file written by SaveToFile.
  static std::unique_ptr<TBidirectionalAssociativeMemorySystem> CreateFromFile(
      const std::string& name) {
    return CreateNetworkFromFile<TBidirectionalAssociativeMemorySystem>(name);
  }

  /// Record: the BAM network record of the system itself (kind 4, no nodes,
  /// no links), NetworkCount, then each network's whole record. Loading
  /// checks every count and size against the bytes left and against each
  /// other before building, and replaces the system's networks only once all
  /// of them were read: a bad record raises "Cannot load data. Invalid
  /// format." or "Stream read error" and leaves the system as it was. A load
  /// clears BestNetwork.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// BestError.
  double GetError() override;
  /// Recalls WorkPattern with every network; sets BestError and BestNetwork.
  /// Reads every member's objects as they are now.
  void Compute() override;
  /// Stores the pair WorkPattern holds in one network. Reads every member's
  /// objects as they are now, except within Train, where nothing but the
  /// call itself can have changed them since the previous pair.
  void Learn() override;
  /// The network's Train, with each member's flat copy kept from one pair
  /// to the next within the call (see Learn).
  void Train(TNeuroPatterns* patterns) override;
  /// Learn and Train with every new network's links drawing from random in
  /// place of the process generator (what they draw only moves the
  /// generator: a new network's weights start at 0).
  ///@{
  void Learn(TRandomSource random);
  void Train(TNeuroPatterns* patterns, TRandomSource random);
  ///@}
  /// Frees every network: no networks, no BestNetwork, BestError 2147483647.
  void BuildTopology() override;
  /// Kind 4: a BAM system.
  std::uint8_t NetworkKind() const override { return 4; }
  /// A system has no nodes: both raise ENeuroException for every index
  /// ("A BAM system has no nodes of its own.", or the out-of-bounds message
  /// outside the sizes).
  TCustomNeuroNode* InputNode(std::int32_t index) override;
  TCustomNeuroNode* OutputNode(std::int32_t index) override;
  /// Copies the pattern into WorkPattern; a pattern larger than n or m
  /// raises ENeuroException and changes nothing.
  void SetInputs(TNeuroPattern* pattern) override;
  /// Output index of BestNetwork. Raises ENeuroException outside 0..m-1 and,
  /// when no Compute has chosen a network yet, "No network of the BAM
  /// system has answered yet: call Compute first."
  double GetOutputValue(std::int32_t index) override;
  /// Input index of WorkPattern; raises ENeuroException outside 0..n-1. The
  /// inherited GatherInputs goes through it, so in-links feed WorkPattern.
  void SetInputValue(std::int32_t index, double value) override;

  /// The number of networks in Networks.
  std::int32_t NetworkCount = 0;
  /// The member networks, owned, in the order they were made.
  std::vector<std::unique_ptr<TBidirectionalAssociativeMemoryNetwork>> Networks;
  /// The recall error of BestNetwork after the latest Compute.
  double BestError = BAMNoMatchError;
  /// The pair to learn or the query to recall: n x m values once used; null
  /// in the empty object made for loading, until the load makes it.
  std::unique_ptr<TNeuroPattern> WorkPattern;
  /// The network chosen by the latest Compute; not owned, null until then.
  TBidirectionalAssociativeMemoryNetwork* BestNetwork = nullptr;
  /// The index in Networks of the network that kept the pair of the latest
  /// Learn (a new one is the last); -1 before any Learn and after a load.
  std::int32_t LastKeeper = -1;

 private:
  /// WorkPattern, grown to the system's sizes when it is smaller (a loaded
  /// system without members gets it only at first use), or to at least
  /// inputs x outputs values. Growing keeps the values presented so far.
  TNeuroPattern* Work();
  TNeuroPattern* Work(std::int32_t inputs, std::int32_t outputs);
  /// The members' flat copies, kept from one try to the next within one
  /// call (NeuroBAMFlat.h); made on first use.
  TBAMMemberCopies& MemberCopies();
  std::unique_ptr<TBAMMemberCopies> Copies;
  /// Where a new network's links draw from; set by Learn(random) and
  /// Train(patterns, random) for their call alone.
  TRandomSource MemberRandom;
};

// --- Recall of one vector ---

/// What a BAM network or system recalls for one input vector.
struct TBAMRecall {
  /// The output layer after recall (OutputCount values).
  std::vector<double> Outputs;
  /// GetError after recall: 0 for a stored pair recalled whole, 2147483647
  /// (BAMNoMatchError) when recall changed the input layer.
  double Error = BAMNoMatchError;
};

/// Recalls inputs (InputCount values) with a network or a system: exactly
/// what presenting each value with SetInputValue, then Compute, then
/// GetOutputValue for every output and GetError give, which is also what
/// SetInputs with a pattern of these inputs (and any outputs) gives. It
/// changes the network as that sequence does: the input layer (a system's
/// WorkPattern inputs) holds the values, every node the settled recall, a
/// system's BestNetwork and BestError this recall's. A network with in-links
/// of its own takes its inputs from them, as Compute does. Raises
/// ENeuroException, changing nothing, when inputs does not hold InputCount
/// values or a system holds no network yet.
TBAMRecall RecallVector(TBidirectionalAssociativeMemoryNetwork& network,
                        std::span<const double> inputs);

}  // namespace lumivex

/// \file
/// NeuroSON: Kohonen's self-organizing map. Input nodes fully connected to a
/// rectangular grid of map nodes; the map node nearest (Euclidean) to the
/// input wins, and training pulls the winner and a square neighbourhood
/// around it towards the input, with a linearly falling learning rate and a
/// radius that shrinks by one every NeighborhoodPeriod epochs.
///
/// The input side (input nodes, SetInputs, the framing of the file record)
/// comes from TAdalineNetwork; the Adaline output node does not exist here.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// The constructor sets the schedule and the shape, then calls
/// BuildTopology: the input nodes, then for each map node in row-major
/// order the node and its links (one per input, in input order), each link
/// connected as it is made.
///
/// Train (TrainBounded) checks the schedule and the patterns first, then
/// runs EpochCount epochs. In each epoch, for every pattern in order, it
/// calls the network's
/// 1. SetInputs: SetValue of each input node;
/// 2. Compute: GatherInputs, then for every map node in row-major order its
///    Compute (per in-link the source's GetValue and GetWeight, then
///    SetValue) and its GetValue, to find the winner;
/// 3. Learn: for each map node within the radius of the winner,
///    SetLearningRate, then its Learn (per in-link the source's GetValue,
///    GetWeight, GetLearningRate and AdjustWeight).
///
/// After the epoch it calls the network's EpochDone, then OnEpoch when set.
/// Every one of these calls is virtual: a subclass of the network, a node
/// or a link that overrides one sends training down this path; the flat
/// arrays, with the same bits, serve only the library's own classes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroCustom.h"
#include "NeuroPattern.h"

namespace lumivex {

class TSelfOrganizingFlatState;

/// The map node nearest to an input vector, and how near it is.
struct TMapWinner {
  /// The winner's row in the grid.
  std::int32_t Row = 0;
  /// The winner's column in the grid.
  std::int32_t Column = 0;
  /// Euclidean (not squared): the Value Compute leaves in the node.
  double Distance = 0.0;
};

/// A map node. The weights of its in-links (one per input, in input order)
/// are its weight vector; after Compute its Value is its distance to the
/// current input. Record: the plain node record (LearningRate is not stored).
class TSelfOrganizingNode : public TCustomNeuroNode {
 public:
  TSelfOrganizingNode() = default;
  const char* ClassName() const override { return "TSelfOrganizingNode"; }

  /// Value := sqrt(sum over the in-links of (source value - weight)^2).
  void Compute() override;
  /// Every weight moves by LearningRate x (source value - weight).
  void Learn() override;
  /// One line: " %g  " per in-link weight, then a line end.
  void Describe(TStream& stream) override;

  /// The rate Learn reads, once per in-link.
  virtual double GetLearningRate() { return LearningRate; }
  /// The network sets the rate through here before every Learn.
  virtual void SetLearningRate(double rate) { LearningRate = rate; }

  /// Set by the network before every Learn.
  double LearningRate = 0.0;
};

/// The link from an input node to a map node: a weight in [0, 1). Its
/// construction draws twice from the generator (the Adaline link's draw in
/// [-1, 1), then its own).
class TSelfOrganizingLink : public TAdalineLink {
 public:
  /// Both draws from random (by default the process generator).
  explicit TSelfOrganizingLink(TRandomSource random = {});
  const char* ClassName() const override { return "TSelfOrganizingLink"; }
};

/// The map nodes, owned row by row: Grid[r][c] is the node at row r, column
/// c (neither index is checked; GridNode is the checked form). Stored as one
/// row-major array underneath, which Cells() exposes for visiting every node.
class TSelfOrganizingGrid {
 public:
  /// One row of the grid: Columns node references.
  class TRow {
   public:
    /// The node at column, owned by the grid; the index is not checked.
    TSelfOrganizingNode* operator[](std::int32_t column) const {
      return First[static_cast<std::size_t>(column)].get();
    }
    /// The number of columns.
    std::int32_t size() const { return Count; }

   private:
    friend class TSelfOrganizingGrid;
    TRow(const std::unique_ptr<TSelfOrganizingNode>* first, std::int32_t count)
        : First(first), Count(count) {}
    const std::unique_ptr<TSelfOrganizingNode>* First;
    std::int32_t Count;
  };

  /// Row row of the grid, valid while the grid keeps its shape; the index
  /// is not checked.
  TRow operator[](std::int32_t row) const {
    return TRow(Nodes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(ColumnCount),
                ColumnCount);
  }
  /// The number of rows.
  std::int32_t size() const { return RowCount; }
  /// Whether the grid holds no node (one of its dimensions is 0).
  bool empty() const { return Nodes.empty(); }
  /// Every node, row by row.
  ///@{
  const TNeuroObjectArray<TSelfOrganizingNode>& Cells() const { return Nodes; }
  TNeuroObjectArray<TSelfOrganizingNode>& Cells() { return Nodes; }
  ///@}

  /// Rows x Columns empty entries (any earlier nodes are freed).
  void Allocate(std::int32_t rows, std::int32_t columns);
  /// Frees every node; the grid becomes 0 x 0.
  void Free();

 private:
  TNeuroObjectArray<TSelfOrganizingNode> Nodes;
  std::int32_t RowCount = 0;
  std::int32_t ColumnCount = 0;
};

/// Kohonen's self-organizing map: input nodes fully connected to a grid of
/// map nodes.
///
/// Nodes holds only the NodeCount input nodes; the Rows x Columns map nodes
/// live in Grid, row by row. Links holds every link, ordered by (row, column,
/// input): LinkCount = NodeCount x Rows x Columns. OutputCount is 0 and
/// OutputNode returns null. The result of Compute is (WinnerRow,
/// WinnerColumn).
class TSelfOrganizingNetwork : public TAdalineNetwork {
 public:
  /// Empty: no nodes, no map, every field 0 (used by CreateFromFile).
  TSelfOrganizingNetwork();
  /// Builds the map with random weights in [0, 1), drawn from random (by
  /// default the process generator) in link order. Raises ENeuroException
  /// "Self-organizing map shape must be non-negative and hold at most
  /// 2147483647 links." for a negative input count, row count or column
  /// count, and for shapes whose link or map node count does not fit in 32
  /// bits. The schedule starts at initialLearningRate and
  /// initialNeighborhood; it is not checked until training.
  TSelfOrganizingNetwork(std::int32_t inputCount, std::int32_t rows, std::int32_t columns,
                         double initialLearningRate, double finalLearningRate,
                         std::int32_t initialNeighborhood, std::int32_t neighborhoodPeriod,
                         std::int32_t epochCount, TRandomSource random = {});
  ~TSelfOrganizingNetwork() override;
  const char* ClassName() const override { return "TSelfOrganizingNetwork"; }

  /// A network read from a file written by SaveToFile: parameters, topology,
  /// weights and identifiers from the file; Epoch, Neighborhood and
  /// CurrentLearningRate 0, winner (0, 0).
  ///@{
  static std::unique_ptr<TSelfOrganizingNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TSelfOrganizingNetwork>(name);
  }
  static std::unique_ptr<TSelfOrganizingNetwork> CreateFromStream(TStream& stream) {
    return CreateNetworkFromStream<TSelfOrganizingNetwork>(stream);
  }
  ///@}

  /// Advances the schedule by one epoch (the argument is ignored): Epoch + 1,
  /// the rate on its line from InitialLearningRate to FinalLearningRate
  /// (ScheduledLearningRate), and
  /// one step less radius whenever (Epoch + 1) is a multiple of
  /// NeighborhoodPeriod. Raises ENeuroException, changing nothing, when
  /// EpochCount or NeighborhoodPeriod is below 1.
  void EpochDone(std::int32_t n) override;
  /// Record: InitialLearningRate, FinalLearningRate, InitialNeighborhood,
  /// NeighborhoodPeriod, EpochCount, Rows, Columns (36 bytes), the Adaline
  /// network record (kind 2, input nodes, links, LearningRate), then one node
  /// record per map node, row by row. Loading refuses shapes the bytes left
  /// cannot hold; a load that fails leaves the network as it was.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// A map has no error term: always 0.
  double GetError() override { return 0.0; }
  /// Ignored.
  void SetError(double) override {}
  /// Finds the winner: the map node with the smallest distance, the first in
  /// row-major order on a tie. The network's own Value is left alone.
  void Compute() override;
  /// Every map node within Neighborhood rows and columns of the last winner
  /// (clipped to the grid) learns with CurrentLearningRate.
  void Learn() override;
  /// For each map node: its row and column ("%d %d "), its weight line, and
  /// an empty line. The input nodes are not described.
  void Describe(TStream& stream) override;
  /// Frees what the network held and builds NodeCount input nodes, then
  /// for each map node in row-major order the node and its links (two
  /// random draws per link). Raises ENeuroException, as the constructor
  /// does, for a shape it cannot build; a failure leaves no map.
  void BuildTopology() override;
  /// Kind 2: a self-organizing map.
  std::uint8_t NetworkKind() const override { return 2; }
  /// NodeCount: every node in Nodes is an input node.
  std::int32_t InputCount() const override { return NodeCount; }
  /// 0: a map has no output nodes.
  std::int32_t OutputCount() const override { return 0; }
  /// The map has no output nodes: null for every index.
  TCustomNeuroNode* OutputNode(std::int32_t) override { return nullptr; }
  /// EpochCount epochs of SetInputs, Compute and Learn for every pattern in
  /// order, each followed by EpochDone. Nothing happens without a set; an
  /// EpochCount below 1 runs no epoch. A NeighborhoodPeriod below 1, or a
  /// pattern value that is not a finite number, raises ENeuroException
  /// before any weight moves.
  ///
  /// When FlatPathApplies, the loop runs on flat arrays (NeuroSONFlat.h) and
  /// the objects are brought up to date when Train returns: the same bits as
  /// the virtual calls give. The check runs afresh at every call, so changes
  /// made to the objects between calls always count.
  void Train(TNeuroPatterns* patterns) override;
  /// Train, running at most maxEpochs (0: no bound) of its EpochCount epochs
  /// and calling OnEpoch after each one's EpochDone when it is set, with the
  /// rate and radius the epoch used and the mean distance from each input to
  /// its winner; the objects are up to date when it is called, and what it
  /// changes counts. Converged: every one of the EpochCount epochs ran (a
  /// later call would run them all again); Limit: maxEpochs ran first;
  /// Stopped: the observer asked to stop before the last epoch. Raises as
  /// Train does.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs) override;
  /// The same with an observer for this call alone (TAdalineNetwork's).
  using TAdalineNetwork::TrainBounded;
  /// Whether Train runs on flat arrays: the network, its input nodes, map
  /// nodes and links are exactly the library's classes, joined as
  /// BuildTopology joins them.
  bool FlatPathApplies() const;

  /// The rate after `epoch` of `epochCount` epochs on the line from `initial`
  /// to `final`: the exact value rounded to the nearest double once, the same
  /// on every machine, so that after the last epoch it is `final` itself
  /// (0.01, not 0.010000000000000009, at the end of 1000 epochs from 0.7).
  /// Not clamped.
  static double ScheduledLearningRate(double initial, double final, std::int32_t epoch,
                                      std::int32_t epochCount);

  /// One epoch of the schedule: the rate and radius its updates use.
  struct TScheduleStep {
    /// The rate the epoch's updates use (CurrentLearningRate during it).
    double LearningRate = 0.0;
    /// The radius the epoch's updates use (Neighborhood during it).
    std::int32_t Radius = 0;
  };
  /// The epochs still to come of the EpochCount, from the map as it stands
  /// (Epoch, CurrentLearningRate, Neighborhood), each with the rate and
  /// radius Train will use, advanced as EpochDone advances them: EpochCount
  /// - Epoch steps, none once Epoch has reached EpochCount. Changes
  /// nothing. Raises as EpochDone does for a schedule it cannot advance.
  std::vector<TScheduleStep> PlannedSchedule() const;

  /// The map node at (row, column); raises ERangeError outside the grid.
  TSelfOrganizingNode* GridNode(std::int32_t row, std::int32_t column) const;

  /// \name Queries that change nothing
  /// None changes the map or keeps anything between calls, so several
  /// threads may run them over one map at once while no thread changes it.
  /// They read the weights from the link fields, so each raises
  /// ENeuroException unless the map is built of exactly the library's
  /// classes, joined as BuildTopology joins them (FlatPathApplies), and
  /// holds only finite weights. The distance of an input vector x to a map
  /// node is Compute's: sqrt of the sum over the inputs k, in order, of
  /// (x[k] - weight k)^2, in doubles.
  ///@{

  /// The winner for inputs (InputCount finite values): the map node at the
  /// smallest distance, the first in row-major order on a tie, as Compute
  /// picks it after SetInputs with these values. (Unlike Compute, which
  /// keeps its previous winner when no distance is below 2147483647, this
  /// is always the nearest node.) Raises ENeuroException for another number
  /// of values, a value that is not finite, or a map without nodes.
  TMapWinner FindWinner(std::span<const double> inputs) const;
  /// FindWinner for many rows at once: inputs holds the rows' InputCount
  /// values one row after another, winners receives one winner a row, the
  /// same as FindWinner row by row, with the map's weights read once for
  /// the call. Raises as FindWinner (winners untouched), and unless inputs
  /// holds exactly winners.size() rows.
  void FindWinners(std::span<const double> inputs, std::span<TMapWinner> winners) const;
  /// The mean over the patterns, in order, of each pattern's distance to its
  /// winner: (sum of the distances) / Count. Every pattern must hold
  /// InputCount finite input values (the desired outputs are not read), the
  /// set at least one pattern, and the map a node; else ENeuroException.
  double QuantizationError(const TNeuroPatterns& patterns) const;
  /// The share (0 to 1) of the patterns whose winner and second-best node
  /// are not neighbours on the grid, neighbours being the 8 cells around a
  /// cell (rows and columns both at most 1 apart). The second-best node is
  /// the first in row-major order at the smallest distance among the nodes
  /// other than the winner; a map of one node has none and counts no
  /// pattern. Raises like QuantizationError.
  double TopographicError(const TNeuroPatterns& patterns) const;
  /// Rows x Columns values, row by row: for each map node, the mean distance
  /// from its weights to those of its 4 neighbours on the grid (the nodes
  /// above, below, left and right of it that exist, summed in that order);
  /// 0 for a node without any (a 1 x 1 map). Empty for a map without nodes.
  std::vector<double> UMatrix() const;
  /// Rows x Columns counts, row by row: for each map node, the patterns it
  /// wins (FindWinner's winner). Raises like QuantizationError.
  std::vector<std::int32_t> HitCounts(const TNeuroPatterns& patterns) const;
  /// Rows x Columns classes, row by row: for each map node, the class of
  /// most of the patterns it wins, the lowest class among equals; -1 for a
  /// node that wins no pattern of a known class. classes holds each
  /// pattern's class in pattern order, 0 or more, or -1 for a pattern of no
  /// known class, which votes for none. Raises like QuantizationError, and
  /// ENeuroException unless classes holds one class of -1 or more for each
  /// pattern.
  std::vector<std::int32_t> NodeClasses(const TNeuroPatterns& patterns,
                                        std::span<const std::int32_t> classes) const;
  ///@}

  /// The grid's number of rows.
  std::int32_t Rows = 0;
  /// The grid's number of columns.
  std::int32_t Columns = 0;
  /// The learning rate of the first epoch.
  double InitialLearningRate = 0.0;
  /// The learning rate the schedule reaches after EpochCount epochs.
  double FinalLearningRate = 0.0;
  /// The radius of the first epochs.
  std::int32_t InitialNeighborhood = 0;
  /// Epochs between two steps of the radius.
  std::int32_t NeighborhoodPeriod = 0;
  /// The current radius, in rows and columns around the winner.
  std::int32_t Neighborhood = 0;
  /// The epochs Train runs.
  std::int32_t EpochCount = 0;
  /// Epochs done so far (EpochDone counts them).
  std::int32_t Epoch = 0;
  /// The rate Learn gives the map nodes.
  double CurrentLearningRate = 0.0;
  /// The winner of the latest Compute.
  ///@{
  std::int32_t WinnerRow = 0;
  std::int32_t WinnerColumn = 0;
  ///@}
  /// The map nodes, owned by the network: Grid[r][c].
  TSelfOrganizingGrid Grid;

 protected:
  /// The stored LinkCount must be the one BuildTopology makes from the input
  /// count and the grid already read.
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;

 private:
  /// Raises ENeuroException when EpochDone could not advance the schedule.
  void CheckSchedule() const;
  /// EpochDone's step of the schedule, on the given epoch, rate and radius.
  void AdvanceSchedule(std::int32_t& epoch, double& rate, std::int32_t& radius) const;
  /// Frees the map nodes, links and input nodes, links first.
  void FreeTopology();
  /// One epoch's presentations through the virtual calls; returns the sum
  /// of the winners' distances when `distances`, else 0.
  double PresentThroughObjects(TNeuroPatterns& patterns, bool distances);

  /// The flat copy Train works on; made at the first Train that can use it.
  std::unique_ptr<TSelfOrganizingFlatState> Flat;
};

}  // namespace lumivex

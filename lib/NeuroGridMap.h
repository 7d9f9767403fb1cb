/// \file
/// NeuroGridMap: a self-organizing map for practitioners (after Kohonen):
/// rectangular or hexagonal grids, planar or toroidal; bubble, Gaussian,
/// cut Gaussian and Mexican-hat neighbourhoods; online or batch training
/// with linear, exponential or inverse-time schedules; random, sampled or
/// principal-component starting weights; missing values; the queries map
/// users read (errors, U-matrix, planes, hits, labels).
///
/// It stands beside TSelfOrganizingNetwork (NeuroSON.h), which it does not
/// change; it reuses that module's TMapWinner. The flat, threaded training
/// lives in NeuroGridMapFlat (not part of the public interface).
///
/// \par Grid geometry
/// Node index i = row x Columns + column. Rectangular: a node's neighbours
/// are the 8 cells around it, and the grid distance between two nodes is
/// max(|row gap|, |column gap|). Hexagonal, the "odd-r" layout: odd rows sit
/// half a cell to the right, each node has 6 neighbours, and the grid
/// distance is the number of steps between neighbours. On a torus the gaps
/// wrap around (the shortest way); a toroidal hexagonal grid needs an even
/// number of rows. Counted in steps (the default), grid distances are whole
/// numbers in both geometries; TMapGridDistance::Centres measures between
/// the cells' centres instead.
///
/// \par Distances and missing values
/// The distance of a row x to node j is the sum over the inputs k, in input
/// order, of (x[k] - w[j][k])^2 in doubles, leaving out every k where x[k]
/// is NaN (kohonen's rule; not rescaled). The winner is the node of the
/// smallest such sum, the first in node order on a tie; TMapWinner's
/// Distance is the square root of that sum. A NaN input is also left out of
/// every weight update. A row whose inputs are all NaN, or that holds an
/// infinity, is refused (ENeuroException) before anything changes.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// The constructor calls BuildTopology: NodeCount input nodes, then per map
/// node in index order the node and its links (one per input, in input
/// order, each drawing one weight in [0, 1) from the constructor's
/// generator). Training calls per row the network's SetInputs (SetValue of
/// each input node), then every map node's Compute (the squared distance,
/// through each in-link's Source->GetValue and GetWeight), and reads
/// GetValue to find the winner; then online, for each node in index order,
/// SetLearningRate(rate x factor) and, where that is not 0, Learn (per
/// in-link AdjustWeight); batch, after all rows, per node and in-link
/// SetWeight with the neighbourhood-weighted mean. When the network,
/// its nodes and links are exactly the library's classes joined as
/// BuildTopology joins them, training runs on flat arrays instead, with the
/// same bits, and the objects are up to date when the call (or an
/// observer) sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "NeuroCustom.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"

namespace lumivex {

class TGridMapFlatState;

/// How the map nodes sit on the grid (see the file comment).
enum class TGridTopology : std::uint8_t { Rectangular, Hexagonal };

/// How the grid distance between two nodes is measured:
/// - Steps: the whole number of steps (see the file comment);
/// - Centres: the Euclidean distance between the nodes' drawing positions
///   (NodeCentre; on a torus the shortest over the wrapped copies), as R's
///   kohonen measures its grids: sqrt(3) in place of 2 steps across a
///   hexagon's corner, sqrt(2) in place of 1 step to a rectangular
///   diagonal (so a rectangular node has only 4 neighbours). Computed as
///   std::sqrt(dx^2 + 0.75 dr^2) on a hexagonal grid, exact up to the root.
/// It shapes the neighbourhood factors, Neighbours (the nodes at distance
/// 1), the topographic error and the U-matrix.
enum class TMapGridDistance : std::uint8_t { Steps, Centres };

/// The neighbourhood factor h(d) of a node at grid distance d from the
/// winner, for the epoch's radius r (for r = 0 every factor is 1 at d = 0
/// and 0 beyond):
/// - Bubble: 1 for d <= r, else 0;
/// - Gaussian: exp(-d^2 / (2 r^2));
/// - CutGaussian: the Gaussian for d <= r, else 0;
/// - MexicanHat: (1 - d^2 / r^2) exp(-d^2 / (2 r^2)) (negative beyond r).
/// exp is the library's own, the same bits on every machine.
enum class TMapNeighbourhood : std::uint8_t { Bubble, Gaussian, CutGaussian, MexicanHat };

/// Online: one row at a time, each moving the winner's neighbourhood by
/// rate x h(d) x (x - w). Batch: each epoch finds every row's winner, then
/// sets every node to the h-weighted mean of the rows (the rate unused).
enum class TMapTrainingMode : std::uint8_t { Online, Batch };

/// Starting weights for Initialise: Random draws each weight afresh in
/// [0, 1); Sample copies rows of the data; Pca spreads the nodes linearly
/// along the data's first two principal components.
enum class TMapInitialisation : std::uint8_t { Random, Sample, Pca };

/// How a schedule runs from Start (epoch 0) towards End (reached after
/// EpochCount epochs; epoch e of E takes the value at f = e / E):
/// - Linear: Start + f (End - Start), rounded once from the exact value
///   (TSelfOrganizingNetwork::ScheduledLearningRate);
/// - Exponential: Start (End / Start)^f (the library's own exp and log);
/// - InverseTime: Start / (1 + (Start / End - 1) f).
enum class TScheduleShape : std::uint8_t { Linear, Exponential, InverseTime };

/// One schedule: the learning rate's or the radius's. Values are finite and
/// 0 or more; Exponential and InverseTime need both above 0.
struct TMapSchedule {
  TScheduleShape Shape = TScheduleShape::Linear;  ///< how it runs
  double Start = 0.0;                             ///< the value of epoch 0
  double End = 0.0;                               ///< the value it runs towards
};

/// Everything that shapes and trains a map; all of it is stored in the file.
struct TGridMapSettings {
  std::int32_t Rows = 10;     ///< 1 or more
  std::int32_t Columns = 10;  ///< 1 or more
  TGridTopology Topology = TGridTopology::Hexagonal;  ///< the grid's geometry
  bool Toroidal = false;  ///< a hexagonal torus needs an even Rows
  /// How grid distances are measured.
  TMapGridDistance GridDistance = TMapGridDistance::Steps;
  TMapNeighbourhood Neighbourhood = TMapNeighbourhood::Gaussian;  ///< h(d)
  TMapTrainingMode Mode = TMapTrainingMode::Batch;                ///< online or batch
  /// Online only: each epoch visits the rows in an order shuffled from the
  /// training call's generator (Fisher-Yates on 0..n-1, from the last place
  /// down, index floor(u (i + 1)) for a draw u); else in order.
  bool Shuffle = false;
  /// Online only: each epoch presents as many rows as the set holds, each
  /// drawn afresh from the training call's generator (row floor(u n) for a
  /// draw u), as R's kohonen trains online; Shuffle is then unused.
  bool DrawWithReplacement = false;
  /// The learning rate; online only.
  TMapSchedule Rate{TScheduleShape::Linear, 0.05, 0.01};
  /// The neighbourhood's radius, in grid steps; it may end below 1.
  TMapSchedule Radius{TScheduleShape::Linear, 3.0, 0.0};
  /// A scheduled radius below 1 is used as 0.5, as R's kohonen trains
  /// online: the nearest neighbours keep a small pull to the end (a
  /// Gaussian's exp(-2) at distance 1) in place of none.
  bool HalfRadiusBelowOne = false;
  /// The epochs Train runs; 0 or more.
  std::int32_t EpochCount = 100;
};

/// A map node: the weights of its in-links (one per input, in input order)
/// are its weight vector. Record: the plain node record.
class TGridMapNode : public TCustomNeuroNode {
 public:
  TGridMapNode() = default;
  const char* ClassName() const override { return "TGridMapNode"; }

  /// Value := the sum over the in-links, in order, of (source value -
  /// weight)^2, leaving out links whose source value is NaN: the squared
  /// distance.
  void Compute() override;
  /// Per in-link whose source value is not NaN: AdjustWeight((source value
  /// - weight) x GetLearningRate()).
  void Learn() override;
  /// One line: " %g  " per in-link weight, then a line end.
  void Describe(TStream& stream) override;

  /// The factor Learn reads, once per in-link.
  virtual double GetLearningRate() { return LearningRate; }
  /// Online training sets the rate x neighbourhood factor here before Learn.
  virtual void SetLearningRate(double rate) { LearningRate = rate; }

  /// Not stored.
  double LearningRate = 0.0;
};

/// The link from an input node to a map node; built with one weight drawn
/// in [0, 1) from the given generator. Record: the plain link record.
class TGridMapLink : public TCustomNeuroLink {
 public:
  /// One draw from random (by default the process generator).
  explicit TGridMapLink(TRandomSource random = {});
  const char* ClassName() const override { return "TGridMapLink"; }
};

/// The practitioners' self-organizing map.
///
/// Nodes: the InputCount() input nodes (TInputNeuroNode), then the Rows x
/// Columns map nodes (TGridMapNode) in index order. Links: per map node in
/// index order, one TGridMapLink from each input in input order: link
/// j x InputCount() + k joins input k to map node j. OutputCount is 0.
class TGridMapNetwork : public TCustomNeuroNetwork {
 public:
  /// Empty: no nodes, default settings (used by CreateFromFile).
  TGridMapNetwork();
  /// inputCount inputs fully connected to settings.Rows x settings.Columns
  /// map nodes, the weights drawn from random in link order. Raises
  /// ENeuroException as CheckSettings does, and "Grid map shape must hold
  /// at least one input and one node, and at most 2147483647 nodes and
  /// links." for an input count below 1 or a shape too large.
  TGridMapNetwork(std::int32_t inputCount, const TGridMapSettings& settings,
                  TRandomSource random = {});
  ~TGridMapNetwork() override;
  const char* ClassName() const override { return "TGridMapNetwork"; }

  /// A map read from a file or stream written by SaveToFile / SaveToStream.
  ///@{
  static std::unique_ptr<TGridMapNetwork> CreateFromFile(const std::string& name) {
    return CreateNetworkFromFile<TGridMapNetwork>(name);
  }
  static std::unique_ptr<TGridMapNetwork> CreateFromStream(TStream& stream) {
    return CreateNetworkFromStream<TGridMapNetwork>(stream);
  }
  ///@}

  /// Raises ENeuroException, naming the first fault, unless the settings
  /// can train a map: "Grid map needs Rows and Columns of at least 1.",
  /// "A toroidal hexagonal grid map needs an even number of rows.",
  /// "Grid map setting NAME is out of range." (an enumeration value beyond
  /// its last), "Grid map NAME schedule needs finite values of 0 or more.",
  /// "Grid map NAME schedule needs values above 0 to be exponential or
  /// inverse-time." (NAME: rate or radius), "Grid map needs an EpochCount
  /// of 0 or more."
  static void CheckSettings(const TGridMapSettings& settings);
  /// The settings the map was built or loaded with.
  const TGridMapSettings& Settings() const { return MapSettings; }
  /// Replaces the settings after CheckSettings; the grid's shape cannot
  /// change: raises ENeuroException "Grid map settings cannot change Rows
  /// or Columns." (and nothing changes) when they differ.
  void SetSettings(const TGridMapSettings& settings);

  /// Threads batch training and the batch queries use; 1 or more (checked
  /// by Train: "Grid map needs a ThreadCount of at least 1."). Not stored;
  /// the bits never depend on it.
  std::int32_t ThreadCount = 1;

  /// New starting weights from the patterns (each InputCount inputs, as
  /// training checks them; the set must not be empty): Random draws every
  /// weight in [0, 1) from random in link order (the patterns only
  /// checked); Sample copies to node j, in index order, row p_j of the data,
  /// drawn without repetition while rows remain (place j takes the row at
  /// j + floor(u (count - j)) of the remaining ones, a draw u each), then
  /// with repetition (floor(u count)); a NaN takes its input's mean;
  /// Pca sets node j at mean + a_j s1 v1 + b_j s2 v2, where v1, v2 are the
  /// two leading eigenvectors of the covariance (fixed power iterations),
  /// s1, s2 the square roots of their eigenvalues, and a_j, b_j run linearly
  /// from -1 to 1 over the nodes' drawing positions (NodeCentre) left to
  /// right and top to bottom. Raises as Train does for the patterns.
  void Initialise(const TNeuroPatterns& patterns, TMapInitialisation how, TRandomSource random = {});

  /// Record: the kind byte 5, then Rows, Columns (int32), Topology,
  /// Toroidal, Neighbourhood, Mode, Shuffle (uint8 each), the rate's and
  /// the radius's Shape (uint8), Start, End (double), EpochCount (int32),
  /// GridDistance, DrawWithReplacement, HalfRadiusBelowOne (uint8 each):
  /// 55 bytes; then the network base record (kind 5, counts, nodes, links).
  /// Loading refuses other kinds, settings CheckSettings refuses and counts
  /// that do not match the shape (ENeuroException "Cannot load data.
  /// Invalid format."), and counts the bytes left cannot hold (EReadError);
  /// a load that fails leaves the map as it was.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// For each map node: its row and column ("%d %d "), its weight line, and
  /// an empty line (as TSelfOrganizingNetwork's dump).
  void Describe(TStream& stream) override;
  /// Builds the input nodes, then per map node the node and its links.
  void BuildTopology() override;
  /// Kind 5: a grid map.
  std::uint8_t NetworkKind() const override { return 5; }
  /// The number of input nodes.
  std::int32_t InputCount() const override { return Inputs; }
  /// 0: a map has no output nodes.
  std::int32_t OutputCount() const override { return 0; }
  /// Nodes[index]; raises ENeuroException "InputNode index out of bounds."
  /// outside 0..InputCount-1.
  TCustomNeuroNode* InputNode(std::int32_t index) override;
  /// The map has no output nodes: null for every index.
  TCustomNeuroNode* OutputNode(std::int32_t) override { return nullptr; }
  /// Copies inputs (InputCount values; NaN allowed) into the input nodes
  /// through SetValue. Raises ENeuroException for another count.
  void SetInputs(std::span<const double> inputs);
  /// The map node of index node (not owned by the caller); raises
  /// ERangeError outside 0..Rows x Columns - 1.
  TGridMapNode* MapNode(std::int32_t node) const;

  /// TrainBounded(patterns, 0).
  void Train(TNeuroPatterns* patterns) override;
  /// EpochCount epochs (at most maxEpochs of them when maxEpochs > 0) of
  /// the settings' mode on the patterns (null or empty: no epoch; in batch
  /// a weight whose factors sum to 0 or less stays), the
  /// schedules starting again at epoch 0 on every call; shuffling draws
  /// from random. After each epoch OnEpoch is called when set, with the
  /// rate and radius the epoch used and the mean over the rows of the
  /// winner's Distance (as it was found, before the epoch's update); the
  /// objects are up to date then, and what it changes counts. Converged:
  /// every epoch ran; Limit: maxEpochs ran first; Stopped: the observer
  /// asked to stop before the last. Raises ENeuroException before any
  /// weight moves for settings CheckSettings refuses, a ThreadCount below
  /// 1, or a pattern that does not hold InputCount inputs ("Pattern N has I
  /// input values; the map takes X."), holds an infinity ("Pattern N holds
  /// an infinite input value.") or only NaN ("Pattern N holds no input
  /// value that is a number."); desired outputs are not read.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs,
                               TRandomSource random = {});
  /// The same, reporting to observer for this call alone in place of
  /// OnEpoch, which is as it was when the call ends.
  TTrainingResult TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs, TEpochObserver observer,
                               TRandomSource random = {});
  /// Whether training runs on flat arrays: the network, its nodes and links
  /// are exactly the library's classes, joined as BuildTopology joins them.
  bool FlatPathApplies() const;

  /// A schedule's value for epoch `epoch` of `epochCount` (see
  /// TScheduleShape); Start when epochCount is below 1.
  static double ScheduleValue(const TMapSchedule& schedule, std::int32_t epoch, std::int32_t epochCount);
  /// h(d) for the neighbourhood at radius (see TMapNeighbourhood).
  static double NeighbourhoodFactor(TMapNeighbourhood neighbourhood, double distance, double radius);

  /// \name Geometry
  /// Node indices run from 0 to Rows x Columns - 1; each raises ERangeError
  /// for an index outside them.
  ///@{
  /// The grid distance between two nodes in the map's geometry, measured
  /// as the settings' GridDistance says.
  double GridDistance(std::int32_t nodeA, std::int32_t nodeB) const;
  /// The nodes at grid distance 1, in index order, each once.
  std::vector<std::int32_t> Neighbours(std::int32_t node) const;
  /// Where a node is drawn: (column, row) on a rectangular grid; (column +
  /// 0.5 for an odd row, row x sqrt(3) / 2) on a hexagonal one.
  std::pair<double, double> NodeCentre(std::int32_t node) const;
  ///@}

  /// \name Queries that change nothing
  /// None changes the map or keeps anything between calls: several threads
  /// may run them over one map while no thread changes it. They read the
  /// link fields, so each raises ENeuroException "The grid map's queries
  /// need the library's own map nodes and links, joined as the map builds
  /// them." unless FlatPathApplies, and "The map holds a weight that is not
  /// a finite number." for such a weight. Rows are refused as training
  /// refuses them; a set must hold at least one pattern ("The pattern set
  /// is empty.").
  ///@{
  /// Weight `input` of map node `node`; ERangeError outside the map.
  double Weight(std::int32_t node, std::int32_t input) const;
  /// The winner for one row (Row, Column and the square root of the
  /// smallest squared distance). Raises "The map takes X input values, not
  /// Y.", "The input vector holds an infinite input value.", "The input
  /// vector holds no input value that is a number."
  TMapWinner FindWinner(std::span<const double> row) const;
  /// FindWinner for rows.size() / InputCount rows one after another, into
  /// winners (one each), on ThreadCount threads. Raises as FindWinner, and
  /// "The map takes X input values a row, not V values for R rows." unless
  /// rows holds winners.size() rows; winners are untouched on a raise.
  void FindWinners(std::span<const double> rows, std::span<TMapWinner> winners) const;
  /// The squared-distance sums' square roots from row to every node, in
  /// index order. Raises as FindWinner.
  std::vector<double> Distances(std::span<const double> row) const;
  /// The mean over the patterns of the winner's Distance (Euclidean; R's
  /// kohonen keeps the squared distances in som()$distances, whose mean is
  /// another figure).
  double QuantizationError(const TNeuroPatterns& patterns) const;
  /// The share of the patterns whose winner and second-best node (the first
  /// in index order at the smallest distance but the winner's) are not
  /// neighbours (grid distance above 1). 0 for a one-node map.
  double TopographicError(const TNeuroPatterns& patterns) const;
  /// Per node, the mean Euclidean distance from its weights to those of its
  /// Neighbours (summed in index order); 0 for a node without any.
  std::vector<double> UMatrix() const;
  /// Weight `input` of every node, in index order; ERangeError for an input
  /// outside 0..InputCount-1.
  std::vector<double> ComponentPlane(std::int32_t input) const;
  /// Per node, the patterns it wins.
  std::vector<std::int32_t> HitCounts(const TNeuroPatterns& patterns) const;
  /// Per node, the class of most of the patterns it wins, the lowest among
  /// equals; -1 for a node that wins no pattern of a known class. classes:
  /// one per pattern, -1 (no class, votes for none) or more; else "One class
  /// per pattern: P patterns, C classes." or "A pattern's class must be -1
  /// or more, not C."
  std::vector<std::int32_t> NodeClasses(const TNeuroPatterns& patterns,
                                        std::span<const std::int32_t> classes) const;
  /// Per node, the mean of values (one per pattern, summed in pattern
  /// order) over the patterns it wins, NaN values left out; NaN for a node
  /// that wins none. Raises "One value per pattern: P patterns, V values."
  std::vector<double> NodeMeans(const TNeuroPatterns& patterns, std::span<const double> values) const;
  ///@}

  /// The grid's shape (the settings' Rows and Columns).
  ///@{
  std::int32_t Rows() const { return MapSettings.Rows; }
  std::int32_t Columns() const { return MapSettings.Columns; }
  std::int32_t NodeTotal() const { return MapSettings.Rows * MapSettings.Columns; }
  ///@}

 protected:
  /// The stored counts must be the ones BuildTopology makes from the input
  /// count and the settings already read.
  void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) override;

 private:
  friend class TGridMapFlatState;
  /// One epoch through the virtual calls; returns the sum of the winners'
  /// Distance.
  double EpochThroughObjects(TNeuroPatterns& patterns, const std::vector<std::int32_t>& order,
                             double rate, double radius);
  /// Frees nodes and links, links first.
  void FreeTopology();

  TGridMapSettings MapSettings;
  std::int32_t Inputs = 0;
  /// The flat copy training works on; made at the first Train that can use it.
  std::unique_ptr<TGridMapFlatState> Flat;
};

}  // namespace lumivex

/*
 * Implements a self-organising map whose nodes are the input nodes followed by Rows x Columns map
 * nodes in row order, each map node linked to every input. A map node's value is its squared
 * distance to the inputs, and the smallest value wins. Training runs epochs whose rate and radius
 * come from the schedules. It goes through the flat copy, opened with TFlatOperation, when a
 * capture succeeds, and through the node and link objects otherwise. The read-only queries each
 * build a TGridWeights copy of the link weights. The file record is a kind byte, the settings,
 * then the base network record.
 */
#include "NeuroGridMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <typeinfo>

#include "NeuroExactClass.h"
#include "NeuroFlatOperation.h"
#include "NeuroGridMapFlat.h"
#include "PlatformFormat.h"

namespace lumivex {

namespace {

// The largest count a 32-bit field holds; ShapeFits compares 64-bit sums and products against it.
constexpr std::int64_t MaxCount = std::numeric_limits<std::int32_t>::max();
// The first byte of every grid map record: SaveToStream writes it and LoadFromStream refuses a
// record that starts with any other.
constexpr std::uint8_t GridMapKind = 5;

constexpr const char* ShapeMessage =
    "Grid map shape must hold at least one input and one node, and at most 2147483647 nodes and links.";

// Inputs, nodes and links all countable in 32 bits.
bool ShapeFits(std::int64_t inputs, std::int64_t rows, std::int64_t columns) {
  // Checked before any product is formed, so a zero or negative size never passes as a small
  // product.
  if (inputs < 1 || rows < 1 || columns < 1) return false;
  // The && order matters: inputs * cells is formed only after cells and inputs + cells are known
  // to fit 32 bits, so it cannot overflow 64. Example: 3 inputs on a 10 x 10 grid give 100 cells,
  // 103 nodes and 300 links.
  const std::int64_t cells = rows * columns;
  return cells <= MaxCount && inputs + cells <= MaxCount && inputs * cells <= MaxCount;
}

// Refuses a shape byte past InverseTime, negative or non-finite ends, and zero ends for the
// non-linear shapes.
void CheckSchedule(const TMapSchedule& schedule, const char* name) {
  if (static_cast<std::uint8_t>(schedule.Shape) > static_cast<std::uint8_t>(TScheduleShape::InverseTime)) {
    throw ENeuroException(std::string("Grid map setting ") + name + " schedule shape is out of range.");
  }
  if (!std::isfinite(schedule.Start) || !std::isfinite(schedule.End) || schedule.Start < 0.0 ||
      schedule.End < 0.0) {
    throw ENeuroException(std::string("Grid map ") + name + " schedule needs finite values of 0 or more.");
  }
  // Exponential takes Log(End / Start) and inverse-time divides by End, so either end at 0 would
  // give an infinity or a NaN in ScheduleValue.
  if (schedule.Shape != TScheduleShape::Linear && (schedule.Start <= 0.0 || schedule.End <= 0.0)) {
    throw ENeuroException(std::string("Grid map ") + name +
                          " schedule needs values above 0 to be exponential or inverse-time.");
  }
}

}  // namespace

// --- Portable exp and log ----------------------------------------------------
// Only +, -, x, / and exact scaling, so every machine gets the same bits; not
// correctly rounded, but within a few units in the last place.

namespace gridmap {

namespace {
// ln 2 split so that n x Ln2Hi is exact for |n| < 2^11.
constexpr double Ln2Hi = 6.93147180369123816490e-01;
constexpr double Ln2Lo = 1.90821492927058770002e-10;
constexpr double InvLn2 = 1.44269504088896338700e+00;
}  // namespace

// Splits x into n ln 2 + r and returns e^r scaled by 2^n. Example: x = 1 gives n = 1 and r =
// 0.3069; the series gives 1.3591, and ldexp doubles it to 2.7183.
double Exp(double x) {
  if (std::isnan(x)) return x;
  // Past this argument e^x exceeds the largest double.
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  // Below this argument e^x is smaller than the smallest subnormal double, so the result is 0.
  if (x < -745.2) return 0.0;
  const double n = std::nearbyint(x * InvLn2);
  const double r = (x - n * Ln2Hi) - n * Ln2Lo;  // |r| <= 0.35
  // Taylor series to r^14 / 14!, by Horner from the top.
  double p = 1.0;
  // Horner form of 1 + r(1 + r/2(1 + r/3(...))), which is the sum of r^k / k! for k up to 14;
  // ldexp then scales exactly by the power of two.
  for (int i = 14; i >= 1; --i) p = 1.0 + p * r / i;
  return std::ldexp(p, static_cast<int>(n));
}

// NaN and negative arguments give NaN, 0 gives minus infinity, and plus infinity gives itself.
// Every other argument goes through the atanh series.
double Log(double x) {
  if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  // Moves m into [0.7071, 1.4142) so that s stays small. Example: x = 8 gives frexp m = 0.5, e =
  // 4; this step makes m = 1 and e = 3, so s = 0 and the result is 3 ln 2 = 2.079.
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 0.0;
  // Sums s2^i / (2i + 1) for i from 0 to 12, which is atanh(s) / s.
  for (int i = 12; i >= 0; --i) series = 1.0 / (2 * i + 1) + s2 * series;
  const double logM = 2.0 * s * series;
  // The high and low parts of e ln 2 are added separately so that a large exponent keeps its exact
  // high part.
  return e * Ln2Hi + (logM + e * Ln2Lo);
}

}  // namespace gridmap

// --- TGridMapNode and TGridMapLink ------------------------------------------

void TGridMapNode::Compute() {
  // A NaN input is a missing value: it adds nothing, so the node's value is the squared distance
  // over the present inputs only. No square root is taken, and the training loop and the queries
  // take it on the winner.
  double sum = 0.0;
  for (TCustomNeuroLink* link : InLinks) {
    const double source = link->Source->GetValue();
    if (std::isnan(source)) continue;
    const double d = source - link->GetWeight();
    sum += d * d;
  }
  SetValue(sum);
}

// Moves each weight toward its input by the node's learning rate. Example: input 1, weight 0.2 and
// rate 0.5 pass a delta of 0.4 to AdjustWeight. Weights of missing inputs stay.
void TGridMapNode::Learn() {
  for (TCustomNeuroLink* link : InLinks) {
    const double source = link->Source->GetValue();
    if (std::isnan(source)) continue;
    const double delta = (source - link->GetWeight()) * GetLearningRate();
    link->AdjustWeight(delta);
  }
}

void TGridMapNode::Describe(TStream& stream) { DescribeInLinkWeights(*this, stream); }

// Each link draws its starting weight once, from RandomRange(0, 1) on the given source, so
// building a map advances that source by one draw per link.
TGridMapLink::TGridMapLink(TRandomSource random) { SetWeight(RandomRange(0.0, 1.0, random)); }

// --- TGridMapNetwork: settings and shape ------------------------------------

void TGridMapNetwork::CheckSettings(const TGridMapSettings& s) {
  // The enumerations are compared as bytes, so a value read from a file that lies outside its list
  // is refused here, before any switch sees it.
  if (s.Rows < 1 || s.Columns < 1) throw ENeuroException("Grid map needs Rows and Columns of at least 1.");
  if (static_cast<std::uint8_t>(s.Topology) > static_cast<std::uint8_t>(TGridTopology::Hexagonal)) {
    throw ENeuroException("Grid map setting Topology is out of range.");
  }
  if (static_cast<std::uint8_t>(s.GridDistance) > static_cast<std::uint8_t>(TMapGridDistance::Centres)) {
    throw ENeuroException("Grid map setting GridDistance is out of range.");
  }
  if (static_cast<std::uint8_t>(s.Neighbourhood) > static_cast<std::uint8_t>(TMapNeighbourhood::MexicanHat)) {
    throw ENeuroException("Grid map setting Neighbourhood is out of range.");
  }
  if (static_cast<std::uint8_t>(s.Mode) > static_cast<std::uint8_t>(TMapTrainingMode::Batch)) {
    throw ENeuroException("Grid map setting Mode is out of range.");
  }
  // Steps and Distance wrap a hexagonal grid assuming every wrapped copy keeps each row's parity,
  // which holds only for an even number of rows.
  if (s.Topology == TGridTopology::Hexagonal && s.Toroidal && s.Rows % 2 != 0) {
    throw ENeuroException("A toroidal hexagonal grid map needs an even number of rows.");
  }
  CheckSchedule(s.Rate, "rate");
  CheckSchedule(s.Radius, "radius");
  if (s.EpochCount < 0) throw ENeuroException("Grid map needs an EpochCount of 0 or more.");
}

TGridMapNetwork::TGridMapNetwork() = default;

TGridMapNetwork::TGridMapNetwork(std::int32_t inputCount, const TGridMapSettings& settings,
                                 TRandomSource random) {
  // Settings and shape are checked before anything is stored, so a refused shape leaves the object
  // unbuilt.
  CheckSettings(settings);
  if (!ShapeFits(inputCount, settings.Rows, settings.Columns)) throw ENeuroException(ShapeMessage);
  MapSettings = settings;
  // The product fits 32 bits because ShapeFits has passed.
  NodeCount = inputCount + settings.Rows * settings.Columns;
  BuildTopologyDrawingFrom(random);
}

TGridMapNetwork::~TGridMapNetwork() = default;

// Rows and Columns size the node and link arrays, so they are fixed after construction; every
// other setting can be replaced once it passes CheckSettings.
void TGridMapNetwork::SetSettings(const TGridMapSettings& settings) {
  CheckSettings(settings);
  if (settings.Rows != MapSettings.Rows || settings.Columns != MapSettings.Columns) {
    throw ENeuroException("Grid map settings cannot change Rows or Columns.");
  }
  MapSettings = settings;
}

void TGridMapNetwork::FreeTopology() {
  FreeObjectArray(Links);
  FreeObjectArray(Nodes);
  // With Inputs at 0, InputNode and SetInputs refuse every index while the arrays are empty.
  Inputs = 0;
}

// The input count is not stored separately: it is NodeCount minus the cells, where NodeCount comes
// from the constructor or from a loaded record.
void TGridMapNetwork::BuildTopology() {
  const std::int64_t cells = static_cast<std::int64_t>(MapSettings.Rows) * MapSettings.Columns;
  const std::int64_t inputs = NodeCount - cells;
  if (!ShapeFits(inputs, MapSettings.Rows, MapSettings.Columns)) throw ENeuroException(ShapeMessage);
  const std::int32_t nodeCount = NodeCount;
  FreeTopology();
  try {
    NodeCount = nodeCount;
    Inputs = static_cast<std::int32_t>(inputs);
    // One link from every input to every map node.
    LinkCount = static_cast<std::int32_t>(inputs * cells);
    AllocObjectArray(NodeCount, Nodes);
    AllocObjectArray(LinkCount, Links);
    TNeuroObjectSlab nodeSlab(TNeuroObjectSlab::Room<TInputNeuroNode>(Inputs) +
                              TNeuroObjectSlab::Room<TGridMapNode>(cells));
    TNeuroObjectSlab linkSlab(TNeuroObjectSlab::Room<TGridMapLink>(LinkCount));
    // Input nodes take indices 0 to Inputs - 1, and map node j sits at Nodes[Inputs + j], which
    // MapNode relies on.
    for (std::int32_t k = 0; k < Inputs; ++k) Nodes[k] = nodeSlab.Make<TInputNeuroNode>();
    // Identifiers: per map node in index order, the node, then its links.
    std::size_t l = 0;
    for (std::int32_t j = 0; j < cells; ++j) {
      auto& node = Nodes[Inputs + j];
      node = nodeSlab.Make<TGridMapNode>();
      // Link l = j x Inputs + k joins input k to map node j. EpochThroughObjects, Initialise and
      // TGridWeights all index Links that way. Example: with 3 inputs, input 1 of map node 2 is
      // Links[7].
      for (std::int32_t k = 0; k < Inputs; ++k, ++l) {
        // The starting weights are drawn in this order, node by node, so the same generator state
        // rebuilds the same weights.
        Links[l] = linkSlab.Make<TGridMapLink>(TopologyRandom());
        Nodes[k]->Connect(node.get(), Links[l].get());
      }
    }
  } catch (...) {
    // A failed build leaves an empty map with both counts at 0 rather than a half-joined one, then
    // passes the exception on.
    FreeTopology();
    NodeCount = 0;
    LinkCount = 0;
    throw;
  }
}

TCustomNeuroNode* TGridMapNetwork::InputNode(std::int32_t index) {
  if (index < 0 || index >= Inputs) throw ENeuroException(InputNodeOutOfBoundsMessage);
  return Nodes[index].get();
}

// The index counts map nodes only. The array length is checked as well as NodeTotal, so a map
// whose build failed raises ERangeError instead of reading past Nodes.
TGridMapNode* TGridMapNetwork::MapNode(std::int32_t node) const {
  if (node < 0 || node >= NodeTotal() || static_cast<std::size_t>(Inputs) + node >= Nodes.size()) {
    throw ERangeError();
  }
  return static_cast<TGridMapNode*>(Nodes[Inputs + node].get());
}

// The count must match exactly; the values go onto the input nodes, where Compute reads them.
void TGridMapNetwork::SetInputs(std::span<const double> inputs) {
  if (inputs.size() != static_cast<std::size_t>(Inputs)) {
    throw ENeuroException("The map takes " + std::to_string(Inputs) + " input values, not " +
                          std::to_string(inputs.size()) + ".");
  }
  for (std::int32_t k = 0; k < Inputs; ++k) Nodes[k]->SetValue(inputs[k]);
}

// --- Geometry -----------------------------------------------------------------

namespace gridmap {

// Distances between cells in grid steps, given the row and column gaps from cell a to cell b and
// the parity of a's row. In the rectangular case it takes the larger gap, so all eight cells
// around one are 1 step away.
std::int32_t Steps(const TGridMapSettings& s, std::int32_t dr, std::int32_t dc, std::int32_t parityA) {
  const std::int64_t rows = s.Rows;
  const std::int64_t columns = s.Columns;
  if (s.Topology == TGridTopology::Rectangular) {
    std::int64_t r = dr < 0 ? -static_cast<std::int64_t>(dr) : dr;
    std::int64_t c = dc < 0 ? -static_cast<std::int64_t>(dc) : dc;
    if (s.Toroidal) {
      // On a torus the shorter way round counts. Example: 5 columns and a column gap of 4 give
      // min(4, 1) = 1.
      r = std::min(r, rows - r);
      c = std::min(c, columns - c);
    }
    return static_cast<std::int32_t>(std::max(r, c));
  }
  // Odd-r offsets to axial: q = column - (row - row % 2) / 2. The gap in q
  // between b and a, where row b = row a + dr.
  const std::int64_t parityB = ((parityA + dr) % 2 + 2) % 2;
  auto hex = [&](std::int64_t gr, std::int64_t gc, std::int64_t pb) {
    // Each offset row minus its parity is even, so the division is exact. Example: from row 1,
    // column 0 to row 0, column 1 gives dq = 1, dr = -1, and (1 + 1 + 0) / 2 = 1 step.
    const std::int64_t dq = gc - ((gr - pb + parityA) / 2);
    const std::int64_t a = dq < 0 ? -dq : dq;
    const std::int64_t b = gr < 0 ? -gr : gr;
    const std::int64_t sum = dq + gr < 0 ? -(dq + gr) : dq + gr;
    return (a + b + sum) / 2;
  };
  if (!s.Toroidal) return static_cast<std::int32_t>(hex(dr, dc, parityB));
  // An even number of rows: every image keeps row b's parity.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t i = -1; i <= 1; ++i) {
    // The nine shifted copies cover every shorter way round a torus, and the smallest of them is
    // kept.
    for (std::int64_t j = -1; j <= 1; ++j) best = std::min(best, hex(dr + i * rows, dc + j * columns, parityB));
  }
  return static_cast<std::int32_t>(best);
}

double Distance(const TGridMapSettings& s, std::int32_t dr, std::int32_t dc, std::int32_t parityA) {
  // With Centres, a rectangular diagonal is sqrt(2) away and a hexagonal neighbour exactly 1.
  // Example: hexagonal from row 0, column 0 to row 1, column 0 gives x = 0.5 and y squared 1, so
  // 0.25 + 0.75 = 1.
  if (s.GridDistance == TMapGridDistance::Steps) return Steps(s, dr, dc, parityA);
  // Twice the column gap between the centres, whole: an odd row sits half
  // a cell to the right. The squared distance is then exact.
  const bool hexagonal = s.Topology == TGridTopology::Hexagonal;
  const std::int64_t parityB = ((parityA + dr) % 2 + 2) % 2;
  auto squared = [&](std::int64_t gr, std::int64_t gc) {
    const std::int64_t x2 = 2 * gc + (hexagonal ? parityB - parityA : 0);
    const double x = static_cast<double>(x2) / 2.0;
    const double y2 = static_cast<double>(gr) * static_cast<double>(gr);
    // Rows of a hexagonal grid lie sqrt(3)/2 apart, so the squared row gap is scaled by 0.75.
    return x * x + (hexagonal ? 0.75 * y2 : y2);
  };
  double best = squared(dr, dc);
  if (s.Toroidal) {
    // An even number of rows on a hexagonal torus: every copy keeps row
    // b's parity, so the half-cell shift stays.
    for (std::int64_t i = -1; i <= 1; ++i) {
      for (std::int64_t j = -1; j <= 1; ++j) best = std::min(best, squared(dr + i * s.Rows, dc + j * s.Columns));
    }
  }
  return std::sqrt(best);
}

}  // namespace gridmap

namespace {

void CheckNode(const TGridMapNetwork& map, std::int32_t node) {
  if (node < 0 || node >= map.NodeTotal()) throw ERangeError();
}

}  // namespace

// Node indices run row by row; both are checked before the row, column and parity of a are taken.
double TGridMapNetwork::GridDistance(std::int32_t nodeA, std::int32_t nodeB) const {
  CheckNode(*this, nodeA);
  CheckNode(*this, nodeB);
  const std::int32_t columns = Columns();
  const std::int32_t ra = nodeA / columns;
  const std::int32_t rb = nodeB / columns;
  return gridmap::Distance(MapSettings, rb - ra, nodeB % columns - nodeA % columns, ra % 2);
}

// Returns the cells in the 3 x 3 block around the node whose GridDistance is exactly 1. That is
// eight cells for rectangular steps, four for rectangular centres, and six for a hexagonal grid.
std::vector<std::int32_t> TGridMapNetwork::Neighbours(std::int32_t node) const {
  CheckNode(*this, node);
  const std::int32_t rows = Rows();
  const std::int32_t columns = Columns();
  const std::int32_t r = node / columns;
  const std::int32_t c = node % columns;
  std::vector<std::int32_t> found;
  for (std::int32_t dr = -1; dr <= 1; ++dr) {
    for (std::int32_t dc = -1; dc <= 1; ++dc) {
      std::int32_t nr = r + dr;
      std::int32_t nc = c + dc;
      // Wrapping keeps every candidate on the grid; without a torus, candidates off the edge are
      // skipped.
      if (MapSettings.Toroidal) {
        nr = (nr + rows) % rows;
        nc = (nc + columns) % columns;
      } else if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) {
        continue;
      }
      const std::int32_t other = nr * columns + nc;
      if (other != node && GridDistance(node, other) == 1.0) found.push_back(other);
    }
  }
  // On a torus only two cells wide or high, two offsets wrap to the same cell. Example: with 2
  // columns, columns -1 and +1 of column 0 are both column 1, so duplicates are removed.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::pair<double, double> TGridMapNetwork::NodeCentre(std::int32_t node) const {
  CheckNode(*this, node);
  const std::int32_t r = node / Columns();
  const std::int32_t c = node % Columns();
  // Returns x (the column) first and y (the row) second. Odd hexagonal rows shift half a cell
  // right, and rows sit sqrt(3)/2 apart, so every hexagonal neighbour is 1 away.
  if (MapSettings.Topology == TGridTopology::Rectangular) return {c, r};
  return {c + (r % 2 == 1 ? 0.5 : 0.0), r * (std::sqrt(3.0) / 2.0)};
}

// --- Schedules and neighbourhoods --------------------------------------------

double TGridMapNetwork::ScheduleValue(const TMapSchedule& schedule, std::int32_t epoch, std::int32_t epochCount) {
  // Epoch 0, or no epochs at all, gives Start. The training loop passes epochs 0 to epochCount -
  // 1, so f never reaches 1 and the last epoch stays a little above End.
  if (epochCount < 1 || epoch == 0) return schedule.Start;
  switch (schedule.Shape) {
    case TScheduleShape::Linear:
      return TSelfOrganizingNetwork::ScheduledLearningRate(schedule.Start, schedule.End, epoch, epochCount);
    case TScheduleShape::Exponential: {
      const double f = static_cast<double>(epoch) / epochCount;
      // Start x (End / Start)^f. Example: Start 0.5, End 0.05, epoch 5 of 10 gives 0.5 x sqrt(0.1)
      // = 0.158.
      return schedule.Start * gridmap::Exp(f * gridmap::Log(schedule.End / schedule.Start));
    }
    case TScheduleShape::InverseTime: {
      const double f = static_cast<double>(epoch) / epochCount;
      // Reaches End at f = 1. Example: the same values give 0.5 / (1 + 9 x 0.5) = 0.091.
      return schedule.Start / (1.0 + (schedule.Start / schedule.End - 1.0) * f);
    }
  }
  return schedule.Start;
}

double TGridMapNetwork::NeighbourhoodFactor(TMapNeighbourhood neighbourhood, double distance, double radius) {
  // A radius of 0 or less moves the winner alone.
  if (radius <= 0.0) return distance == 0.0 ? 1.0 : 0.0;
  switch (neighbourhood) {
    case TMapNeighbourhood::Bubble:
      return distance <= radius ? 1.0 : 0.0;
    case TMapNeighbourhood::Gaussian:
      // Example: distance 1 and radius 1 give exp(-0.5) = 0.607.
      return gridmap::Exp(-(distance * distance) / (2.0 * radius * radius));
    case TMapNeighbourhood::CutGaussian:
      return distance <= radius ? gridmap::Exp(-(distance * distance) / (2.0 * radius * radius)) : 0.0;
    case TMapNeighbourhood::MexicanHat: {
      // Beyond the radius (u > 1) the factor turns negative: online training then moves those
      // nodes away from the row, and in batch it lowers both sums.
      const double u = (distance * distance) / (radius * radius);
      return (1.0 - u) * gridmap::Exp(-(distance * distance) / (2.0 * radius * radius));
    }
  }
  return 0.0;
}

// --- Patterns ---------------------------------------------------------------

namespace gridmap {

// A NaN is a missing value, but a row must hold at least one number and no infinity; name starts
// the message.
void CheckRow(std::span<const double> row, const std::string& name) {
  bool number = false;
  for (const double v : row) {
    if (std::isinf(v)) throw ENeuroException(name + " an infinite input value.");
    if (!std::isnan(v)) number = true;
  }
  if (!number) throw ENeuroException(name + " no input value that is a number.");
}

void CheckClasses(std::size_t patterns, std::span<const std::int32_t> classes) {
  if (classes.size() != patterns) {
    throw ENeuroException("One class per pattern: " + std::to_string(patterns) + " patterns, " +
                          std::to_string(classes.size()) + " classes.");
  }
  // Every class of -1 or more passes; lower ones are refused.
  for (const std::int32_t c : classes) {
    if (c < -1) throw ENeuroException("A pattern's class must be -1 or more, not " + std::to_string(c) + ".");
  }
}

void CheckPatterns(const TNeuroPatterns& patterns, std::int32_t inputs) {
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroValueArray& values = patterns.Pattern(p)->InputValues();
    // The message is made only for a row that fails: a large set would
    // spend longer on the names than on the check.
    bool number = false, finite = true;
    for (const double v : values) {
      // v == v is false only for NaN.
      number |= v == v;
      finite &= !std::isinf(v);
    }
    // The common case passes without building any string; only a failing row gets a named message.
    if (values.size() == static_cast<std::size_t>(inputs) && number && finite) continue;
    const std::string name = "Pattern " + std::to_string(p);
    if (values.size() != static_cast<std::size_t>(inputs)) {
      throw ENeuroException(name + " has " + std::to_string(values.size()) + " input values; the map takes " +
                            std::to_string(inputs) + ".");
    }
    CheckRow(values, name + " holds");
  }
}

}  // namespace gridmap

// --- Training --------------------------------------------------------------------

void TGridMapNetwork::Train(TNeuroPatterns* patterns) { TrainBounded(patterns, 0); }

TTrainingResult TGridMapNetwork::TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs,
                                              TEpochObserver observer, TRandomSource random) {
  TObserverForCall call(*this, std::move(observer));
  // Forwards to the overload below with the observer held by a TObserverForCall, which is where
  // that overload reads OnEpoch.
  return TrainBounded(patterns, maxEpochs, random);
}

TTrainingResult TGridMapNetwork::TrainBounded(TNeuroPatterns* patterns, std::int64_t maxEpochs,
                                              TRandomSource random) {
  TTrainingResult result;
  // The settings are checked again on each call, before any weight moves.
  CheckSettings(MapSettings);
  if (ThreadCount < 1) throw ENeuroException("Grid map needs a ThreadCount of at least 1.");
  // No pattern set, an empty one or an EpochCount of 0 all return a result with 0 epochs and
  // change nothing.
  if (patterns == nullptr) return result;
  gridmap::CheckPatterns(*patterns, Inputs);
  const std::int32_t epochs = MapSettings.EpochCount;
  const std::int32_t count = patterns->Count();
  if (count == 0 || epochs == 0) return result;
  const bool observed = static_cast<bool>(OnEpoch);
  const bool shuffle = MapSettings.Mode == TMapTrainingMode::Online && MapSettings.Shuffle;
  // The flat copy is made on first use and stays with the map. The operation captures it, and when
  // the capture fails each epoch goes through the objects instead.
  if (!Flat) Flat = std::make_unique<TGridMapFlatState>();
  TFlatOperation<TGridMapFlatState> flat(*Flat, *this, patterns);
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  bool drawn = false;  // order holds rows drawn with replacement
  for (std::int32_t epoch = 0; epoch < epochs; ++epoch) {
    // A maxEpochs of 0 or less sets no limit.
    if (maxEpochs > 0 && result.Epochs >= maxEpochs) {
      result.End = TTrainingEnd::Limit;
      break;
    }
    const double rate = ScheduleValue(MapSettings.Rate, epoch, epochs);
    double radius = ScheduleValue(MapSettings.Radius, epoch, epochs);
    // Example: with a bubble neighbourhood, a radius of 0.5 reaches the winner alone. With a
    // gaussian, cells 1 step away get exp(-2) = 0.135.
    if (MapSettings.HalfRadiusBelowOne && radius < 1.0) radius = 0.5;
    // Drawing with replacement applies online only and is read every epoch, while shuffle was
    // fixed before the loop. NextDouble x count can round up to count, hence the clamp.
    if (MapSettings.Mode == TMapTrainingMode::Online && MapSettings.DrawWithReplacement) {
      for (std::int32_t i = 0; i < count; ++i) {
        order[i] = std::min<std::int32_t>(count - 1, static_cast<std::int32_t>(random.NextDouble() * count));
      }
      drawn = true;
    } else if (drawn && !shuffle) {
      std::iota(order.begin(), order.end(), 0);
      drawn = false;
    } else if (shuffle) {
      // A Fisher-Yates shuffle that restarts from the identity each epoch, so an epoch's order
      // depends only on that epoch's draws.
      std::iota(order.begin(), order.end(), 0);
      for (std::int32_t i = count - 1; i > 0; --i) {
        const auto j = std::min<std::int32_t>(i, static_cast<std::int32_t>(random.NextDouble() * (i + 1)));
        std::swap(order[i], order[j]);
      }
    }
    // Both paths return the sum of every row's distance to its winner.
    const double distances =
        flat ? flat->Epoch(order, rate, radius) : EpochThroughObjects(*patterns, order, rate, radius);
    ++result.Epochs;
    if (!observed) continue;
    TEpochReport report;
    report.Epoch = result.Epochs;
    report.MeanAbsError = distances / count;
    // Batch epochs set weights to weighted means and use no rate, so the report gives NaN there.
    report.LearningRate = MapSettings.Mode == TMapTrainingMode::Online
                              ? rate
                              : std::numeric_limits<double>::quiet_NaN();
    report.Radius = radius;
    const bool onCopy = static_cast<bool>(flat);
    // Committed before the observer runs, so it sees and may change the current weights. The copy
    // is recaptured afterwards only if the epoch ran on it.
    flat.Commit();
    const bool stop = OnEpoch(report);
    // The observer may have changed anything, the settings too.
    CheckSettings(MapSettings);
    if (onCopy) flat.Recapture(*this, nullptr);
    // A stop asked for after the last epoch leaves End as it was; only an earlier stop counts as
    // Stopped.
    if (stop && epoch + 1 < epochs) {
      result.End = TTrainingEnd::Stopped;
      break;
    }
  }
  return result;
}

// Runs one epoch on the objects and returns the sum of the winners' distances. For each row it
// computes every map node, and the smallest value wins, the lowest index on a tie.
double TGridMapNetwork::EpochThroughObjects(TNeuroPatterns& patterns, const std::vector<std::int32_t>& order,
                                            double rate, double radius) {
  const std::int32_t cells = NodeTotal();
  const auto inputs = static_cast<std::size_t>(Inputs);
  const bool online = MapSettings.Mode == TMapTrainingMode::Online;
  // Batch: per winning node, the sums of its rows' values and the count of
  // them, input by input, NaN left out; in row order.
  std::vector<double> sums;
  std::vector<double> present;
  std::vector<std::int32_t> wins;
  if (!online) {
    sums.assign(static_cast<std::size_t>(cells) * inputs, 0.0);
    present.assign(sums.size(), 0.0);
    wins.assign(static_cast<std::size_t>(cells), 0);
  }
  double total = 0.0;
  for (const std::int32_t p : order) {
    const TNeuroValueArray& row = patterns.Pattern(p)->InputValues();
    SetInputs(row);
    std::int32_t winner = 0;
    double best = 0.0;
    for (std::int32_t j = 0; j < cells; ++j) {
      TGridMapNode* node = MapNode(j);
      node->Compute();
      const double value = node->GetValue();
      if (j == 0 || value < best) {
        best = value;
        winner = j;
      }
    }
    total += std::sqrt(best);
    if (online) {
      for (std::int32_t j = 0; j < cells; ++j) {
        // Every node gets its factor as learning rate, 0 too; only nodes with a factor other than
        // 0 learn.
        const double factor = rate * NeighbourhoodFactor(MapSettings.Neighbourhood, GridDistance(winner, j), radius);
        TGridMapNode* node = MapNode(j);
        node->SetLearningRate(factor);
        if (factor != 0.0) node->Learn();
      }
    } else {
      // Batch only gathers here. The weights change after all rows, so every row is matched
      // against the epoch's starting weights.
      ++wins[static_cast<std::size_t>(winner)];
      for (std::size_t k = 0; k < inputs; ++k) {
        if (std::isnan(row[k])) continue;
        sums[winner * inputs + k] += row[k];
        present[winner * inputs + k] += 1.0;
      }
    }
  }
  if (online) return total;
  // Each node: the factor-weighted mean of the winners' sums, over the
  // winning nodes in index order; a weight whose weights sum to 0 or less
  // stays.
  std::vector<double> num(inputs);
  std::vector<double> den(inputs);
  // Example: node A won rows 2 and 4 (sum 6, count 2) and node B won row 10 (sum 10, count 1).
  // With factor 1 from A and 0.5 from B, A's weight becomes (6 + 5) / (2 + 0.5) = 4.4.
  for (std::int32_t j = 0; j < cells; ++j) {
    std::fill(num.begin(), num.end(), 0.0);
    std::fill(den.begin(), den.end(), 0.0);
    for (std::int32_t w = 0; w < cells; ++w) {
      if (wins[static_cast<std::size_t>(w)] == 0) continue;
      const double h = NeighbourhoodFactor(MapSettings.Neighbourhood, GridDistance(w, j), radius);
      if (h == 0.0) continue;
      for (std::size_t k = 0; k < inputs; ++k) {
        num[k] += h * sums[w * inputs + k];
        den[k] += h * present[w * inputs + k];
      }
    }
    for (std::size_t k = 0; k < inputs; ++k) {
      // A weight with no weighted count above 0 (no present values, or mexican-hat factors below
      // 0) keeps its value.
      if (den[k] > 0.0) Links[j * inputs + k]->SetWeight(num[k] / den[k]);
    }
  }
  return total;
}

bool TGridMapNetwork::FlatPathApplies() const { return TGridMapFlatState::Applies(*this); }

// --- Starting weights ---------------------------------------------------------

namespace {

// Each input's mean over the rows where it is a number (0 where none is).
std::vector<double> InputMeans(const TNeuroPatterns& patterns, std::size_t inputs) {
  // Each input counts only the rows where it is a number.
  std::vector<double> sum(inputs, 0.0);
  std::vector<double> count(inputs, 0.0);
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroValueArray& row = patterns.Pattern(p)->InputValues();
    for (std::size_t k = 0; k < inputs; ++k) {
      if (std::isnan(row[k])) continue;
      sum[k] += row[k];
      count[k] += 1.0;
    }
  }
  for (std::size_t k = 0; k < inputs; ++k) sum[k] = count[k] > 0.0 ? sum[k] / count[k] : 0.0;
  return sum;
}

// The leading eigenvector of the symmetric matrix a (n x n) orthogonal to
// `against` (empty: none), by 200 power iterations from (1, 2, ..., n); its
// eigenvalue through `value`. A zero vector when the matrix gives none: a
// product below 1e-9 of the trace is rounding left over, not a direction.
std::vector<double> PowerVector(const std::vector<double>& a, std::size_t n, const std::vector<double>& against,
                                double& value) {
  std::vector<double> v(n);
  // Starts from (1, 2, ..., n), so a start orthogonal to the wanted direction is unlikely.
  for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<double>(k + 1);
  std::vector<double> next(n);
  value = 0.0;
  double trace = 0.0;
  for (std::size_t k = 0; k < n; ++k) trace += a[k * n + k];
  // Removes the component along `against`. That vector is a unit vector or all zeros, as
  // PowerVector itself returns; with zeros it removes nothing.
  auto orthogonalise = [&](std::vector<double>& x) {
    if (against.empty()) return;
    double dot = 0.0;
    for (std::size_t k = 0; k < n; ++k) dot += x[k] * against[k];
    for (std::size_t k = 0; k < n; ++k) x[k] -= dot * against[k];
  };
  for (int iteration = 0; iteration < 200; ++iteration) {
    orthogonalise(v);
    double norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (std::size_t k = 0; k < n; ++k) s += a[i * n + k] * v[k];
      next[i] = s;
    }
    orthogonalise(next);
    for (std::size_t i = 0; i < n; ++i) norm += next[i] * next[i];
    norm = std::sqrt(norm);
    // The negated test also catches a NaN norm. With a trace of 0, any norm above 0 still passes.
    if (!(norm > 1e-9 * trace)) return std::vector<double>(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) v[i] = next[i] / norm;
  }
  // The Rayleigh quotient of the unit vector.
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t k = 0; k < n; ++k) s += a[i * n + k] * v[k];
    value += v[i] * s;
  }
  return v;
}

}  // namespace

void TGridMapNetwork::Initialise(const TNeuroPatterns& patterns, TMapInitialisation how, TRandomSource random) {
  // The pattern rows are checked as training checks them, and the method is checked, before any
  // weight changes.
  if (patterns.Count() == 0) throw ENeuroException("The pattern set is empty.");
  gridmap::CheckPatterns(patterns, Inputs);
  if (static_cast<std::uint8_t>(how) > static_cast<std::uint8_t>(TMapInitialisation::Pca)) {
    throw ENeuroException("Grid map initialisation is out of range.");
  }
  CommitLiveCopies();
  const std::int32_t cells = NodeTotal();
  const auto inputs = static_cast<std::size_t>(Inputs);
  if (how == TMapInitialisation::Random) {
    // Redraws every link from RandomRange(0, 1) on the given source; the patterns are only
    // checked.
    for (const auto& link : Links) link->SetWeight(RandomRange(0.0, 1.0, random));
    return;
  }
  const std::vector<double> means = InputMeans(patterns, inputs);
  const std::int32_t count = patterns.Count();
  if (how == TMapInitialisation::Sample) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // A partial Fisher-Yates shuffle: the first min(cells, rows) nodes each get a different row,
    // and any nodes beyond the row count draw rows with replacement. Missing values take that
    // input's mean.
    for (std::int32_t j = 0; j < cells; ++j) {
      std::int32_t row = 0;
      if (j < count) {
        const std::int32_t left = count - j;
        const auto t = j + std::min<std::int32_t>(left - 1, static_cast<std::int32_t>(random.NextDouble() * left));
        std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(t)]);
        row = order[static_cast<std::size_t>(j)];
      } else {
        row = std::min<std::int32_t>(count - 1, static_cast<std::int32_t>(random.NextDouble() * count));
      }
      const TNeuroValueArray& values = patterns.Pattern(row)->InputValues();
      for (std::size_t k = 0; k < inputs; ++k) {
        Links[j * inputs + k]->SetWeight(std::isnan(values[k]) ? means[k] : values[k]);
      }
    }
    return;
  }
  // The covariance over the pairs of values that are both numbers.
  std::vector<double> cov(inputs * inputs, 0.0);
  std::vector<double> pairs(inputs * inputs, 0.0);
  for (std::int32_t p = 0; p < count; ++p) {
    const TNeuroValueArray& row = patterns.Pattern(p)->InputValues();
    for (std::size_t a = 0; a < inputs; ++a) {
      if (std::isnan(row[a])) continue;
      for (std::size_t b = 0; b < inputs; ++b) {
        if (std::isnan(row[b])) continue;
        cov[a * inputs + b] += (row[a] - means[a]) * (row[b] - means[b]);
        pairs[a * inputs + b] += 1.0;
      }
    }
  }
  for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = pairs[i] > 0.0 ? cov[i] / pairs[i] : 0.0;
  double value1 = 0.0;
  double value2 = 0.0;
  const std::vector<double> v1 = PowerVector(cov, inputs, {}, value1);
  const std::vector<double> v2 = PowerVector(cov, inputs, v1, value2);
  // The square roots of the two leading eigenvalues (clamped at 0) are the spreads along the two
  // directions.
  const double s1 = std::sqrt(std::max(value1, 0.0));
  const double s2 = std::sqrt(std::max(value2, 0.0));
  // Positions run from -1 to 1 across the drawn grid.
  double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0;
  for (std::int32_t j = 0; j < cells; ++j) {
    const auto [x, y] = NodeCentre(j);
    xLow = j == 0 ? x : std::min(xLow, x);
    xHigh = j == 0 ? x : std::max(xHigh, x);
    yLow = j == 0 ? y : std::min(yLow, y);
    yHigh = j == 0 ? y : std::max(yHigh, y);
  }
  // Each node's weights are the mean, plus its x position in [-1, 1] times the first spread and
  // direction, plus its y position times the second. A single row or column puts that position at
  // 0.
  for (std::int32_t j = 0; j < cells; ++j) {
    const auto [x, y] = NodeCentre(j);
    const double a = xHigh > xLow ? -1.0 + 2.0 * (x - xLow) / (xHigh - xLow) : 0.0;
    const double b = yHigh > yLow ? -1.0 + 2.0 * (y - yLow) / (yHigh - yLow) : 0.0;
    for (std::size_t k = 0; k < inputs; ++k) {
      Links[j * inputs + k]->SetWeight(means[k] + a * s1 * v1[k] + b * s2 * v2[k]);
    }
  }
}

// --- Text dump and file record ---------------------------------------------------

void TGridMapNetwork::Describe(TStream& stream) {
  // Prints one line per map node, starting with its row and column; a map whose arrays are too
  // small prints nothing.
  CommitLiveCopies();
  TPrintObject out(stream);
  const std::int32_t cells = NodeTotal();
  if (Nodes.size() < static_cast<std::size_t>(Inputs) + cells) return;
  for (std::int32_t j = 0; j < cells; ++j) {
    out.Print(std::to_string(j / Columns()) + " " + std::to_string(j % Columns()) + " ");
    MapNode(j)->Describe(stream);
    out.NewLine();
  }
}

namespace {

// A schedule is its shape byte, then Start and End as doubles; ReadSchedule reads the same order.
void WriteSchedule(TStream& stream, const TMapSchedule& schedule) {
  WriteUInt8(stream, static_cast<std::uint8_t>(schedule.Shape));
  WriteDouble(stream, schedule.Start);
  WriteDouble(stream, schedule.End);
}

TMapSchedule ReadSchedule(TStream& stream) {
  TMapSchedule schedule;
  schedule.Shape = static_cast<TScheduleShape>(ReadUInt8(stream));
  schedule.Start = ReadDouble(stream);
  schedule.End = ReadDouble(stream);
  return schedule;
}

// A stored flag: 0 or 1, nothing else.
bool ReadFlag(TStream& stream) {
  // Any byte above 1 makes the whole record invalid, rather than counting as true.
  const std::uint8_t flag = ReadUInt8(stream);
  if (flag > 1) throw ENeuroException(InvalidFormatMessage);
  return flag == 1;
}

}  // namespace

void TGridMapNetwork::SaveToStream(TStream& stream) {
  // The field order here must match LoadFromStream exactly, and the base network record follows
  // the settings.
  CommitLiveCopies();
  WriteUInt8(stream, GridMapKind);
  WriteInt32(stream, MapSettings.Rows);
  WriteInt32(stream, MapSettings.Columns);
  WriteUInt8(stream, static_cast<std::uint8_t>(MapSettings.Topology));
  WriteUInt8(stream, MapSettings.Toroidal ? 1 : 0);
  WriteUInt8(stream, static_cast<std::uint8_t>(MapSettings.Neighbourhood));
  WriteUInt8(stream, static_cast<std::uint8_t>(MapSettings.Mode));
  WriteUInt8(stream, MapSettings.Shuffle ? 1 : 0);
  WriteSchedule(stream, MapSettings.Rate);
  WriteSchedule(stream, MapSettings.Radius);
  WriteInt32(stream, MapSettings.EpochCount);
  WriteUInt8(stream, static_cast<std::uint8_t>(MapSettings.GridDistance));
  WriteUInt8(stream, MapSettings.DrawWithReplacement ? 1 : 0);
  WriteUInt8(stream, MapSettings.HalfRadiusBelowOne ? 1 : 0);
  TCustomNeuroNetwork::SaveToStream(stream);
}

// Runs during the base load, after LoadFromStream has set the new settings. The counts must fit
// the grid exactly: a 4 x 5 grid with 23 nodes has 3 inputs and needs exactly 60 links.
void TGridMapNetwork::CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) {
  TCustomNeuroNetwork::CheckTopologyCounts(nodeCount, linkCount);
  const std::int64_t cells = static_cast<std::int64_t>(MapSettings.Rows) * MapSettings.Columns;
  const std::int64_t inputs = nodeCount - cells;
  if (!ShapeFits(inputs, MapSettings.Rows, MapSettings.Columns) || linkCount != inputs * cells) {
    throw ENeuroException(InvalidFormatMessage);
  }
}

void TGridMapNetwork::LoadFromStream(TStream& stream) {
  // Refused before anything else is read. TellKindByteRight is called only once the byte matched.
  if (ReadUInt8(stream) != GridMapKind) throw ENeuroException(InvalidFormatMessage);
  detail::TellKindByteRight(stream);
  TGridMapSettings settings;
  settings.Rows = ReadInt32(stream);
  settings.Columns = ReadInt32(stream);
  // Enumerations out of their lists are refused by CheckSettings below.
  settings.Topology = static_cast<TGridTopology>(ReadUInt8(stream));
  settings.Toroidal = ReadFlag(stream);
  settings.Neighbourhood = static_cast<TMapNeighbourhood>(ReadUInt8(stream));
  settings.Mode = static_cast<TMapTrainingMode>(ReadUInt8(stream));
  settings.Shuffle = ReadFlag(stream);
  settings.Rate = ReadSchedule(stream);
  settings.Radius = ReadSchedule(stream);
  settings.EpochCount = ReadInt32(stream);
  settings.GridDistance = static_cast<TMapGridDistance>(ReadUInt8(stream));
  settings.DrawWithReplacement = ReadFlag(stream);
  settings.HalfRadiusBelowOne = ReadFlag(stream);
  // Every settings failure in a record becomes the same invalid-format message.
  try {
    CheckSettings(settings);
  } catch (const ENeuroException&) {
    throw ENeuroException(InvalidFormatMessage);
  }
  // Checks the grid alone, with one input, before the node count is known. The real input count is
  // checked in CheckTopologyCounts.
  if (!ShapeFits(1, settings.Rows, settings.Columns)) throw ENeuroException(InvalidFormatMessage);
  // The old map stays aside, whole, until the load commits.
  TNetworkLoad load(*this);
  load.Keep(MapSettings);
  load.Keep(Inputs);
  // Set before the base load, because CheckTopologyCounts and the topology build read the new Rows
  // and Columns.
  MapSettings = settings;
  TCustomNeuroNetwork::LoadFromStream(stream);
  load.Commit();
}

}  // namespace lumivex

// --- Queries that change nothing ------------------------------------------------

namespace lumivex {

namespace {

// The map's weights in the flat layout, read from the link fields of a map
// built as BuildTopology builds it: the copy belongs to one query.
class TGridWeights {
 public:
  // Stores the weights input by input, Stride values per input (StrideFor(Cells)), so weight k of
  // node j is at k x Stride + j. At least one thread is used whatever ThreadCount holds. Each
  // query builds its own copy, which costs inputs x cells reads, even in Weight.
  explicit TGridWeights(const TGridMapNetwork& map)
      : Inputs(static_cast<std::size_t>(map.InputCount())),
        Cells(static_cast<std::size_t>(map.NodeTotal())),
        Stride(TGridMapFlatState::StrideFor(Cells)),
        Threads(std::max(1, map.ThreadCount)) {
    // Refused unless FlatPathApplies, since the copy reads links by the Links[j x Inputs + k]
    // layout.
    if (!map.FlatPathApplies()) {
      throw ENeuroException(
          "The grid map's queries need the library's own map nodes and links, joined as the map builds them.");
    }
    Weights.assign(Inputs * Stride, 0.0);
    for (std::size_t j = 0; j < Cells; ++j) {
      for (std::size_t k = 0; k < Inputs; ++k) {
        const double w = map.Links[j * Inputs + k]->Weight;
        // A NaN or infinite weight refuses the whole query.
        if (!std::isfinite(w)) throw ENeuroException("The map holds a weight that is not a finite number.");
        Weights[k * Stride + j] = w;
      }
    }
  }

  double At(std::size_t node, std::size_t input) const { return Weights[input * Stride + node]; }
  // Every node's squared distance to x, into sums (Stride values).
  void Sums(const double* x, std::vector<double>& sums) const {
    // Sums can hold padding past Cells; Distances cuts it off.
    sums.resize(Stride);
    TGridMapFlatState::RowSums(Weights.data(), Inputs, Stride, x, sums.data());
  }
  // Each of count rows' winner and squared distance.
  void Winners(const double* rows, std::size_t count, std::vector<std::int32_t>& winners,
               std::vector<double>& best) const {
    winners.resize(count);
    best.resize(count);
    TGridMapFlatState::Winners(Weights.data(), Inputs, Stride, Cells, rows, count, winners.data(), best.data(),
                               Threads);
  }

  const std::size_t Inputs;
  const std::size_t Cells;
  const std::size_t Stride;
  const std::int32_t Threads;

 private:
  std::vector<double> Weights;
};

// The patterns' inputs row after row, checked as training checks them.
std::vector<double> PatternRows(const TNeuroPatterns& patterns, std::int32_t inputs) {
  // An empty set is refused, so the queries that divide by the pattern count never divide by 0.
  if (patterns.Count() == 0) throw ENeuroException("The pattern set is empty.");
  gridmap::CheckPatterns(patterns, inputs);
  std::vector<double> rows;
  rows.reserve(static_cast<std::size_t>(patterns.Count()) * static_cast<std::size_t>(inputs));
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroValueArray& values = patterns.Pattern(p)->InputValues();
    rows.insert(rows.end(), values.begin(), values.end());
  }
  return rows;
}

void CheckVector(std::span<const double> row, std::size_t inputs) {
  if (row.size() != inputs) {
    throw ENeuroException("The map takes " + std::to_string(inputs) + " input values, not " +
                          std::to_string(row.size()) + ".");
  }
  gridmap::CheckRow(row, "The input vector holds");
}

// Node index to row and column, with the distance as the root of the squared sum. Example: 5
// columns, node 12 gives row 2, column 2.
TMapWinner WinnerOf(std::size_t node, double sum, std::int32_t columns) {
  return {static_cast<std::int32_t>(node / static_cast<std::size_t>(columns)),
          static_cast<std::int32_t>(node % static_cast<std::size_t>(columns)), std::sqrt(sum)};
}

}  // namespace

// Both indices are checked before the copy is built.
double TGridMapNetwork::Weight(std::int32_t node, std::int32_t input) const {
  CheckNode(*this, node);
  if (input < 0 || input >= Inputs) throw ERangeError();
  const TGridWeights weights(*this);
  return weights.At(static_cast<std::size_t>(node), static_cast<std::size_t>(input));
}

TMapWinner TGridMapNetwork::FindWinner(std::span<const double> row) const {
  const TGridWeights weights(*this);
  // The copy comes first, because the length check uses its input count.
  CheckVector(row, weights.Inputs);
  std::vector<std::int32_t> winner;
  std::vector<double> best;
  weights.Winners(row.data(), 1, winner, best);
  return WinnerOf(static_cast<std::size_t>(winner[0]), best[0], Columns());
}

void TGridMapNetwork::FindWinners(std::span<const double> rows, std::span<TMapWinner> winners) const {
  const TGridWeights weights(*this);
  // Example: 3 inputs and 4 winners need exactly 12 values. Every row is checked before any
  // search.
  if (rows.size() != winners.size() * weights.Inputs) {
    throw ENeuroException("The map takes " + std::to_string(weights.Inputs) + " input values a row, not " +
                          std::to_string(rows.size()) + " values for " + std::to_string(winners.size()) +
                          " rows.");
  }
  for (std::size_t r = 0; r < winners.size(); ++r) CheckVector(rows.subspan(r * weights.Inputs, weights.Inputs), weights.Inputs);
  std::vector<std::int32_t> found;
  std::vector<double> best;
  weights.Winners(rows.data(), winners.size(), found, best);
  for (std::size_t r = 0; r < winners.size(); ++r) {
    winners[r] = WinnerOf(static_cast<std::size_t>(found[r]), best[r], Columns());
  }
}

std::vector<double> TGridMapNetwork::Distances(std::span<const double> row) const {
  const TGridWeights weights(*this);
  CheckVector(row, weights.Inputs);
  std::vector<double> sums;
  weights.Sums(row.data(), sums);
  sums.resize(weights.Cells);
  for (double& s : sums) s = std::sqrt(s);
  return sums;
}

// The mean distance from each row to its winner.
double TGridMapNetwork::QuantizationError(const TNeuroPatterns& patterns) const {
  const TGridWeights weights(*this);
  const std::vector<double> rows = PatternRows(patterns, Inputs);
  std::vector<std::int32_t> winners;
  std::vector<double> best;
  weights.Winners(rows.data(), static_cast<std::size_t>(patterns.Count()), winners, best);
  double sum = 0.0;
  for (const double b : best) sum += std::sqrt(b);
  return sum / patterns.Count();
}

// The share of rows whose best and second-best nodes are more than 1 apart on the grid; a one-node
// map has no second, so it gives 0. Ties go to the lowest index, and with rectangular centres a
// diagonal second (sqrt(2)) counts as apart.
double TGridMapNetwork::TopographicError(const TNeuroPatterns& patterns) const {
  const TGridWeights weights(*this);
  const std::vector<double> rows = PatternRows(patterns, Inputs);
  if (weights.Cells == 1) return 0.0;
  std::vector<double> sums;
  std::int32_t apart = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    weights.Sums(rows.data() + static_cast<std::size_t>(p) * weights.Inputs, sums);
    std::size_t best = 0;
    for (std::size_t j = 1; j < weights.Cells; ++j) {
      if (sums[j] < sums[best]) best = j;
    }
    std::size_t second = best == 0 ? 1 : 0;
    for (std::size_t j = second + 1; j < weights.Cells; ++j) {
      if (j != best && sums[j] < sums[second]) second = j;
    }
    if (GridDistance(static_cast<std::int32_t>(best), static_cast<std::int32_t>(second)) > 1.0) ++apart;
  }
  return static_cast<double>(apart) / patterns.Count();
}

// Each node's mean weight-space distance to its Neighbours. A node with none, as on a 1 x 1 grid,
// keeps 0.
std::vector<double> TGridMapNetwork::UMatrix() const {
  const TGridWeights weights(*this);
  std::vector<double> heights(weights.Cells, 0.0);
  for (std::size_t j = 0; j < weights.Cells; ++j) {
    const std::vector<std::int32_t> around = Neighbours(static_cast<std::int32_t>(j));
    if (around.empty()) continue;
    double sum = 0.0;
    for (const std::int32_t other : around) {
      double squares = 0.0;
      for (std::size_t k = 0; k < weights.Inputs; ++k) {
        const double d = weights.At(j, k) - weights.At(static_cast<std::size_t>(other), k);
        squares += d * d;
      }
      sum += std::sqrt(squares);
    }
    heights[j] = sum / static_cast<double>(around.size());
  }
  return heights;
}

// One input's weight at every node, in node order.
std::vector<double> TGridMapNetwork::ComponentPlane(std::int32_t input) const {
  if (input < 0 || input >= Inputs) throw ERangeError();
  const TGridWeights weights(*this);
  std::vector<double> plane(weights.Cells);
  for (std::size_t j = 0; j < weights.Cells; ++j) plane[j] = weights.At(j, static_cast<std::size_t>(input));
  return plane;
}

namespace {

std::vector<std::int32_t> PatternWinners(const TGridWeights& weights, const TNeuroPatterns& patterns,
                                         std::int32_t inputs) {
  const std::vector<double> rows = PatternRows(patterns, inputs);
  std::vector<std::int32_t> winners;
  std::vector<double> best;
  weights.Winners(rows.data(), static_cast<std::size_t>(patterns.Count()), winners, best);
  return winners;
}

}  // namespace

// How many rows each node wins.
std::vector<std::int32_t> TGridMapNetwork::HitCounts(const TNeuroPatterns& patterns) const {
  const TGridWeights weights(*this);
  std::vector<std::int32_t> hits(weights.Cells, 0);
  for (const std::int32_t w : PatternWinners(weights, patterns, Inputs)) ++hits[static_cast<std::size_t>(w)];
  return hits;
}

std::vector<std::int32_t> TGridMapNetwork::NodeClasses(const TNeuroPatterns& patterns,
                                                       std::span<const std::int32_t> classes) const {
  const TGridWeights weights(*this);
  const std::vector<std::int32_t> winners = PatternWinners(weights, patterns, Inputs);
  // MajorityClasses gets one entry per node count, the winners and the classes.
  return gridmap::MajorityClasses<std::int32_t>(weights.Cells, winners, classes);
}

// The pattern rows are checked before the value count. A NaN value is skipped, and a node that won
// no counted row gets NaN.
std::vector<double> TGridMapNetwork::NodeMeans(const TNeuroPatterns& patterns, std::span<const double> values) const {
  const TGridWeights weights(*this);
  const std::vector<std::int32_t> winners = PatternWinners(weights, patterns, Inputs);
  if (values.size() != winners.size()) {
    throw ENeuroException("One value per pattern: " + std::to_string(winners.size()) + " patterns, " +
                          std::to_string(values.size()) + " values.");
  }
  std::vector<double> sum(weights.Cells, 0.0);
  std::vector<double> count(weights.Cells, 0.0);
  for (std::size_t p = 0; p < winners.size(); ++p) {
    if (std::isnan(values[p])) continue;
    sum[static_cast<std::size_t>(winners[p])] += values[p];
    count[static_cast<std::size_t>(winners[p])] += 1.0;
  }
  for (std::size_t j = 0; j < weights.Cells; ++j) {
    sum[j] = count[j] > 0.0 ? sum[j] / count[j] : std::numeric_limits<double>::quiet_NaN();
  }
  return sum;
}

}  // namespace lumivex

#include "NeuroSON.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "NeuroFlatOperation.h"
#include "NeuroGridMapFlat.h"
#include "NeuroSONFlat.h"
#include "PlatformExact.h"
#include "PlatformFormat.h"

namespace lumivex {

namespace {

constexpr std::int64_t MaxCount = std::numeric_limits<std::int32_t>::max();

// A grid whose map nodes and links can be counted in 32 bits.
bool ShapeFits(std::int64_t inputCount, std::int64_t rows, std::int64_t columns) {
  if (inputCount < 0 || rows < 0 || columns < 0) return false;
  return rows * columns <= MaxCount && inputCount * rows * columns <= MaxCount;
}

constexpr const char* ShapeMessage =
    "Self-organizing map shape must be non-negative and hold at most 2147483647 links.";

}  // namespace

// --- TSelfOrganizingNode ----------------------------------------------------

void TSelfOrganizingNode::Compute() {
  double sum = 0.0;
  for (TCustomNeuroLink* link : InLinks) {
    const double source = link->Source->GetValue();
    const double d = source - link->GetWeight();
    sum += d * d;
  }
  SetValue(std::sqrt(sum));
}

void TSelfOrganizingNode::Learn() {
  for (TCustomNeuroLink* link : InLinks) {
    const double source = link->Source->GetValue();
    const double distance = source - link->GetWeight();
    link->AdjustWeight(distance * GetLearningRate());
  }
}

void TSelfOrganizingNode::Describe(TStream& stream) { DescribeInLinkWeights(*this, stream); }

// --- TSelfOrganizingLink ----------------------------------------------------

// The Adaline constructor has drawn a weight in [-1, 1) already; the map
// wants one in [0, 1).
TSelfOrganizingLink::TSelfOrganizingLink(TRandomSource random) : TAdalineLink(random) {
  SetWeight(RandomRange(0.0, 1.0, random));
}

// --- TSelfOrganizingGrid -----------------------------------------------------

void TSelfOrganizingGrid::Allocate(std::int32_t rows, std::int32_t columns) {
  Free();
  if (rows < 0 || columns < 0) return;
  Nodes.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  RowCount = rows;
  ColumnCount = columns;
}

void TSelfOrganizingGrid::Free() {
  FreeObjectArray(Nodes);
  RowCount = 0;
  ColumnCount = 0;
}

// --- TSelfOrganizingNetwork: shape ------------------------------------------

TSelfOrganizingNetwork::TSelfOrganizingNetwork() = default;

TSelfOrganizingNetwork::TSelfOrganizingNetwork(std::int32_t inputCount, std::int32_t rows,
                                               std::int32_t columns, double initialLearningRate,
                                               double finalLearningRate,
                                               std::int32_t initialNeighborhood,
                                               std::int32_t neighborhoodPeriod,
                                               std::int32_t epochCount, TRandomSource random) {
  if (!ShapeFits(inputCount, rows, columns)) throw ENeuroException(ShapeMessage);
  InitialLearningRate = initialLearningRate;
  CurrentLearningRate = initialLearningRate;
  FinalLearningRate = finalLearningRate;
  InitialNeighborhood = initialNeighborhood;
  NeighborhoodPeriod = neighborhoodPeriod;
  EpochCount = epochCount;
  Epoch = 0;
  NodeCount = inputCount;
  Neighborhood = initialNeighborhood;
  Rows = rows;
  Columns = columns;
  BuildTopologyDrawingFrom(random);
}

TSelfOrganizingNetwork::~TSelfOrganizingNetwork() {
  // The map nodes first; the network destructor then frees links and inputs.
  Grid.Free();
}

void TSelfOrganizingNetwork::FreeTopology() {
  FreeObjectArray(Links);
  FreeObjectArray(Nodes);
  Grid.Free();
  NodeCount = 0;
  LinkCount = 0;
}

void TSelfOrganizingNetwork::BuildTopology() {
  if (!ShapeFits(NodeCount, Rows, Columns)) throw ENeuroException(ShapeMessage);
  const std::int32_t inputCount = NodeCount;
  FreeTopology();
  try {
    NodeCount = inputCount;
    LinkCount = static_cast<std::int32_t>(static_cast<std::int64_t>(NodeCount) * Rows * Columns);
    AllocObjectArray(NodeCount, Nodes);
    Grid.Allocate(Rows, Columns);
    AllocObjectArray(LinkCount, Links);
    // Nodes and links each in one run of memory, in the order they are made.
    TNeuroObjectSlab nodeSlab(TNeuroObjectSlab::Room<TInputNeuroNode>(NodeCount) +
                              TNeuroObjectSlab::Room<TSelfOrganizingNode>(
                                  static_cast<std::int64_t>(Rows) * Columns));
    TNeuroObjectSlab linkSlab(TNeuroObjectSlab::Room<TSelfOrganizingLink>(LinkCount));
    for (std::int32_t k = 0; k < NodeCount; ++k) Nodes[k] = nodeSlab.Make<TInputNeuroNode>();
    // Identifiers: per map node in row-major order, the node, then its links.
    std::size_t j = 0;
    for (auto& cell : Grid.Cells()) {
      cell = nodeSlab.Make<TSelfOrganizingNode>();
      for (std::int32_t k = 0; k < NodeCount; ++k, ++j) {
        Links[j] = linkSlab.Make<TSelfOrganizingLink>(TopologyRandom());
        Nodes[k]->Connect(cell.get(), Links[j].get());
      }
    }
  } catch (...) {
    // Never leave a half-filled map behind (null entries).
    FreeTopology();
    throw;
  }
}

TSelfOrganizingNode* TSelfOrganizingNetwork::GridNode(std::int32_t row, std::int32_t column) const {
  if (row < 0 || row >= Rows || column < 0 || column >= Columns) throw ERangeError();
  return Grid[row][column];
}

// --- TSelfOrganizingNetwork: competition and training ------------------------

void TSelfOrganizingNetwork::Compute() {
  GatherInputs();
  // A map with no nodes (one dimension 0) has nothing to visit; walking the
  // other dimension's empty rows could take billions of steps.
  if (Grid.empty()) return;
  double best = 2147483647.0;
  for (std::int32_t r = 0; r < Rows; ++r) {
    for (std::int32_t c = 0; c < Columns; ++c) {
      TSelfOrganizingNode* node = Grid[r][c];
      node->Compute();
      const double distance = node->GetValue();
      // Strictly smaller: a tie keeps the earlier node in row-major order.
      if (distance < best) {
        WinnerRow = r;
        WinnerColumn = c;
        best = distance;
      }
    }
  }
}

void TSelfOrganizingNetwork::Learn() {
  if (Grid.empty()) return;
  // In 64 bits, so that no radius or winner position can overflow.
  const std::int64_t radius = Neighborhood;
  const std::int64_t rowLow = std::max<std::int64_t>(WinnerRow - radius, 0);
  const std::int64_t rowHigh = std::min<std::int64_t>(WinnerRow + radius, Rows - 1);
  const std::int64_t colLow = std::max<std::int64_t>(WinnerColumn - radius, 0);
  const std::int64_t colHigh = std::min<std::int64_t>(WinnerColumn + radius, Columns - 1);
  for (std::int64_t r = rowLow; r <= rowHigh; ++r) {
    for (std::int64_t c = colLow; c <= colHigh; ++c) {
      TSelfOrganizingNode* node = Grid[static_cast<std::int32_t>(r)][static_cast<std::int32_t>(c)];
      node->SetLearningRate(CurrentLearningRate);
      node->Learn();
    }
  }
}

void TSelfOrganizingNetwork::CheckSchedule() const {
  if (EpochCount < 1) {
    throw ENeuroException("Self-organizing network needs an EpochCount of at least 1.");
  }
  if (NeighborhoodPeriod < 1) {
    throw ENeuroException("Self-organizing network needs a NeighborhoodPeriod of at least 1.");
  }
}

namespace {

// (-1)^negative v 2^exponent, the product of a double and an integer.
struct TSignedTerm {
  bool Negative = false;
  exact::TNatural Magnitude;
  int Exponent = 0;
};

TSignedTerm Times(double x, std::int64_t m) {
  const exact::TDyadic d = exact::DyadicOf(x);
  const auto size = static_cast<std::uint64_t>(m < 0 ? -m : m);
  return {d.Negative != (m < 0), exact::Multiply(exact::FromUint64(d.Mantissa), exact::FromUint64(size)),
          d.Exponent};
}

}  // namespace

// initial - (epoch / epochCount) (initial - final) is, as a real number,
// (initial (epochCount - epoch) + final epoch) / epochCount: the numerator
// exactly in integers, then one division rounded once, the same on every
// machine. Infinities, NaNs and a count below 1 (which EpochDone refuses)
// take plain double arithmetic, whose IEEE result is the same everywhere.
double TSelfOrganizingNetwork::ScheduledLearningRate(double initial, double final,
                                                     std::int32_t epoch, std::int32_t epochCount) {
  if (!std::isfinite(initial) || !std::isfinite(final) || epochCount < 1) {
    return initial - (static_cast<double>(epoch) / epochCount) * (initial - final);
  }
  TSignedTerm a = Times(initial, static_cast<std::int64_t>(epochCount) - epoch);
  TSignedTerm b = Times(final, epoch);
  // Both on the lower exponent, then the signed sum.
  const int exponent = std::min(a.Exponent, b.Exponent);
  a.Magnitude = exact::ShiftLeft(a.Magnitude, a.Exponent - exponent);
  b.Magnitude = exact::ShiftLeft(b.Magnitude, b.Exponent - exponent);
  bool negative = a.Negative;
  exact::TNatural sum;
  if (a.Negative == b.Negative) {
    sum = exact::Add(a.Magnitude, b.Magnitude);
  } else if (exact::Compare(a.Magnitude, b.Magnitude) >= 0) {
    sum = exact::Subtract(a.Magnitude, b.Magnitude);
  } else {
    sum = exact::Subtract(b.Magnitude, a.Magnitude);
    negative = b.Negative;
  }
  if (sum.empty()) return 0.0;
  // Enough quotient bits that the remainder only breaks ties.
  const auto divisor = static_cast<std::uint32_t>(epochCount);
  const int extra = std::max(0, 64 + 32 - exact::BitLength(sum));
  const exact::TNatural scaled = exact::ShiftLeft(sum, extra);
  return exact::RoundToDouble(exact::DivideSmall(scaled, divisor), exponent - extra, negative,
                              !exact::DividesExactly(scaled, divisor));
}

void TSelfOrganizingNetwork::EpochDone(std::int32_t) {
  CheckSchedule();
  AdvanceSchedule(Epoch, CurrentLearningRate, Neighborhood);
}

void TSelfOrganizingNetwork::AdvanceSchedule(std::int32_t& epoch, double& rate,
                                             std::int32_t& radius) const {
  ++epoch;
  rate = ScheduledLearningRate(InitialLearningRate, FinalLearningRate, epoch, EpochCount);
  // The test looks one epoch ahead: epoch + 1.
  if ((static_cast<std::int64_t>(epoch) + 1) % NeighborhoodPeriod == 0 && radius > 0) --radius;
}

std::vector<TSelfOrganizingNetwork::TScheduleStep> TSelfOrganizingNetwork::PlannedSchedule() const {
  CheckSchedule();
  std::vector<TScheduleStep> steps;
  if (Epoch >= EpochCount) return steps;
  steps.reserve(static_cast<std::size_t>(EpochCount - std::max(Epoch, 0)));
  std::int32_t epoch = Epoch;
  double rate = CurrentLearningRate;
  std::int32_t radius = Neighborhood;
  while (epoch < EpochCount) {
    steps.push_back({rate, radius});
    AdvanceSchedule(epoch, rate, radius);
  }
  return steps;
}

void TSelfOrganizingNetwork::Train(TNeuroPatterns* patterns) { TrainBounded(patterns, 0); }

TTrainingResult TSelfOrganizingNetwork::TrainBounded(TNeuroPatterns* patterns,
                                                     std::int64_t maxEpochs) {
  TTrainingResult result;
  if (patterns == nullptr) return result;
  // Refuse a schedule EpochDone cannot advance, and values no distance can
  // be measured to, before any weight moves.
  if (EpochCount >= 1) CheckSchedule();
  RefuseNonFiniteValues(*patterns);
  if (EpochCount < 1) return result;
  const bool observed = static_cast<bool>(OnEpoch);
  if (!Flat) Flat = std::make_unique<TSelfOrganizingFlatState>();
  TFlatOperation<TSelfOrganizingFlatState> flat(*Flat, *this, patterns);
  for (std::int32_t epoch = 0; epoch < EpochCount; ++epoch) {
    if (maxEpochs > 0 && result.Epochs >= maxEpochs) {
      result.End = TTrainingEnd::Limit;
      break;
    }
    const double distances =
        flat ? flat->PresentAll(*this, observed) : PresentThroughObjects(*patterns, observed);
    const double rate = CurrentLearningRate;
    const std::int32_t radius = Neighborhood;
    EpochDone(0);
    ++result.Epochs;
    if (!observed) continue;
    TEpochReport report;
    report.Epoch = result.Epochs;
    report.MeanAbsError = patterns->Count() > 0 ? distances / patterns->Count() : 0.0;
    report.LearningRate = rate;
    report.Radius = radius;
    // The observer sees the map as it stands, and what it changes counts
    // (even when it raises: nothing of the copy is written after it).
    const bool onCopy = static_cast<bool>(flat);
    flat.Commit();
    const bool stop = OnEpoch(report);
    // The patterns' inputs stay taken; only the map is read again (and
    // must still take every pattern).
    if (onCopy) flat.Recapture(*this, nullptr);
    if (stop && epoch + 1 < EpochCount) {
      result.End = TTrainingEnd::Stopped;
      break;
    }
  }
  return result;
}

double TSelfOrganizingNetwork::PresentThroughObjects(TNeuroPatterns& patterns, bool distances) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < patterns.Count(); ++i) {
    SetInputs(patterns.Pattern(i));
    Compute();
    Learn();
    // Learning moves weights, not the distances Compute left in the nodes.
    // The winner fields of a loaded file may lie off the grid.
    if (distances && WinnerRow >= 0 && WinnerRow < Rows && WinnerColumn >= 0 &&
        WinnerColumn < Columns) {
      sum += Grid[WinnerRow][WinnerColumn]->GetValue();
    }
  }
  return sum;
}

bool TSelfOrganizingNetwork::FlatPathApplies() const {
  return TSelfOrganizingFlatState::Applies(*this);
}

// --- TSelfOrganizingNetwork: text dump and file record -----------------------

void TSelfOrganizingNetwork::Describe(TStream& stream) {
  if (Grid.empty()) return;
  TPrintObject out(stream);
  for (std::int32_t r = 0; r < Rows; ++r) {
    for (std::int32_t c = 0; c < Columns; ++c) {
      out.Print(std::to_string(r) + " " + std::to_string(c) + " ");
      Grid[r][c]->Describe(stream);
      out.NewLine();
    }
  }
}

void TSelfOrganizingNetwork::SaveToStream(TStream& stream) {
  WriteDouble(stream, InitialLearningRate);
  WriteDouble(stream, FinalLearningRate);
  WriteInt32(stream, InitialNeighborhood);
  WriteInt32(stream, NeighborhoodPeriod);
  WriteInt32(stream, EpochCount);
  WriteInt32(stream, Rows);
  WriteInt32(stream, Columns);
  TAdalineNetwork::SaveToStream(stream);
  for (const auto& node : Grid.Cells()) node->SaveToStream(stream);
}

void TSelfOrganizingNetwork::CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount) {
  // Not the Adaline's check: there is no bias or output node here.
  TCustomNeuroNetwork::CheckTopologyCounts(nodeCount, linkCount);
  if (!ShapeFits(nodeCount, Rows, Columns) ||
      linkCount != static_cast<std::int64_t>(nodeCount) * Rows * Columns) {
    throw ENeuroException(InvalidFormatMessage);
  }
}

void TSelfOrganizingNetwork::LoadFromStream(TStream& stream) {
  const double initialLearningRate = ReadDouble(stream);
  const double finalLearningRate = ReadDouble(stream);
  const std::int32_t initialNeighborhood = ReadInt32(stream);
  const std::int32_t neighborhoodPeriod = ReadInt32(stream);
  const std::int32_t epochCount = ReadInt32(stream);
  const std::int32_t rows = ReadInt32(stream);
  const std::int32_t columns = ReadInt32(stream);
  if (!ShapeFits(0, rows, columns)) throw ENeuroException(InvalidFormatMessage);
  // At the least: kind byte, two counts, the Adaline rate and one record per
  // map node. The base record checks its own node and link records.
  const std::int64_t mapBytes = static_cast<std::int64_t>(rows) * columns * MinNodeRecordSize;
  try {
    stream.Require(1 + 4 + 4 + 8 + mapBytes);
  } catch (const EReadError&) {
    // The map's counts come before its kind byte: whether that byte is next
    // says whether a map's record was cut short.
    detail::TellCountRefusedBeforeKindByte(stream, NetworkKind());
    throw;
  }

  // The old map, nodes and links stay aside, whole, until the load commits.
  TNetworkLoad load(*this);
  load.SetAside(Grid);
  load.Keep(InitialLearningRate);
  load.Keep(FinalLearningRate);
  load.Keep(InitialNeighborhood);
  load.Keep(NeighborhoodPeriod);
  load.Keep(EpochCount);
  load.Keep(Rows);
  load.Keep(Columns);
  InitialLearningRate = initialLearningRate;
  FinalLearningRate = finalLearningRate;
  InitialNeighborhood = initialNeighborhood;
  NeighborhoodPeriod = neighborhoodPeriod;
  EpochCount = epochCount;
  Rows = rows;
  Columns = columns;
  TAdalineNetwork::LoadFromStream(stream);
  for (const auto& node : Grid.Cells()) node->LoadFromStream(stream);
  load.Commit();
}

// --- TSelfOrganizingNetwork: queries that change nothing ---------------------

namespace {

// The map's weight vectors, node by node in row-major order, copied from
// the link fields of a map built as BuildTopology builds it: the copy
// belongs to one query, so the map itself is only read.
class TMapWeights {
 public:
  explicit TMapWeights(const TSelfOrganizingNetwork& map)
      : Inputs(static_cast<std::size_t>(map.NodeCount)),
        Columns(static_cast<std::size_t>(map.Columns)),
        Cells(map.Grid.Cells().size()) {
    if (!map.FlatPathApplies()) {
      throw ENeuroException(
          "The map's queries need the library's own map nodes and links, joined as the map "
          "builds them.");
    }
    // Links run by row, column and input: node j's weight k is link j x n + k.
    Weights.reserve(map.Links.size());
    for (const auto& link : map.Links) {
      if (!std::isfinite(link->Weight)) {
        throw ENeuroException("The map holds a weight that is not a finite number.");
      }
      Weights.push_back(link->Weight);
    }
  }

  // TSelfOrganizingNode::Compute's distance from x to node j's weights.
  double Distance(std::size_t j, const double* x) const {
    const double* w = Weights.data() + j * Inputs;
    double sum = 0.0;
    for (std::size_t k = 0; k < Inputs; ++k) {
      const double d = x[k] - w[k];
      sum += d * d;
    }
    return std::sqrt(sum);
  }
  const double* Vector(std::size_t j) const { return Weights.data() + j * Inputs; }

  // Every node's distance to x, into distances (Cells values).
  void Distances(const double* x, std::vector<double>& distances) const {
    distances.resize(Cells);
    for (std::size_t j = 0; j < Cells; ++j) distances[j] = Distance(j, x);
  }

  const std::size_t Inputs;
  const std::size_t Columns;
  const std::size_t Cells;

 private:
  std::vector<double> Weights;
};

// The first node at the smallest distance, leaving out node `skip` (Cells:
// none). With no NaN among the distances this is the node Compute's strict
// comparison picks, whatever the distances are.
std::size_t Nearest(const std::vector<double>& distances, std::size_t skip) {
  std::size_t best = skip == 0 ? 1 : 0;
  for (std::size_t j = best + 1; j < distances.size(); ++j) {
    if (j != skip && distances[j] < distances[best]) best = j;
  }
  return best;
}

void RefuseNonFinite(std::span<const double> values, const std::string& what) {
  for (const double value : values) {
    if (!std::isfinite(value)) throw ENeuroException(what + " holds an input value that is not a finite number.");
  }
}

// Each pattern's inputs, checked: InputCount finite values.
std::vector<std::span<const double>> PatternInputs(const TNeuroPatterns& patterns,
                                                  std::size_t inputCount) {
  if (patterns.Count() == 0) throw ENeuroException("The pattern set is empty.");
  std::vector<std::span<const double>> rows;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroValueArray& inputs = patterns.Pattern(p)->InputValues();
    const std::string name = "Pattern " + std::to_string(p);
    if (inputs.size() != inputCount) {
      throw ENeuroException(name + " has " + std::to_string(inputs.size()) +
                            " input values; the map takes " + std::to_string(inputCount) + ".");
    }
    RefuseNonFinite(inputs, name);
    rows.emplace_back(inputs);
  }
  return rows;
}

void RefuseEmptyMap(const TMapWeights& weights) {
  if (weights.Cells == 0) throw ENeuroException("The map has no nodes.");
}

}  // namespace

TMapWinner TSelfOrganizingNetwork::FindWinner(std::span<const double> inputs) const {
  const TMapWeights weights(*this);
  if (inputs.size() != weights.Inputs) {
    throw ENeuroException("The map takes " + std::to_string(weights.Inputs) +
                          " input values, not " + std::to_string(inputs.size()) + ".");
  }
  RefuseNonFinite(inputs, "The input vector");
  RefuseEmptyMap(weights);
  std::vector<double> distances;
  weights.Distances(inputs.data(), distances);
  const std::size_t winner = Nearest(distances, weights.Cells);
  return {static_cast<std::int32_t>(winner / weights.Columns),
          static_cast<std::int32_t>(winner % weights.Columns), distances[winner]};
}

void TSelfOrganizingNetwork::FindWinners(std::span<const double> inputs,
                                         std::span<TMapWinner> winners) const {
  const TMapWeights weights(*this);
  if (inputs.size() != winners.size() * weights.Inputs) {
    throw ENeuroException("The map takes " + std::to_string(weights.Inputs) + " input values a row, not " +
                          std::to_string(inputs.size()) + " values for " + std::to_string(winners.size()) +
                          " rows.");
  }
  RefuseNonFinite(inputs, "The input vector");
  RefuseEmptyMap(weights);
  std::vector<double> distances;
  for (std::size_t r = 0; r < winners.size(); ++r) {
    weights.Distances(inputs.data() + r * weights.Inputs, distances);
    const std::size_t winner = Nearest(distances, weights.Cells);
    winners[r] = {static_cast<std::int32_t>(winner / weights.Columns),
                  static_cast<std::int32_t>(winner % weights.Columns), distances[winner]};
  }
}

double TSelfOrganizingNetwork::QuantizationError(const TNeuroPatterns& patterns) const {
  const TMapWeights weights(*this);
  const auto rows = PatternInputs(patterns, weights.Inputs);
  RefuseEmptyMap(weights);
  std::vector<double> distances;
  double sum = 0.0;
  for (const auto& row : rows) {
    weights.Distances(row.data(), distances);
    sum += distances[Nearest(distances, weights.Cells)];
  }
  return sum / static_cast<double>(rows.size());
}

double TSelfOrganizingNetwork::TopographicError(const TNeuroPatterns& patterns) const {
  const TMapWeights weights(*this);
  const auto rows = PatternInputs(patterns, weights.Inputs);
  RefuseEmptyMap(weights);
  if (weights.Cells == 1) return 0.0;
  std::vector<double> distances;
  std::size_t apart = 0;
  for (const auto& row : rows) {
    weights.Distances(row.data(), distances);
    const std::size_t best = Nearest(distances, weights.Cells);
    const std::size_t second = Nearest(distances, best);
    const auto rowGap = std::abs(static_cast<std::int64_t>(best / weights.Columns) -
                                 static_cast<std::int64_t>(second / weights.Columns));
    const auto columnGap = std::abs(static_cast<std::int64_t>(best % weights.Columns) -
                                    static_cast<std::int64_t>(second % weights.Columns));
    if (rowGap > 1 || columnGap > 1) ++apart;
  }
  return static_cast<double>(apart) / static_cast<double>(rows.size());
}

namespace {

// Each row's winner (its node's row-major index), for a map with nodes.
std::vector<std::size_t> Winners(const TMapWeights& weights, const std::vector<std::span<const double>>& rows) {
  std::vector<std::size_t> winners;
  winners.reserve(rows.size());
  std::vector<double> distances;
  for (const auto& row : rows) {
    weights.Distances(row.data(), distances);
    winners.push_back(Nearest(distances, weights.Cells));
  }
  return winners;
}

}  // namespace

std::vector<std::int32_t> TSelfOrganizingNetwork::HitCounts(const TNeuroPatterns& patterns) const {
  const TMapWeights weights(*this);
  const auto rows = PatternInputs(patterns, weights.Inputs);
  RefuseEmptyMap(weights);
  std::vector<std::int32_t> hits(weights.Cells, 0);
  for (const std::size_t node : Winners(weights, rows)) ++hits[node];
  return hits;
}

std::vector<std::int32_t> TSelfOrganizingNetwork::NodeClasses(const TNeuroPatterns& patterns,
                                                              std::span<const std::int32_t> classes) const {
  const TMapWeights weights(*this);
  const auto rows = PatternInputs(patterns, weights.Inputs);
  RefuseEmptyMap(weights);
  const std::vector<std::size_t> winners = Winners(weights, rows);
  return gridmap::MajorityClasses<std::size_t>(weights.Cells, winners, classes);
}

std::vector<double> TSelfOrganizingNetwork::UMatrix() const {
  const TMapWeights weights(*this);
  // One dimension 0: no node, and no need to walk the other's empty rows.
  if (weights.Cells == 0) return {};
  std::vector<double> heights(weights.Cells, 0.0);
  const auto rows = static_cast<std::int64_t>(Rows);
  const auto columns = static_cast<std::int64_t>(Columns);
  constexpr std::int64_t Steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // above, below, left, right
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      const auto node = static_cast<std::size_t>(r * columns + c);
      double sum = 0.0;
      int neighbors = 0;
      for (const auto& step : Steps) {
        const std::int64_t nr = r + step[0];
        const std::int64_t nc = c + step[1];
        if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
        sum += weights.Distance(static_cast<std::size_t>(nr * columns + nc), weights.Vector(node));
        ++neighbors;
      }
      if (neighbors > 0) heights[node] = sum / neighbors;
    }
  }
  return heights;
}

}  // namespace lumivex

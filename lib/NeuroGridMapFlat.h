// NeuroGridMapFlat: the grid map's training on flat arrays, and the pieces
// of arithmetic its object path shares (the library's own exp and log, the
// grid steps, the checks of a row, the node vote both maps share). Used by TGridMapNetwork when the
// network, its nodes and links are exactly the library's own classes,
// joined as BuildTopology joins them. Results are bit for bit those of the
// virtual calls: each node's distance is the same sum in input order, and
// speed comes from running many nodes and rows side by side (and batch
// winners on several threads), never from reordering one sum. Not part of
// the public interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumivex {

class TGridMapNetwork;
class TNeuroPatterns;
struct TGridMapSettings;

namespace gridmap {
// exp and log from +, -, x, / and exact scaling alone: the same bits on
// every machine.
double Exp(double x);
double Log(double x);
// The grid steps from node a to node b, where row b = row a + dr, column b
// = column a + dc, and parityA = row a % 2.
std::int32_t Steps(const TGridMapSettings& settings, std::int32_t dr, std::int32_t dc, std::int32_t parityA);
// The same offset's grid distance as the settings measure it (Steps, or
// the Euclidean distance between the cells' centres).
double Distance(const TGridMapSettings& settings, std::int32_t dr, std::int32_t dc, std::int32_t parityA);
// Raises ENeuroException "NAME an infinite input value." / "NAME no input
// value that is a number."
void CheckRow(std::span<const double> row, const std::string& name);
// Every pattern: InputCount inputs, checked as CheckRow does.
void CheckPatterns(const TNeuroPatterns& patterns, std::int32_t inputs);
// Raises ENeuroException "One class per pattern: P patterns, C classes." or
// "A pattern's class must be -1 or more, not C."
void CheckClasses(std::size_t patterns, std::span<const std::int32_t> classes);

// Both maps' node labels: per node of `cells`, the class most of the
// patterns it wins hold (pattern p won by winners[p]), the lowest among
// equals; -1 where it wins none of a known class (-1 votes for none).
// The classes are checked first, as CheckClasses does.
template <typename TWinner>
std::vector<std::int32_t> MajorityClasses(std::size_t cells, std::span<const TWinner> winners,
                                          std::span<const std::int32_t> classes) {
  CheckClasses(winners.size(), classes);
  std::vector<std::vector<std::int32_t>> won(cells);
  for (std::size_t p = 0; p < winners.size(); ++p) {
    if (classes[p] >= 0) won[static_cast<std::size_t>(winners[p])].push_back(classes[p]);
  }
  // Sorted votes: the first run longer than every earlier one is the
  // lowest of the longest.
  std::vector<std::int32_t> majority(cells, -1);
  for (std::size_t node = 0; node < cells; ++node) {
    std::vector<std::int32_t>& votes = won[node];
    std::sort(votes.begin(), votes.end());
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < votes.size(); start = end) {
      end = start;
      while (end < votes.size() && votes[end] == votes[start]) ++end;
      if (end - start > longest) {
        longest = end - start;
        majority[node] = votes[start];
      }
    }
  }
  return majority;
}
}  // namespace gridmap

// The flat copy of one map for one training call, entered through one
// TFlatOperation (NeuroFlatOperation.h): captured at the call's start and
// after each observer, committed before each observer and before the call
// returns. Weight k of node j is Weights[k x Stride + j] (Stride: the node
// count rounded up to a whole block), so a pass over the nodes reads
// consecutive doubles.
class TGridMapFlatState {
 public:
  // Whether the network can train here.
  static bool Applies(const TGridMapNetwork& network);

  // Copies the weights and the nodes' values in, and the patterns' inputs
  // (null: keeps those taken last). False unless Applies.
  bool Capture(TGridMapNetwork& network, const TNeuroPatterns* patterns);
  // One epoch of the settings' mode, rows in `order` (online; batch takes
  // them in order). Returns the sum of the winners' distances.
  double Epoch(const std::vector<std::int32_t>& order, double rate, double radius);
  // Writes weights, input values, node values and rates into the objects.
  void Commit();

  // The winner of each of `count` rows (InputCount values each, one after
  // another) and its squared distance, on `threads` threads; the same for
  // any number of threads. For the queries as for training.
  static void Winners(const double* weights, std::size_t inputs, std::size_t stride, std::size_t cells,
                      const double* rows, std::size_t count, std::int32_t* winners, double* sums,
                      std::int32_t threads);
  // Every node's squared distance to one row, into sums (stride values).
  static void RowSums(const double* weights, std::size_t inputs, std::size_t stride, const double* row,
                      double* sums);
  // The stride for `cells` nodes.
  static std::size_t StrideFor(std::size_t cells);

 private:
  double OnlineEpoch(const std::vector<std::int32_t>& order, double rate, double radius);
  double BatchEpoch(double radius);
  // h(d) for every offset of the distance table.
  void FillFactors(double radius);

  TGridMapNetwork* Network = nullptr;
  std::size_t Inputs = 0;
  std::size_t Cells = 0;
  std::size_t Stride = 0;
  std::int32_t Rows = 0;
  std::int32_t Columns = 0;
  std::vector<double> Weights;
  std::vector<double> Values;     // the input nodes' values
  std::vector<double> NodeValues;  // each map node's Value
  std::vector<double> Rates;       // each map node's LearningRate
  std::vector<double> Data;        // the patterns' inputs, row after row
  std::size_t DataRows = 0;
  // Distances[(parity x (2 Rows - 1) + dr + Rows - 1) x (2 Columns - 1) +
  // dc + Columns - 1]: the grid distance for each offset from a row of that
  // parity; Factors: h of each, the same layout.
  std::vector<double> DistanceTable;
  std::vector<double> Factors;
  // Batch: each row's winner and its distance, reused from epoch to epoch.
  std::vector<std::int32_t> BatchWinners;
  std::vector<double> BatchBest;
};

}  // namespace lumivex

// A BAM system stores pairs of +1/-1 vectors and recalls the partner of
// each input, even from an input with one component flipped (its error,
// 2147483647, then says that recall had to correct the input).
#include <lumivex/NeuroBAM.h>

#include <cstdio>

namespace {

void Print(const char* label, const lumivex::TNeuroValueArray& values) {
  std::printf("%s", label);
  for (double v : values) std::printf(" %+g", v);
}

}  // namespace

int main() {
  using namespace lumivex;
  const double x[3][6] = {{1, -1, 1, -1, 1, -1}, {1, 1, 1, -1, -1, -1}, {-1, -1, 1, 1, -1, 1}};
  const double y[3][4] = {{1, 1, -1, -1}, {1, -1, 1, -1}, {-1, 1, 1, -1}};
  TNeuroPatterns pairs(3, 6, 4);
  for (std::int32_t p = 0; p < 3; ++p) {
    for (int i = 0; i < 6; ++i) pairs.Pattern(p)->SetInput(i, x[p][i]);
    for (int j = 0; j < 4; ++j) pairs.Pattern(p)->SetOutput(j, y[p][j]);
  }
  // Each pair joins the first network that stores it without error, or a
  // new one: the system answers from the network that recalls best.
  TBidirectionalAssociativeMemorySystem memory(6, 4);
  memory.Train(&pairs);
  std::printf("%d pairs in %d networks\n", pairs.Count(), memory.NetworkCount);

  for (std::int32_t p = 0; p < 3; ++p) {
    TNeuroPattern query(6, 4);
    for (int i = 0; i < 6; ++i) query.SetInput(i, x[p][i]);
    if (p == 2) query.SetInput(0, -x[p][0]);  // a damaged query
    memory.SetInputs(&query);
    memory.Compute();
    TNeuroValueArray recalled(4);
    for (int j = 0; j < 4; ++j) recalled[j] = memory.GetOutputValue(j);
    Print("query", query.InputValues());
    Print("  recalls", recalled);
    std::printf("  error %g\n", memory.GetError());
  }
}

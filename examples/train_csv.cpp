// A backpropagation network learns the iris flowers from a CSV file
// (four measurements, then the species), with progress reported through the
// network's OnEpoch observer.
//   train_csv [FILE.csv]
#include <lumivex/NeuroBP.h>
#include <lumivex/PlatformRandom.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace lumivex;
  std::ifstream file(argc > 1 ? argv[1] : "data/iris.csv");
  std::string line;
  std::getline(file, line);  // the header
  std::vector<std::vector<double>> rows;
  std::vector<std::string> species;
  while (std::getline(file, line)) {
    std::stringstream fields(line);
    std::string field;
    std::vector<double> row;
    for (int i = 0; i < 4 && std::getline(fields, field, ','); ++i) row.push_back(std::stod(field));
    std::getline(fields, field);
    rows.push_back(row);
    species.push_back(field);
  }
  if (rows.empty()) {
    std::fputs("no rows read\n", stderr);
    return 1;
  }
  // One output per species; inputs scaled to [0, 1] for the logistic nodes,
  // and a fifth input always 1: the library's nodes have no bias, and this
  // input's weights serve the middle layer as one.
  std::map<std::string, int> classes;
  for (const std::string& s : species) classes.emplace(s, 0);
  int next = 0;
  for (auto& [name, index] : classes) index = next++;
  std::vector<double> low(4, 1e300), high(4, -1e300);
  for (const auto& row : rows)
    for (int i = 0; i < 4; ++i) low[i] = std::min(low[i], row[i]), high[i] = std::max(high[i], row[i]);
  TNeuroPatterns patterns(static_cast<std::int32_t>(rows.size()), 5, next);
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    for (int i = 0; i < 4; ++i) patterns.Pattern(p)->SetInput(i, (rows[p][i] - low[i]) / (high[i] - low[i]));
    patterns.Pattern(p)->SetInput(4, 1.0);
    patterns.Pattern(p)->SetOutput(classes[species[p]], 1.0);
  }

  RandSeed(1);
  TBackpropagationNetwork network(3, 0.3, 0.6, {5, 6, next});
  network.RandomizeWeights(TWeightInit::Scaled);
  network.OnEpoch = [](const TEpochReport& report) {
    if (report.Epoch % 100 == 0)
      std::printf("epoch %4lld  mean |error| %.4f  within 0.2: %.3f\n",
                  static_cast<long long>(report.Epoch), report.MeanAbsError, report.ShareCorrect);
    return false;  // true would stop training here
  };
  const TTrainingResult result = network.TrainBounded(&patterns, 500);
  std::printf("%s after %lld epochs\n", result.Converged() ? "converged" : "stopped at the limit",
              static_cast<long long>(result.Epochs));

  int right = 0;
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const std::vector<double> out = network.Forward(patterns.Pattern(p)->InputValues());
    right += std::max_element(out.begin(), out.end()) - out.begin() == classes[species[p]];
  }
  std::printf("recognised %d of %d flowers\n", right, patterns.Count());
}

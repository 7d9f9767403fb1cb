// ocr-eval: measures glyphlab's recognition headless. It generates the 58
// training patterns, trains the character network with the window's
// default settings (learning rate 0.17, momentum 0.6, training noise 20 %)
// until a pass recognises every character, then reports how often the
// network recognises noisy renderings of each character at test noise 0,
// 5, 10, 20, 30 and 50 %. Set LUMIVEX_SEED for a repeatable run; only the
// training time then differs between runs.
//
// Usage: ocr-eval [options] [max-passes [renderings-per-character]]
//   --init classic|scaled  starting weights (default classic: uniform in
//                          [-1, 1), as the window's network starts)
//   --noise PERCENT        training noise, 0 to 100 (default 20)
//   --max-passes N         same as the first positional argument
//   --renderings N         same as the second positional argument
//   --seed N               seeds the generator (overrides LUMIVEX_SEED)
//   --hidden N             middle-layer nodes, 1 to 1000 (default 79)
//   --confusion FILE       writes what each character was taken for, at
//                          every test noise, as a CSV table
// Training stops after max-passes passes (default 20000) even without a
// flawless pass, and says so; each character is rendered
// renderings-per-character times (default 50) at every test noise.
#include <QGuiApplication>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "GlyphPatterns.h"
#include "NeuroCustom.h"
#include "OCRNetwork.h"
#include "PlatformConsole.h"
#include "PlatformErrors.h"
#include "PlatformRandom.h"

namespace {

using namespace lumivex;

constexpr double LearningRate = 0.17;
constexpr double Momentum = 0.6;
constexpr std::int32_t DefaultTrainingNoise = 20;
constexpr std::int64_t DefaultMaxPasses = 20000;
constexpr int DefaultRenderings = 50;
constexpr std::uint8_t TestNoise[] = {0, 5, 10, 20, 30, 50};
constexpr std::int32_t DefaultHidden = 79;
constexpr long long MaxHidden = 1000;
// The confusion table's columns: the 58 answers, then "no answer" (-1).
constexpr int AnswerColumns = GlyphCount + 1;

// Stands in for the window: a fixed training noise, a progress bar of
// range 0 to 58, and a count of the passes.
class TCountingObserver : public TOCRObserver {
 public:
  explicit TCountingObserver(std::int32_t noise) : Noise(noise) {}
  std::int32_t TrainingNoise() override { return Noise; }
  void SetProgressPosition(std::int32_t position) override {
    Position = position < 0 ? 0 : (position > GlyphCount ? GlyphCount : position);
    ++Passes;
  }
  std::int32_t ProgressPosition() override { return Position; }
  std::int32_t ProgressMaximum() override { return GlyphCount; }
  void SetProgressText(const std::string&) override {}
  void SetErrorText(const std::string& text) override { ErrorText = text; }
  bool Terminating() override { return false; }
  void ProcessMessages() override {}

  const std::int32_t Noise;
  std::int64_t Passes = 0;
  std::int32_t Position = 0;
  std::string ErrorText;
};

std::string Format(const char* format, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

struct TSettings {
  std::int64_t MaxPasses = DefaultMaxPasses;
  int Renderings = DefaultRenderings;
  TWeightInit Init = TWeightInit::Classic;
  std::int32_t TrainingNoise = DefaultTrainingNoise;
  bool Seeded = false;
  std::uint64_t Seed = 0;
  std::int32_t Hidden = DefaultHidden;
  std::string ConfusionFile;  // empty: none
};

// confusion[typed][answer column]: how often a character was taken for each.
using TConfusion = std::vector<std::vector<int>>;

// A whole number from 1 to limit, or 0 when the text is not one.
long long PositiveNumber(const char* text, long long limit) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > limit) return 0;
  return value;
}

// The number of recognised renderings at one noise level; adds every
// answer to confusion.
int CountRecognized(TOCRNetwork& network, const QFont& font, std::uint8_t noise, int renderings,
                    TConfusion& confusion) {
  confusion.assign(GlyphCount, std::vector<int>(AnswerColumns, 0));
  int recognized = 0;
  TNeuroValueArray values;
  for (int repeat = 0; repeat < renderings; ++repeat) {
    for (int i = 0; i < GlyphCount; ++i) {
      RenderGlyph(static_cast<std::uint8_t>(FirstGlyphCode + i), font, GlyphGridSize, noise,
                  values, nullptr);
      for (std::int32_t j = 0; j < network.InputCount(); ++j) {
        network.InputNode(j)->SetValue(values[j]);
      }
      network.Compute();
      const std::int32_t answer = network.WinningOutputIndex();
      if (answer == i) ++recognized;
      ++confusion[static_cast<std::size_t>(i)]
                 [answer >= 0 && answer < GlyphCount ? answer : GlyphCount];
    }
  }
  return recognized;
}

char CharacterName(int index) { return static_cast<char>(FirstGlyphCode + index); }

// The header and one row per character and test noise:
//   noise,character,A,B,...,z,none
std::string ConfusionCsv(const std::vector<std::pair<int, TConfusion>>& tables) {
  std::string csv = "noise,character";
  for (int k = 0; k < GlyphCount; ++k) {
    csv += ',';
    csv += CharacterName(k);
  }
  csv += ",none\n";
  for (const auto& [noise, confusion] : tables) {
    for (int i = 0; i < GlyphCount; ++i) {
      csv += std::to_string(noise);
      csv += ',';
      csv += CharacterName(i);
      for (const int count : confusion[static_cast<std::size_t>(i)]) {
        csv += ',';
        csv += std::to_string(count);
      }
      csv += "\n";
    }
  }
  return csv;
}

// Writes text into file, opened before training so that a name that cannot
// be written fails at once; the file appears only when it is complete.
void WriteWhole(QSaveFile& file, const std::string& name, const std::string& text) {
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw Exception("Stream write error: " + name);
  }
}

int Run(const TSettings& settings) {
  StartUp();
  QSaveFile confusionFile(QString::fromLocal8Bit(settings.ConfusionFile.c_str()));
  if (!settings.ConfusionFile.empty() && !confusionFile.open(QIODevice::WriteOnly)) {
    throw EFCreateError(settings.ConfusionFile);
  }
  const QFont font = GlyphFont();
  const auto patterns = MakeTrainingPatterns(font, nullptr);
  if (settings.Seeded) RandSeed(settings.Seed);
  const std::int32_t layers[] = {100, settings.Hidden, 58};
  const auto built = CreateBackpropagationNetwork<TOCRNetwork>(3, LearningRate, Momentum, layers, settings.Init);
  TOCRNetwork& network = *built;
  TCountingObserver observer(settings.TrainingNoise);
  network.Observer = &observer;

  ConsoleWriteLine(Format("Training: learning rate %.2f, momentum %.1f, training noise %d %%, "
                          "layers 100-%d-58, %d patterns, %s starting weights",
                          LearningRate, Momentum, settings.TrainingNoise, settings.Hidden,
                          patterns->Count(),
                          settings.Init == TWeightInit::Scaled ? "scaled" : "classic"));
  const auto start = std::chrono::steady_clock::now();
  const bool flawless = network.TrainBounded(patterns.get(), settings.MaxPasses).Converged();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  ConsoleWriteLine(Format("%s after %lld passes (%lld pattern presentations)",
                          flawless ? "Flawless pass" : "No flawless pass",
                          static_cast<long long>(observer.Passes),
                          static_cast<long long>(observer.Passes * patterns->Count())));
  ConsoleWriteLine(observer.ErrorText);
  ConsoleWriteLine(Format("Training time: %.1f s", elapsed.count()));

  ConsoleWriteLine(Format("Recognition of %d noisy renderings of each of the %d characters:",
                          settings.Renderings, GlyphCount));
  ConsoleWriteLine("Noise  Recognised    Rate");
  std::vector<std::pair<int, TConfusion>> tables;
  for (const std::uint8_t noise : TestNoise) {
    const int total = settings.Renderings * GlyphCount;
    TConfusion confusion;
    const int recognized = CountRecognized(network, font, noise, settings.Renderings, confusion);
    ConsoleWriteLine(Format("%3d %%  %5d/%d  %5.1f %%", noise, recognized, total,
                            100.0 * recognized / total));
    tables.emplace_back(noise, std::move(confusion));
  }
  ConsoleFlush();
  if (!settings.ConfusionFile.empty()) {
    WriteWhole(confusionFile, settings.ConfusionFile, ConfusionCsv(tables));
    ConsoleWriteLine("Confusion table written to " + settings.ConfusionFile);
    ConsoleFlush();
  }
  return 0;
}

const char* const Usage =
    "Usage: ocr-eval [--init classic|scaled] [--noise PERCENT] [--max-passes N] "
    "[--renderings N] [--seed N] [--hidden N] [--confusion FILE] "
    "[max-passes [renderings-per-character]]\n"
    "  max-passes: 1 to 1000000000 (default 20000); renderings: 1 to 100000 (default 50);\n"
    "  noise: 0 to 100 (default 20); seed: 0 to 18446744073709551615;\n"
    "  hidden: middle-layer nodes, 1 to 1000 (default 79); confusion: a CSV file to write\n";

// Reads the command line into settings; false when it is not valid.
bool ParseArguments(int argc, char* argv[], TSettings& settings) {
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (!option.starts_with("--")) {
      positional.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--init") {
      const std::string init = value;
      if (init == "classic") {
        settings.Init = TWeightInit::Classic;
      } else if (init == "scaled") {
        settings.Init = TWeightInit::Scaled;
      } else {
        return false;
      }
    } else if (option == "--noise") {
      // 0 is a valid noise: read 1 to 101 from one more.
      const std::string shifted = value;
      const long long noise = shifted == "0" ? 0 : PositiveNumber(value, 100);
      if (noise == 0 && shifted != "0") return false;
      settings.TrainingNoise = static_cast<std::int32_t>(noise);
    } else if (option == "--max-passes") {
      settings.MaxPasses = PositiveNumber(value, 1'000'000'000);
      if (settings.MaxPasses == 0) return false;
    } else if (option == "--renderings") {
      settings.Renderings = static_cast<int>(PositiveNumber(value, 100'000));
      if (settings.Renderings == 0) return false;
    } else if (option == "--hidden") {
      settings.Hidden = static_cast<std::int32_t>(PositiveNumber(value, MaxHidden));
      if (settings.Hidden == 0) return false;
    } else if (option == "--confusion") {
      settings.ConfusionFile = value;
      if (settings.ConfusionFile.empty()) return false;
    } else if (option == "--seed") {
      char* end = nullptr;
      errno = 0;
      if (*value < '0' || *value > '9') return false;
      settings.Seed = std::strtoull(value, &end, 10);
      if (*end != '\0' || errno != 0) return false;
      settings.Seeded = true;
    } else {
      return false;
    }
  }
  if (positional.size() > 2) return false;
  if (positional.size() > 0) settings.MaxPasses = PositiveNumber(positional[0], 1'000'000'000);
  if (positional.size() > 1) {
    settings.Renderings = static_cast<int>(PositiveNumber(positional[1], 100'000));
  }
  return settings.MaxPasses != 0 && settings.Renderings != 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  TSettings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fputs(Usage, stderr);
    return 1;
  }
  // Headless: rendering needs fonts, not a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Qt adopts the user's locale; the figures keep the decimal point.
  std::setlocale(LC_NUMERIC, "C");
  try {
    return Run(settings);
  } catch (const std::exception& error) {
    ConsoleFlush();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
